// Output for a terminal. The programs write plain text with the console conventions of their
// DOS days: a progress line ends with a carriage return so that the next line overwrites it,
// keys are echoed as they come, and a run may end in the middle of a line. A terminal needs
// five things more, and TerminalText adds them (a pipe or a file gets the bytes unchanged):
//   - a line written over another after a carriage return clears the rest of the old one
//     (ESC [ K before its first character), so no tail of a longer line is left behind;
//   - a control byte that is not a line, tab, bell, backspace or form-feed control is shown
//     as ^X (ESC as ^[, DEL as ^?), so an echoed key or a byte out of a file never starts an
//     escape sequence of the terminal's own;
//   - a form feed, which cleared a DOS screen, clears the terminal's (ESC [ H ESC [ 2 J);
//   - on a UTF-8 terminal the bytes 0x80-0xFF are shown as the characters of the screen's
//     code page (codepage.h), box drawing included;
//   - finish() gives the text that ends the run on a fresh line.
#pragma once

#include <string>
#include <string_view>

namespace karv::platform {

// True when standard output is a terminal.
bool stdoutIsTerminal();
// True when standard input is a terminal (keys come from a person, not from a pipe or a file).
bool stdinIsTerminal();

class TerminalText {
 public:
  // The text as the terminal gets it.
  std::string filter(std::string_view text);
  // "\n" when the last line written still has text on it (a progress line ended by a carriage
  // return included), else "".
  std::string finish();

 private:
  bool afterReturn_ = false;  // a carriage return was the last byte that moved the cursor
  bool lineHasText_ = false;  // the current line shows text
};

}  // namespace karv::platform
