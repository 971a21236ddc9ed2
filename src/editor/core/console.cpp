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
  std::fflush(stdout);
  if (keyboardOpen_) platform::closeKeyboard();
}

int TerminalConsole::getKey() {
  std::fflush(stdout);
  if (!keyboardOpen_) {
    platform::openKeyboard();
    keyboardOpen_ = true;
  }
  return platform::readKeyByte();
}

void TerminalConsole::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Progress lines end with a carriage return and must show at once.
  if (text.find_first_of("\r\n") != std::string_view::npos) std::fflush(stdout);
}

int ScriptedConsole::getKey() {
  if (next_ >= keys_.size()) return platform::kEndOfInput;
  return static_cast<unsigned char>(keys_[next_++]);
}

}  // namespace karv::editor
