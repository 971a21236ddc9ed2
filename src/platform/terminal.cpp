#include "platform/terminal.h"

#include <unistd.h>

#include "platform/codepage.h"

namespace karv::platform {

bool stdoutIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

bool stdinIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

std::string TerminalText::filter(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  const CodePage* page = screenCodePage();
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\r':
        out.push_back('\r');
        afterReturn_ = true;
        continue;
      case '\n':
        out.push_back('\n');
        afterReturn_ = false;
        lineHasText_ = false;
        continue;
      case '\a':
      case '\b':
        out.push_back(ch);
        continue;
      case '\f':
        // A form feed clears the screen: the cursor goes home and the screen is erased.
        out.append("\x1b[H\x1b[2J");
        afterReturn_ = false;
        lineHasText_ = false;
        continue;
      default:
        break;
    }
    // Over an empty line there is nothing to clear.
    if (afterReturn_ && lineHasText_) out.append("\x1b[K");
    afterReturn_ = false;
    if (c < 0x20 && c != '\t') {
      out.push_back('^');
      out.push_back(static_cast<char>(c + 0x40));
    } else if (c == 0x7f) {
      out.append("^?");
    } else if (c >= 0x80 && page != nullptr) {
      appendUtf8(out, page->high[c - 0x80]);
    } else {
      out.push_back(ch);
    }
    lineHasText_ = true;
  }
  return out;
}

std::string TerminalText::finish() {
  if (!lineHasText_) return {};
  lineHasText_ = false;
  afterReturn_ = false;
  return "\n";
}

}  // namespace karv::platform
