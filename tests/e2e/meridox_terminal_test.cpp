// The built MERIDOX in a real terminal (a pseudo-terminal that is its controlling terminal):
// single keys act without Enter and are echoed once, by the editor, and the terminal is back
// in its normal mode after "Q", after an abort and after Ctrl-C.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "tests/fixture/editor_live.h"
#include "tests/fixture/world.h"

namespace karv::testing {
namespace {

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class Terminal : public ::testing::Test {
 protected:
  Terminal() { tree.addNetwork("ALPHA"); }

  LiveProgram::Options options(
      std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) const {
    LiveProgram::Options o;
    o.directory = tree.path();
    o.environment = tree.environment(std::move(env));
    o.terminal = true;
    return o;
  }

  World tree{World::meridox};
};

TEST_F(Terminal, KeysActWithoutEnterAreEchoedOnceAndQuitRestoresTheTerminal) {
  LiveProgram editor(tree.program(), {}, options());
  ASSERT_TRUE(editor.started());
  ASSERT_TRUE(editor.waitFor("\r\nCommand :"));
  EXPECT_FALSE(editor.terminalSane()) << "raw mode while waiting for a key";
  size_t mark = editor.output().size();
  editor.send("d");  // no Enter
  ASSERT_TRUE(editor.waitFor("<NULL>\r\n\r\nCommand :", mark)) << editor.output();
  std::string shown = editor.output().substr(mark);
  // The editor's own echo, upper-cased, once, then the table (its form feed clears the
  // screen): the terminal echoed nothing.
  EXPECT_EQ(shown.substr(0, 15), "D\r\n\r\n\x1b[H\x1b[2J\r #");
  EXPECT_EQ(count(editor.output(), "Command :D"), 1u);
  mark = editor.output().size();
  editor.send("\x1b[C");  // a cursor key: dropped whole, its "C" releases nothing
  editor.send("d");
  ASSERT_TRUE(editor.waitFor("<NULL>\r\n\r\nCommand :", mark));
  EXPECT_NE(editor.output().find("> 0 ALPHA             100   0  L", mark), std::string::npos);
  editor.send("q");
  EXPECT_EQ(editor.wait(), 0);
  EXPECT_TRUE(editor.terminalSane()) << editor.terminalFlags();
}

TEST_F(Terminal, AnEscTypedAloneIsOneKeyAndDoesNotSwallowTheKeysAfterIt) {
  LiveProgram editor(tree.program(), {}, options());
  ASSERT_TRUE(editor.started());
  ASSERT_TRUE(editor.waitFor("\r\nCommand :"));
  size_t mark = editor.output().size();
  // ESC, a pause a typist makes, then "[" and "d": not a cursor key, so "d" still acts.
  editor.send("\x1b");
  usleep(300 * 1000);
  editor.send("[d");
  ASSERT_TRUE(editor.waitFor("<NULL>\r\n\r\nCommand :", mark)) << editor.output();
  editor.send("q");
  EXPECT_EQ(editor.wait(), 0);
}

TEST_F(Terminal, AnAbortAtThePasswordPromptRestoresTheTerminal) {
  std::string door;
  for (int line = 1; line <= 12; ++line) door += line == 12 ? "1\r\n" : "5\r\n";
  tree.write("CHAIN.TXT", door);
  LiveProgram editor(tree.program(), {}, options({{"BBS", "KARV 1"}}));
  ASSERT_TRUE(editor.started());
  ASSERT_TRUE(editor.waitFor("SY: "));
  editor.send("wrong\r");
  EXPECT_EQ(editor.wait(), 11);
  const std::string& out = editor.output();
  EXPECT_NE(out.find("SY: #####\r\n\aIncorrect System Password!\a\r\n\r\nMERIDOX Aborted! (RC=11)"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("wrong"), std::string::npos);
  EXPECT_TRUE(editor.terminalSane()) << editor.terminalFlags();
}

TEST_F(Terminal, CtrlCEndsWithCode15AndRestoresTheTerminal) {
  tree.write("TEMP/MXQ200.0", "pending feedback");
  LiveProgram editor(tree.program(), {}, options());
  ASSERT_TRUE(editor.started());
  ASSERT_TRUE(editor.waitFor("\r\nCommand :"));
  editor.send("\x03");
  EXPECT_EQ(editor.wait(), 15);
  EXPECT_NE(editor.output().find("Command :Interrupted.\r\n\r\nMERIDOX Aborted! (RC=15)\r\n"),
            std::string::npos)
      << editor.output();
  EXPECT_TRUE(editor.terminalSane()) << editor.terminalFlags();
  EXPECT_FALSE(tree.exists("TEMP/MXQ200.0"));
}

}  // namespace
}  // namespace karv::testing
