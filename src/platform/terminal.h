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
//
// And one rule for messages: a message printed after the last key and right before the screen
// is cleared would be wiped before anyone read it ("Cannot update CONFIG.DAT" before the
// status screen is shown again, a start-up message before the network table). So the lines
// written after the line of the last key ended, and not overwritten as progress lines (a line
// ended by a carriage return), are kept; when a form feed clears the screen, they are shown
// again on the screen's last lines (at most kCarriedLines, each cut to the width), and
// keyRead() takes them away when the next key comes. A screen that grows into those lines
// clears each one as it reaches it.
#pragma once

#include <deque>
#include <string>
#include <string_view>

namespace karv::platform {

// True when standard output is a terminal.
bool stdoutIsTerminal();
// True when standard input is a terminal (keys come from a person, not from a pipe or a file).
bool stdinIsTerminal();

struct TerminalSize {
  int rows = 24;
  int columns = 80;
};
// The size of the terminal on standard output; 24 by 80 when it does not say.
TerminalSize terminalSize();

class TerminalText {
 public:
  static constexpr size_t kCarriedLines = 8;

  // The text as the terminal gets it.
  std::string filter(std::string_view text);
  // "\n" when the last line written still has text on it (a progress line ended by a carriage
  // return included), else "".
  std::string finish();
  // A key was read: the text that takes the carried messages off the screen (cursor kept
  // where it is); "" when none are shown. From here on, lines count as messages once the
  // line of the key has ended.
  std::string keyRead();
  // Test seam (the terminal's own tests give a fixed size; the programs never call it):
  // where the size comes from.
  void setSizeSource(TerminalSize (*source)()) { sizeSource_ = source; }

 private:
  void endLine(std::string& out);
  void clearScreen(std::string& out);

  bool afterReturn_ = false;  // a carriage return was the last byte that moved the cursor
  bool lineHasText_ = false;  // the current line shows text
  // Messages.
  bool onKeyLine_ = false;          // a key was read and its line has not ended yet
  std::string line_;                // the current line as shown (its visible characters)
  std::deque<std::string> messages_;  // the last lines written since the key's line ended
  // The screen since the last clear, to know which rows the carried messages still hold.
  TerminalSize (*sizeSource_)() = terminalSize;
  TerminalSize size_;
  int row_ = 0;        // the cursor's row (1 at the top) since the last clear; 0: no clear yet
  int column_ = 0;     // columns written on the current row
  int carriedFrom_ = 0;  // first row holding a carried message; 0: none
  int carriedTo_ = 0;    // last such row
};

}  // namespace karv::platform
