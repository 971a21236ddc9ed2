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
  int held = ::open((tree.path() + "/NET0").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  LiveProgram editor(tree.program(), {}, options(false));
  ASSERT_TRUE(editor.started());
  ASSERT_TRUE(editor.waitFor("\nCommand :"));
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

}  // namespace
}  // namespace karv::testing
