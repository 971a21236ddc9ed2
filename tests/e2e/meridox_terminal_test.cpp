// The built MERIDOX in a real terminal (a pseudo-terminal that is its controlling terminal):
// single keys act without Enter and are echoed once, by the editor, and the terminal is back
// in its normal mode after "Q", after an abort and after Ctrl-C.
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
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

// The node list is in code page 437; a UTF-8 terminal shows it and types into it as UTF-8.
TEST(TerminalCodePage, DosCharactersShowAsUtf8AndTypedCharactersAreStoredAsTheirDosBytes) {
  World tree{World::meridox};
  tree.addNetwork("ALPHA", World::kMeridoxNode,
                  "@100     *206-555-0100 #14400  $  \"Space N\x82\x82"
                  "dle M\x81nchen\"\n");
  LiveProgram::Options o;
  o.directory = tree.path();
  o.environment = tree.environment({{"LC_ALL", std::nullopt},
                                    {"LC_CTYPE", std::nullopt},
                                    {"LANG", "C.UTF-8"},
                                    {"KARV_CODEPAGE", std::nullopt}});
  o.terminal = true;
  LiveProgram editor(tree.program(), {}, o);
  ASSERT_TRUE(editor.started());
  ASSERT_TRUE(editor.waitFor("\r\nCommand :"));
  size_t mark = editor.output().size();
  editor.send("e");
  ASSERT_TRUE(editor.waitFor("Network Editor: ", mark)) << editor.output();
  EXPECT_NE(editor.output().find("System:  Space Néédle München", mark), std::string::npos)
      << editor.output().substr(mark);
  mark = editor.output().size();
  editor.send("n");
  ASSERT_TRUE(editor.waitFor("Node Name? ", mark));
  // "Müll═Caféx", Backspace over the x, Backspace over the é, "é" again, then "€" (which
  // code page 437 has no place for) and Enter.
  mark = editor.output().size();
  editor.send("Müll═Caféx\x7f\x7fé€\r");
  ASSERT_TRUE(editor.waitFor("Node Alias (9 Bytes)? ", mark)) << editor.output().substr(mark);
  EXPECT_EQ(editor.output().substr(mark, editor.output().find("Node Alias", mark) - mark),
            "Müll═Caféx\b \b\b \bé\a\r\n");
  editor.send("\rqsqy");
  EXPECT_EQ(editor.wait(), 0) << editor.output();
  std::string list = tree.readText("NET0/BBSLIST.NET");
  EXPECT_NE(list.find("\"M\x81ll\xcd"
                      "Caf\x82\""),
            std::string::npos)
      << list;
  EXPECT_TRUE(editor.terminalSane());
}

// KARV_CODEPAGE=none: the terminal gets the bytes as they are, as before.
TEST(TerminalCodePage, NoneLeavesTheBytesAsTheyAre) {
  World tree{World::meridox};
  tree.addNetwork("ALPHA", World::kMeridoxNode,
                  "@100     *206-555-0100 #14400  $  \"N\x82\x82"
                  "dle\"\n");
  LiveProgram::Options o;
  o.directory = tree.path();
  o.environment = tree.environment({{"LC_ALL", "C.UTF-8"}, {"KARV_CODEPAGE", "none"}});
  o.terminal = true;
  LiveProgram editor(tree.program(), {}, o);
  ASSERT_TRUE(editor.started());
  ASSERT_TRUE(editor.waitFor("\r\nCommand :"));
  editor.send("e");
  ASSERT_TRUE(editor.waitFor("Network Editor: "));
  EXPECT_NE(editor.output().find("System:  N\x82\x82"
                                 "dle"),
            std::string::npos);
  editor.send("qqy");
  EXPECT_EQ(editor.wait(), 0);
}

// A message printed right before the screen is cleared is shown again on the new screen's
// last line (row 24 of a terminal that gives no size) until the next key.
TEST_F(Terminal, AMessageBeforeAClearStaysOnTheLastLineUntilTheNextKey) {
  tree.write("MERIDOX.INI", "options = ShowNetworksAtStart\n");
  LiveProgram editor(tree.program(), {"-Z"}, options());
  ASSERT_TRUE(editor.started());
  ASSERT_TRUE(editor.waitFor("\r\nCommand :"));
  // The start-up lines, the bad parameter among them, are kept below the network table.
  const std::string& start = editor.output();
  size_t table = start.find("\x1b[H\x1b[2J", start.find("Bad Parameter"));
  ASSERT_NE(table, std::string::npos) << start;
  std::string kept = start.substr(table, start.find("\x1b[H", table + 7) - table);
  EXPECT_NE(kept.find("Bad Parameter:  \"-Z\""), std::string::npos) << kept;
  EXPECT_NE(kept.find("\x1b[24;1H"), std::string::npos) << kept;

  // Into the node editor, then a rate the editor refuses; the node screen follows at once.
  size_t mark = editor.output().size();
  editor.send("e");
  ASSERT_TRUE(editor.waitFor("Network Editor: ", mark));
  mark = editor.output().size();
  editor.send("b1000\r");
  ASSERT_TRUE(editor.waitFor("Network Editor: ", mark)) << editor.output().substr(mark);
  std::string shown = editor.output().substr(mark);
  EXPECT_NE(shown.find("\aInvalid Baud Rate\x1b[H\x1b[2J\x1b[24;1HInvalid Baud Rate\x1b[H"),
            std::string::npos)
      << shown;
  // The next key takes it off (the cursor stays at the prompt) and acts as usual.
  mark = editor.output().size();
  editor.send("q");
  ASSERT_TRUE(editor.waitFor("Command :", mark));
  EXPECT_EQ(editor.output().substr(mark, 16), "\x1b" "7\x1b[24;1H\x1b[2K\x1b" "8Q");
  editor.send("q");
  EXPECT_EQ(editor.wait(), 0);
  EXPECT_TRUE(editor.terminalSane());
}

}  // namespace
}  // namespace karv::testing
