#include "purger/console.h"

#include <cstdarg>
#include <cstdio>

#include "common/format.h"
#include "platform/stoprequest.h"

namespace karv::purger {

void Console::print(const char* format, ...) {
  // Most texts are short progress lines: format them on the stack.
  char line[256];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so a second pass over a long text needs its own copy.
  va_copy(again, args);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // 255 characters still fit beside the terminator; from 256 on the text is formatted again at
  // full length.
  if (n >= 0 && static_cast<size_t>(n) < sizeof line) {
    write(std::string_view(line, static_cast<size_t>(n)));
  } else if (n >= 0) {
    write(vformat(format, again));
  }
  va_end(again);
}

StdoutConsole::StdoutConsole() : terminal_(platform::stdoutIsTerminal()) {}

void StdoutConsole::write(std::string_view text) {
  if (terminal_) {
    std::string shown = screen_.filter(text);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void StdoutConsole::finish() {
  if (!terminal_) return;
  std::string end = screen_.finish();
  std::fwrite(end.data(), 1, end.size(), stdout);
}

int StdoutConsole::columns() {
  return terminal_ ? platform::terminalColumns() : 0;
}

void StdoutConsole::flush() {
  std::fflush(stdout);
}

}  // namespace karv::purger
