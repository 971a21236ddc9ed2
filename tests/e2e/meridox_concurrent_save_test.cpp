// Two programs on one network: a session that stays open while the update pass (-N) applies
// an update, and two sessions editing the same network. A save never writes over the lists
// another program saved since this one read them: it merges this run's changes into them
// (through a pipe at once, at a terminal when the sysop says so) or saves nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/packet.h"
#include "tests/fixture/editor_live.h"
#include "tests/fixture/world.h"

namespace karv::testing {
namespace {

// Node 100 is this system, node 200 the network coordinator that sends updates.
constexpr const char* kNodeList =
    "@100     *206-555-0100 #14400  \"Own System\"\n"
    "@200 &   *206-555-0200 #9600   \"Coordinator\"\n"
    "@300     *503-555-0300 #2400   \"Third System\"\n"
    "@400     *503-555-0400 #2400   \"Fourth System\"\n";
constexpr const char* kChangedElsewhere =
    "NET0's lists were changed by another program since they were loaded.\n";
constexpr const char* kPrompt = "Merge this run's changes into them (Y/N)? ";

// The name the node list gives a node ("" when it has no line).
std::string nameOf(const std::string& list, unsigned node) {
  const std::string lines = "\n" + list;
  size_t at = lines.find("\n@" + std::to_string(node) + " ");
  if (at == std::string::npos) return "";
  size_t open = lines.find('"', at);
  size_t close = lines.find('"', open + 1);
  return lines.substr(open + 1, close - open - 1);
}

class ConcurrentSave : public ::testing::Test {
 protected:
  void SetUp() override { tree.addNetwork("ALPHA", 100, kNodeList); }

  // A session of MERIDOX at its command prompt.
  std::unique_ptr<LiveProgram> session(bool terminal = false) {
    LiveProgram::Options options;
    options.directory = tree.path();
    options.environment = tree.environment();
    options.terminal = terminal;
    auto live = std::make_unique<LiveProgram>(tree.program(), std::vector<std::string>{}, options);
    EXPECT_TRUE(live->started());
    EXPECT_TRUE(live->waitFor("\nCommand :"));
    return live;
  }
  // Renames a node in the node editor and returns to the command prompt.
  static void rename(LiveProgram& live, unsigned node, const std::string& name) {
    size_t mark = live.output().size();
    live.send("ee" + std::to_string(node) + "\rn" + name + "\r\rq");
    EXPECT_TRUE(live.waitFor("\nCommand :", mark + 1)) << live.output();
  }
  // Saves and returns what the save printed up to the next prompt.
  static std::string save(LiveProgram& live) {
    size_t mark = live.output().size();
    live.send("s");
    EXPECT_TRUE(live.waitFor("\nCommand :", mark + 1)) << live.output();
    return live.output().substr(mark);
  }
  // The update pass: -N with a node-list update from the coordinator in the queue.
  void updatePass(unsigned node, const std::string& name) {
    PacketHeader h = packetHeader(MainType::Directive, 0, 200, 0, 100, 0, 830000000);
    std::string line = "@" + std::to_string(node) + " *503-555-0300 #2400 \"" + name + "\"\r\n";
    writePackets(tree.dir, "NET0/MERIDOX.DAT", {makePacket(h, line)});
    RunOutput r = tree.run({"-N"}, "");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_EQ(nameOf(tree.readText("NET0/BBSLIST.NET"), node), name) << r.output;
  }
  static void quit(LiveProgram& live) {
    live.send("qy");
    EXPECT_EQ(live.wait(), 0) << live.output();
  }

  World tree{World::meridox};
};

TEST_F(ConcurrentSave, ASaveAfterTheUpdatePassKeepsTheUpdateAndTheSessionsEdits) {
  auto live = session();
  rename(*live, 400, "Session Edit");
  updatePass(300, "Renamed By Update");
  std::string out = save(*live);
  EXPECT_EQ(out.find(std::string("S\n") + kChangedElsewhere +
                     "Merging this run's changes into them.\nReading file:  "),
            0u)
      << out;
  quit(*live);
  std::string list = tree.readText("NET0/BBSLIST.NET");
  EXPECT_EQ(nameOf(list, 300), "Renamed By Update") << list;
  EXPECT_EQ(nameOf(list, 400), "Session Edit") << list;
}

TEST_F(ConcurrentSave, AtATerminalCancelWritesNothing) {
  auto live = session(true);
  rename(*live, 400, "Session Edit");
  updatePass(300, "Renamed By Update");
  const std::vector<std::string> names = tree.list("NET0");
  const std::string list = tree.read("NET0/BBSLIST.NET");
  size_t mark = live->output().size();
  live->send("s");
  ASSERT_TRUE(live->waitFor(kPrompt, mark)) << live->output();
  live->send("n");
  ASSERT_TRUE(live->waitFor("Network not saved; its files stay as they were.", mark))
      << live->output();
  ASSERT_TRUE(live->waitFor("\nCommand :", mark + 1));
  // (the terminal shows each line feed as CR LF)
  EXPECT_NE(live->output().find("NET0's lists were changed by another program since they were "
                                "loaded.\r\n" +
                                    std::string(kPrompt),
                                mark),
            std::string::npos)
      << live->output().substr(mark);
  EXPECT_EQ(tree.read("NET0/BBSLIST.NET"), list);
  EXPECT_EQ(tree.list("NET0"), names);
  quit(*live);
}

TEST_F(ConcurrentSave, TwoSessionsSavingLoseNeithersEdits) {
  auto first = session();
  auto second = session();
  rename(*first, 300, "First Session");
  rename(*second, 400, "Second Session");
  // The first save finds the lists as they were read; the second finds the first's save.
  EXPECT_EQ(save(*first).find(kChangedElsewhere), std::string::npos);
  EXPECT_NE(save(*second).find(kChangedElsewhere), std::string::npos);
  // The first session saves again after the second: it finds the second's save and merges.
  rename(*first, 200, "First Again");
  EXPECT_NE(save(*first).find(kChangedElsewhere), std::string::npos);
  quit(*first);
  quit(*second);
  std::string list = tree.readText("NET0/BBSLIST.NET");
  EXPECT_EQ(nameOf(list, 300), "First Session") << list;
  EXPECT_EQ(nameOf(list, 400), "Second Session") << list;
  EXPECT_EQ(nameOf(list, 200), "First Again") << list;
}

}  // namespace
}  // namespace karv::testing
