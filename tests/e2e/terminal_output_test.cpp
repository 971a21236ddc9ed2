// What the programs leave on a real terminal (a pseudo-terminal): a line rewritten after a
// carriage return clears the old tail, no control byte reaches the terminal raw (the only
// escape sequence is the programs' own clear-to-end-of-line), and CULDRAVE's run ends on a
// fresh line. Through a pipe the same runs give the plain bytes (see the byte-for-byte tests).
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "tests/fixture/editor_live.h"
#include "tests/fixture/world.h"

namespace karv::testing {
namespace {

// Every control byte of text that a terminal would act on beyond moving the cursor, except the
// clear-to-end-of-line sequence ESC [ K; "" when there is none.
std::string rawControls(const std::string& text) {
  std::string found;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The program's own sequences: clear to the end of the line, and the clear screen a
    // form feed becomes.
    if (c == 0x1b && text.compare(i, 3, "\x1b[K") == 0) {
      i += 2;
      continue;
    }
    if (c == 0x1b && text.compare(i, 7, "\x1b[H\x1b[2J") == 0) {
      i += 6;
      continue;
    }
    bool allowed = c == '\r' || c == '\n' || c == '\t' || c == '\a' || c == '\b' || c == '\f';
    if ((c < 0x20 && !allowed) || c == 0x7f) found += "\\x" + std::to_string(c) + " ";
  }
  return found;
}

LiveProgram::Options onTerminal(const World& tree) {
  LiveProgram::Options o;
  o.directory = tree.path();
  o.environment = tree.environment();
  o.terminal = true;
  return o;
}

TEST(TerminalOutput, MeridoxClearsRewrittenLinesAndShowsControlKeysAsCaretLetters) {
  World tree(World::meridox);
  tree.addNetwork("ALPHA", World::kMeridoxNode, {}, "@100 200-0.10 300-0.20\n@200 100-0.10\n");
  LiveProgram editor(tree.program(), {}, onTerminal(tree));
  ASSERT_TRUE(editor.started());
  ASSERT_TRUE(editor.waitFor("\r\nCommand :"));
  // The connection list's progress line is written over the node list's and clears it first.
  EXPECT_NE(editor.output().find("BBSLIST.NET\t\r\x1b[KReading file:  NET0\\CONNECT.NET\t\r"),
            std::string::npos)
      << editor.output();
  size_t mark = editor.output().size();
  editor.send("\x1b");  // Esc alone: echoed as ^[, the next prompt stays whole
  usleep(300 * 1000);
  editor.send("\x01");  // Ctrl-A
  ASSERT_TRUE(editor.waitFor("Command :^A\r\n\r\nCommand :", mark))
      << editor.output().substr(mark);
  EXPECT_EQ(editor.output().substr(mark), "^[\r\n\r\nCommand :^A\r\n\r\nCommand :");
  editor.send("q");
  if (editor.waitFor("Confirm (Y/N)? ", mark, 2000)) editor.send("y");
  EXPECT_EQ(editor.wait(), 0) << ::testing::PrintToString(editor.output().substr(mark));
  EXPECT_EQ(rawControls(editor.output()), "");
}

TEST(TerminalOutput, CuldraveEndsItsRunOnAFreshLine) {
  World tree(World::culdrave);
  tree.writePending({makePacket(packetHeader(2, 0, 5, 12, 77, 3, World::kNow),
                                messageBody("Hello", "Joe @5", "date", "Text\r\n")),
                     makePacket(packetHeader(2, 0, 5, 12, 77, 3, World::kNow),
                                messageBody("Hi\x1b[2J", "Joe @5", "date", "Text\r\n"))});
  LiveProgram purger(tree.program(), {}, onTerminal(tree));
  ASSERT_TRUE(purger.started());
  EXPECT_EQ(purger.wait(), 0);
  std::string out = purger.output();
  // The last progress line is kept, the closing line follows on a line of its own, and the
  // shell's prompt starts on the next line.
  std::string end = purgeSummary(2, 0, 2, 0);
  end.insert(end.size() - 1, "\r");
  end = " \r\r\n" + end;
  std::string shown = maskTime(out);
  ASSERT_GE(shown.size(), end.size());
  EXPECT_EQ(shown.substr(shown.size() - end.size()), end) << out;
  EXPECT_NE(out.find("\r\x1b[K  2"), std::string::npos) << out;
  EXPECT_EQ(rawControls(out), "");
}

}  // namespace
}  // namespace karv::testing
