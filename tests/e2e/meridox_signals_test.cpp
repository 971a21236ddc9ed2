// The built MERIDOX and the signals a sysop's session meets: Ctrl-\ and a wait for another
// editor's write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "tests/fixture/editor_live.h"
#include "tests/fixture/world.h"

namespace karv::testing {
namespace {

class Signals : public ::testing::Test {
 protected:
  Signals() { tree.addNetwork("ALPHA"); }

  LiveProgram::Options options(bool terminal) const {
    LiveProgram::Options o;
    o.directory = tree.path();
    o.environment = tree.environment();
    o.terminal = terminal;
    return o;
  }

  World tree{World::meridox};
};

TEST_F(Signals, CtrlBackslashRestoresTheTerminalAndEndsWithTheSignal) {
  LiveProgram editor(tree.program(), {}, options(true));
  ASSERT_TRUE(editor.started());
  ASSERT_TRUE(editor.waitFor("\r\nCommand :"));
  ASSERT_FALSE(editor.terminalSane());
  editor.signal(SIGQUIT);
  EXPECT_EQ(editor.wait(), -1);
  EXPECT_EQ(editor.endSignal(), SIGQUIT);
  EXPECT_TRUE(editor.terminalSane()) << editor.terminalFlags();
}

// Another program holds the network directory (as a stopped editor in the middle of its save
// would): the save says what it waits for, and SIGTERM ends the wait and the run.
TEST_F(Signals, AWaitForAnotherEditorsWriteIsAnnouncedAndEndsOnSigterm) {
  const std::string before = tree.read("NET0/BBSLIST.NET");
  LiveProgram editor(tree.program(), {}, options(false));
  ASSERT_TRUE(editor.started());
  ASSERT_TRUE(editor.waitFor("\nCommand :"));
  // Another program writes in the network directory from now on (the directive pass at
  // start-up waits for that lock too).
  int held = ::open((tree.path() + "/NET0").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  size_t mark = editor.output().size();
  editor.send("S");
  ASSERT_TRUE(editor.waitFor("Waiting for another MERIDOX to finish writing NET0\\...\n", mark,
                             5000))
      << editor.output();
  editor.signal(SIGTERM);
  EXPECT_EQ(editor.wait(5000), 15) << editor.output();
  ::close(held);
  const std::string out = editor.output().substr(mark);
  EXPECT_NE(out.find("Network not saved; its files stay as they were.\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Interrupted.\n\nMERIDOX Aborted! (RC=15)\n"), std::string::npos) << out;
  EXPECT_EQ(tree.read("NET0/BBSLIST.NET"), before);
  EXPECT_EQ(tree.list("NET0"), std::vector<std::string>{"BBSLIST.NET"});
}

// The saved line of node n in a node list ("" when absent).
std::string nodeLine(const std::string& list, unsigned n) {
  std::string head = "@" + std::to_string(n) + " ";
  for (size_t at = 0; at < list.size();) {
    size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    if (list.compare(at, head.size(), head) == 0) return list.substr(at, end - at);
    at = end + 1;
  }
  return "";
}

const char kKept[] =
    "The unsaved changes of ALPHA are kept in TEMP\\RECOVER.0\\; MERIDOX offers them at its "
    "next start.\n";
const char kQuestion[] = " were kept after an interruption. Restore them? ";

class KeptChanges : public Signals {
 protected:
  // A session at a terminal that deletes node 300 and is then ended by sig: the set is kept
  // and the network's own files are untouched.
  void editAndInterrupt(int sig) {
    const std::string before = tree.read("NET0/BBSLIST.NET");
    LiveProgram editor(tree.program(), {}, options(true));
    ASSERT_TRUE(editor.started());
    ASSERT_TRUE(editor.waitFor("\r\nCommand :"));
    editor.send("ee300\rdyq");
    ASSERT_TRUE(editor.waitFor("Network Editor: Q\r\n\r\nCommand :")) << editor.output();
    editor.signal(sig);
    EXPECT_EQ(editor.wait(), 15) << editor.output();
    EXPECT_TRUE(editor.terminalSane()) << editor.terminalFlags();
    std::string shown = editor.output();
    for (size_t at; (at = shown.find("\r\n")) != std::string::npos;) shown.erase(at, 1);
    EXPECT_NE(shown.find(std::string(kKept) + "Interrupted.\n\nMERIDOX Aborted! (RC=15)\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(tree.read("NET0/BBSLIST.NET"), before);
    EXPECT_TRUE(tree.exists("TEMP/RECOVER.0/RECOVER.INF"));
  }

  // A start at a terminal that answers the question with key; returns what it printed.
  std::string answerAtATerminal(const std::string& key, const std::string& after) {
    LiveProgram editor(tree.program(), {}, options(true));
    EXPECT_TRUE(editor.waitFor(kQuestion)) << editor.output();
    editor.send(key);
    EXPECT_TRUE(editor.waitFor("\r\nCommand :")) << editor.output();
    editor.send(after);
    EXPECT_EQ(editor.wait(), 0) << editor.output();
    return editor.output();
  }
};

TEST_F(KeptChanges, AHangUpKeepsTheEditsAPipeLeavesThemAndATerminalStartRestoresThem) {
  editAndInterrupt(SIGHUP);
  // Without an operator the answer is no, and the set stays.
  RunOutput piped = tree.run({}, "q");
  EXPECT_EQ(piped.exitCode, 0) << piped.output;
  EXPECT_NE(piped.output.find(std::string(kQuestion) +
                              "N\nThey stay in TEMP\\RECOVER.0\\ for a start at a terminal.\n"),
            std::string::npos)
      << piped.output;
  EXPECT_EQ(piped.output.find("Note:"), std::string::npos) << piped.output;
  EXPECT_TRUE(tree.exists("TEMP/RECOVER.0/RECOVER.INF"));
  EXPECT_EQ(nodeLine(tree.readText("NET0/BBSLIST.NET"), 300).find(". *503"), std::string::npos);

  // Yes: the network is Modified with node 300 deleted; the sysop saves and quits.
  std::string out = answerAtATerminal("y", "sqy");
  EXPECT_NE(out.find(std::string(kQuestion) + "Y\r\nRestored the unsaved changes of ALPHA.\r\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Confirm (Y/N)? "), std::string::npos) << out;
  EXPECT_NE(nodeLine(tree.readText("NET0/BBSLIST.NET"), 300).find(". *503"), std::string::npos)
      << tree.readText("NET0/BBSLIST.NET");
  EXPECT_FALSE(tree.exists("TEMP/RECOVER.0"));
}

TEST_F(KeptChanges, NoRemovesTheSetAndKeepsTheFiles) {
  editAndInterrupt(SIGTERM);
  const std::string before = tree.read("NET0/BBSLIST.NET");
  std::string out = answerAtATerminal("n", "q");
  EXPECT_EQ(out.find("Restored"), std::string::npos) << out;
  EXPECT_EQ(out.find("Confirm"), std::string::npos) << out;
  EXPECT_EQ(tree.read("NET0/BBSLIST.NET"), before);
  EXPECT_FALSE(tree.exists("TEMP/RECOVER.0"));
  RunOutput again = tree.run({}, "q");
  EXPECT_EQ(again.output.find(kQuestion), std::string::npos) << again.output;
}

// Another program saved the lists after the set was kept: the question says so, and a restore
// puts the kept edits over the new files without undoing them.
TEST_F(KeptChanges, ASetWhoseListsChangedSinceIsOfferedWithThatSaid) {
  editAndInterrupt(SIGINT);
  tree.writeText("NET0/BBSLIST.NET",
                 defaultNodeList(World::kMeridoxNode) +
                     "@400     *503-555-0400 #2400                  \"Fourth System\"\n");
  std::string out = answerAtATerminal("y", "sqy");
  EXPECT_NE(out.find("Note: ALPHA's list files have changed on disk since its unsaved changes "
                     "were kept.\r\nUnsaved changes of ALPHA from "),
            std::string::npos)
      << out;
  std::string list = tree.readText("NET0/BBSLIST.NET");
  EXPECT_NE(nodeLine(list, 300).find(". *503"), std::string::npos) << list;
  EXPECT_NE(nodeLine(list, 400).find("Fourth System"), std::string::npos) << list;
}

// Edits that were saved before the signal leave nothing to keep.
TEST_F(KeptChanges, SavedEditsAreNotKeptAgain) {
  LiveProgram editor(tree.program(), {}, options(false));
  ASSERT_TRUE(editor.waitFor("\nCommand :"));
  editor.send("ee300\rdyqs");
  ASSERT_TRUE(editor.waitFor("Writing File:  NET0\\CONNECT.NET\t\r\n\nCommand :"))
      << editor.output();
  editor.signal(SIGTERM);
  EXPECT_EQ(editor.wait(), 15);
  EXPECT_EQ(editor.output().find("kept"), std::string::npos) << editor.output();
  EXPECT_FALSE(tree.exists("TEMP/RECOVER.0"));
}

}  // namespace
}  // namespace karv::testing
