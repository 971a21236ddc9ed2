#include "editor/core/console.h"

#include <cstdarg>
#include <cstdio>

#include "common/format.h"
#include "platform/keyboard.h"

namespace karv::editor {

void Console::print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  write(text);
}

TerminalConsole::~TerminalConsole() {
  if (terminal_) {
    std::string end = screen_.finish();
    std::fwrite(end.data(), 1, end.size(), stdout);
  }
  std::fflush(stdout);
  platform::closeKeyboard();
}

TerminalConsole::TerminalConsole()
    : terminal_(platform::stdoutIsTerminal()), keysFromTerminal_(platform::stdinIsTerminal()) {
  platform::openKeyboard();
}

int TerminalConsole::getKey() {
  std::fflush(stdout);
  int key = readTerminalKey();
  if (terminal_) {
    std::string shown = screen_.keyRead();
    std::fwrite(shown.data(), 1, shown.size(), stdout);
  }
  return key;
}

int TerminalConsole::readTerminalKey() {
  if (hasPending_) {
    hasPending_ = false;
    return pending_;
  }
  constexpr int kEscape = 27;
  constexpr int kDelete = 127;
  for (;;) {
    int key = platform::readKeyByte();
    if (key == kDelete) return 8;
    if (key != kEscape) return key;
    // The rest of a cursor or function key follows at once; an ESC typed alone does not
    // wait for the next key.
    int next = platform::readKeyByteWithin(50);
    if (next == platform::kNoKey) return key;
    if (next != '[' && next != 'O') {
      pending_ = next;
      hasPending_ = true;
      return key;
    }
    // Skip the rest of the sequence: one letter after ESC O, up to the final byte after ESC [.
    int c;
    do {
      c = platform::readKeyByte();
      if (c < 0) return c;
    } while (next == '[' && (c < 0x40 || c > 0x7E));
  }
}

void TerminalConsole::write(std::string_view text) {
  if (terminal_) {
    std::string shown = screen_.filter(text);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  // Progress lines end with a carriage return and must show at once.
  if (text.find_first_of("\r\n") != std::string_view::npos) std::fflush(stdout);
}

int ScriptedConsole::getKey() {
  if (next_ >= keys_.size()) return platform::kEndOfInput;
  return static_cast<unsigned char>(keys_[next_++]);
}

}  // namespace karv::editor
