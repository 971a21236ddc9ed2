#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"

namespace karv::platform {
namespace {

TEST(TerminalText, RewrittenLinesClearTheOldTailAndControlBytesAreShownAsCaretLetters) {
  struct Case {
    std::vector<std::string> writes;  // one filter() call each, so state carries across them
    std::string shown;
  } cases[] = {
      // A shorter progress line over a longer one: "CONNECT.0ET" is not left behind.
      {{"Reading file:  CONNECT.NET\t\r", "Reading file:  CONNECT.0\t\r"},
       "Reading file:  CONNECT.NET\t\r\x1b[KReading file:  CONNECT.0\t\r"},
      // The line is cleared only when something is written over it, not at the return.
      {{"Working\r"}, "Working\r"},
      {{"Working\r", "\n"}, "Working\r\n"},
      {{"\r\n", "Next"}, "\r\nNext"},
      {{"\n\rNext\r", "Last"}, "\n\rNext\r\x1b[KLast"},  // nothing to clear on an empty line
      // An echoed Esc, a Ctrl-A and a DEL; bell, backspace and tab stay; a form feed clears
      // the screen, and after it a return has no old line to clear.
      {{"Command :\x1b\n"}, "Command :^[\n"},
      {{"\x01x\x7f"}, "^Ax^?"},
      {{"\a\b \b\tA"}, "\a\b \b\tA"},
      {{"Old line\r\f\rNew"}, "Old line\r\x1b[H\x1b[2J\rNew"},
      {{std::string("a\0b", 3)}, "a^@b"},
      // Without a code page, bytes of other character sets pass as they are.
      {{"Caf\xc3\xa9 \xb0"}, "Caf\xc3\xa9 \xb0"},
  };
  setScreenCodePage(nullptr);
  for (const Case& c : cases) {
    TerminalText t;
    std::string shown;
    for (const std::string& w : c.writes) shown += t.filter(w);
    EXPECT_EQ(shown, c.shown) << ::testing::PrintToString(c.writes);
  }
  setScreenCodePage(findCodePage(437));
}

TEST(TerminalText, FinishEndsTheRunOnAFreshLine) {
  struct Case {
    std::string text;
    std::string end;
  } cases[] = {
      {"", ""},
      {"Done\n", ""},
      {"\r  1  2-00000   12@5        3@77 \r", "\n"},  // the last progress line stays visible
      {"Command :", "\n"},
      {"Line\n\r", ""},
  };
  for (const Case& c : cases) {
    TerminalText t;
    t.filter(c.text);
    EXPECT_EQ(t.finish(), c.end) << ::testing::PrintToString(c.text);
    EXPECT_EQ(t.finish(), "");
  }
}

TerminalSize tenByForty() {
  return TerminalSize{10, 40};
}

// A message written after the last key and before the next clear is shown again on the new
// screen's last lines, and taken off when the next key is read.
TEST(TerminalText, AMessageBeforeAClearStaysOnTheLastLinesUntilTheNextKey) {
  const std::string kKey = "<key>";  // keyRead() at this point; its output follows in braces
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    std::string shown;
  } cases[] = {
      {"a failed write before the screen is shown again",
       {"\f\rSystem\nNode Editor :", kKey, "O\n", "Opens at? ", kKey, "9", kKey, "\n",
        "Cannot update CONFIG.DAT\n", "\n\f\rSystem\nNode Editor :", kKey, "Q\n"},
       "\x1b[H\x1b[2J\rSystem\nNode Editor :{}O\nOpens at? {}9{}\nCannot update CONFIG.DAT\n"
       "\n\x1b[H\x1b[2J\x1b[10;1HCannot update CONFIG.DAT\x1b[H\rSystem\nNode Editor :"
       "{\x1b" "7\x1b[10;1H\x1b[2K\x1b" "8}Q\n"},
      {"nothing to keep when the write went well",
       {"Opens at? ", kKey, "9", kKey, "\n", "\n\f\rSystem", kKey},
       "Opens at? {}9{}\n\n\x1b[H\x1b[2J\rSystem{}"},
      {"the line a key was echoed on is no message",
       {"Command :", kKey, "D\n", "\n\f\r #", kKey}, "Command :{}D\n\n\x1b[H\x1b[2J\r #{}"},
      {"a progress line is meant to be written over",
       {"Reading file:  A\t\r", "\n\f", kKey}, "Reading file:  A\t\r\n\x1b[H\x1b[2J{}"},
      {"a message the clear cuts off",
       {"Rate? ", kKey, "1000\n", "\aInvalid Baud Rate\f", "System", kKey},
       "Rate? {}1000\n\aInvalid Baud Rate\x1b[H\x1b[2J\x1b[10;1HInvalid Baud Rate\x1b[HSystem"
       "{\x1b" "7\x1b[10;1H\x1b[2K\x1b" "8}"},
      {"start-up lines: at most a third of the rows, each cut to the width",
       {"\n\f\rBanner\nBad Parameter\nReading Network\n"
        "A line much longer than the forty columns of this terminal\n\f"},
       "\n\x1b[H\x1b[2J\rBanner\nBad Parameter\nReading Network\n"
       "A line much longer than the forty columns of this terminal\n"
       "\x1b[H\x1b[2J\x1b[8;1HBad Parameter\x1b[9;1HReading Network"
       "\x1b[10;1HA line much longer than the forty colum\x1b[H"},
      {"a screen that grows into the kept line clears it first",
       {"Oops\n\f", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "Command :", kKey},
       "Oops\n\x1b[H\x1b[2J\x1b[10;1HOops\x1b[H1\n2\n3\n4\n5\n6\n7\n8\n9\n\x1b[KCommand :{}"},
  };
  for (const Case& c : cases) {
    TerminalText t;
    t.setSizeSource(tenByForty);
    std::string shown;
    for (const std::string& step : c.steps) {
      shown += step == kKey ? "{" + t.keyRead() + "}" : t.filter(step);
    }
    EXPECT_EQ(shown, c.shown) << c.what;
  }
}

}  // namespace
}  // namespace karv::platform
