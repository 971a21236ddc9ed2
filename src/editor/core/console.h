// The console: raw single-key input and plain output. The editor talks to its operator only
// through a Console, so tests can play keys and read back everything that was printed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace karv::editor {

class Console {
 public:
  virtual ~Console() = default;

  // Waits for one key and returns its byte (0-255), or platform::kEndOfInput when input has
  // ended, or platform::kInterrupted when a watched signal arrived.
  virtual int getKey() = 0;
  // Writes text as it is.
  virtual void write(std::string_view text) = 0;
  // printf-style output through write.
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // True when the keys come from a person at a terminal; false when they come from a pipe or
  // a file, where a question that has a safe answer takes it without waiting.
  virtual bool keysFromTerminal() const { return false; }
};

// The real console: the platform keyboard and standard output.
// The keys of a Linux terminal are made to look like the editor's keyboard: DEL (what the
// Backspace key sends) arrives as backspace (8), and the escape sequences of cursor and
// function keys (ESC [ ... final byte, ESC O letter) are dropped whole, so that a stray
// cursor key can never run the command named by its last letter.
//
// The keyboard is opened (raw mode on a terminal) as soon as the console exists, so that keys
// typed ahead while the editor starts up are not echoed by the terminal, a password least of
// all.
//
// Output to a terminal goes through platform::TerminalText: a line rewritten after a carriage
// return clears the old tail, an echoed control key shows as ^X, and the run ends on a fresh
// line. Output to a pipe or a file is passed on byte for byte.
//
// The console's one rule for messages on a terminal: a message printed after the last key and
// before the screen is next cleared stays readable. The clear shows it again on the new
// screen's last lines, and it stays there until the next key is read (TerminalText keeps the
// lines; getKey takes them off). No message needs to wait for a key of its own.
class TerminalConsole : public Console {
 public:
  TerminalConsole();
  ~TerminalConsole() override;
  int getKey() override;
  void write(std::string_view text) override;
  bool keysFromTerminal() const override { return keysFromTerminal_; }

 private:
  // The next key, with the terminal's cursor and function keys dropped.
  int readTerminalKey();

  bool terminal_;
  bool keysFromTerminal_;
  platform::TerminalText screen_;
  bool hasPending_ = false;  // a key read after an ESC that began no sequence
  int pending_ = 0;
};

// ---- Test seam: the scripted console ---------------------------------------------------------
// Exists for the tests alone: no program builds one (MERIDOX talks through TerminalConsole,
// karvmap through a quiet console of its own). The unit tests, the test world
// (tests/fixture) and tests/support/netgen.h (and through them the benchmarks), the fuzz
// harnesses and the crash drill (tools/) hand it to the state in place of the terminal.
//
// Plays the given keys one by one (then reports the end of input) and records all output.
class ScriptedConsole : public Console {
 public:
  explicit ScriptedConsole(std::string keys = {}) : keys_(std::move(keys)) {}

  int getKey() override;
  void write(std::string_view text) override { output_.append(text); }

  // Appends keys to those still to be played.
  void addKeys(std::string_view keys) { keys_.append(keys); }
  const std::string& output() const { return output_; }
  void clearOutput() { output_.clear(); }
  // Keys not played yet.
  std::string_view pendingKeys() const { return std::string_view(keys_).substr(next_); }
  // Plays the keys as a terminal's (they come from a pipe unless this is set).
  void setKeysFromTerminal(bool terminal) { terminal_ = terminal; }
  bool keysFromTerminal() const override { return terminal_; }

 private:
  std::string keys_;
  size_t next_ = 0;
  std::string output_;
  bool terminal_ = false;
};
// ---- End of the test seam ---------------------------------------------------------------------

}  // namespace karv::editor
