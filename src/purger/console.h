// Where CULDRAVE's messages and progress lines go. The program prints to standard output;
// tests record the text and benchmarks throw it away.
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace karv::purger {

class Console {
 public:
  virtual ~Console() = default;
  virtual void write(std::string_view text) = 0;
  // Pushes pending output out, before a child program writes to the same terminal.
  virtual void flush() {}
  // The width a progress line is fitted to: the terminal's columns, 0 for no fitting (a pipe,
  // a file, a terminal that does not say).
  virtual int columns() { return 0; }
  // printf-style output of one of the program's texts.
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// Standard output; on a terminal through platform::TerminalText (rewritten progress lines
// clear the old tail, control bytes show as ^X, finish() ends the run on a fresh line).
class StdoutConsole : public Console {
 public:
  StdoutConsole();
  void write(std::string_view text) override;
  void flush() override;
  int columns() override;
  // The end of the run: on a terminal, a line end after a last progress line.
  void finish();

 private:
  bool terminal_;
  platform::TerminalText screen_;
};

// ---- Test seam: consoles for the tests and benchmarks -----------------------------------------
// Exist for them alone: CULDRAVE prints through StdoutConsole. The unit tests read back what
// StringConsole kept; the scan's benchmark and fuzz harness drop the output with NullConsole.
//
// Keeps everything printed.
class StringConsole : public Console {
 public:
  void write(std::string_view text) override { text_.append(text); }
  int columns() override { return columns_; }
  void setColumns(int columns) { columns_ = columns; }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
  int columns_ = 0;
};

// Formats and drops everything (the output still costs what it costs to build).
class NullConsole : public Console {
 public:
  void write(std::string_view) override {}
};
// ---- End of the test seam ---------------------------------------------------------------------

}  // namespace karv::purger
