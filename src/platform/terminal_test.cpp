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
      {{"Old line\f\rNew"}, "Old line\x1b[H\x1b[2J\rNew"},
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

}  // namespace
}  // namespace karv::platform
