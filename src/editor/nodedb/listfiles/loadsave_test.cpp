#include "editor/nodedb/listfiles/loadsave.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/nodedb/tables/tableops.h"
#include "platform/disk.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::World;

// The file names announced with the given progress text, in order.
std::vector<std::string> announced(const std::string& output, const std::string& what) {
  std::vector<std::string> names;
  size_t at = 0;
  while ((at = output.find(what, at)) != std::string::npos) {
    at += what.size();
    size_t end = output.find("\t\r", at);
    names.push_back(output.substr(at, end - at));
  }
  return names;
}
// A node's marks without the sort bit that every load sets.
uint8_t marks(const NodeRecord* node) {
  return static_cast<uint8_t>(node->state & ~NodeState::ConnectionsSorted);
}
std::vector<std::string> reads(const World& w) {
  return announced(w.console.output(), "Reading file:  ");
}
std::vector<std::string> writes(const World& w) {
  return announced(w.console.output(), "Writing File:  ");
}

constexpr const char* kWholeList =
    "~500\n"
    "\n"
    "@10      *206-555-0001 #9600   :2             \"Ten\"\n"
    "@20    % *206-555-0002 #9600   :2             \"Twenty\"\n"
    "@30    & *212-555-0003 #2400   :3             \"Thirty\"\n";
constexpr const char* kWholeConnections =
    "~600\n"
    "\n@10        20=1.00    30=0.00\n"
    "@20        10=1.00\n"
    "@30        10=0.50\n";

TEST(LoadNetwork, WholeNetworkFilesLoadAndSaveBack) {
  World w(1, 10);
  w.writeText("NET0/BBSLIST.NET", kWholeList);
  w.writeText("NET0/CONNECT.NET", kWholeConnections);
  w.writeText("NET0/CALLOUT.NET", "@20    \"secret\" +~    (6  )22\n@30    +\n");
  w.state.settings.memoryLimit = 1 << 20;
  loadNetwork(w.state, 0, false);
  NetworkState& ns = w.net();
  EXPECT_EQ(reads(w), (std::vector<std::string>{"NET0\\CALLOUT.NET", "NET0\\BBSLIST.NET",
                                                "NET0\\CONNECT.NET"}));
  // The free-memory line ends the load: what is left of the budget.
  const std::string freeLine =
      "Free memory remaining:  " + std::to_string((1 << 20) - w.state.tableMemory) +
      " bytes.\t\t\n";
  ASSERT_GE(w.console.output().size(), freeLine.size());
  EXPECT_EQ(w.console.output().substr(w.console.output().size() - freeLine.size()), freeLine);
  EXPECT_EQ(ns.status & (NetStatus::Loaded | NetStatus::Accessed | NetStatus::Modified),
            NetStatus::Loaded | NetStatus::Accessed);
  EXPECT_TRUE(ns.has(NetStatus::ConnectionsSorted));
  EXPECT_TRUE(ns.has(NetStatus::CalloutsSorted));
  ASSERT_NE(ns.editNode, nullptr);
  EXPECT_EQ(ns.editNode->number, 10);
  EXPECT_EQ(ns.networkCoordinator, 30);
  EXPECT_EQ(ns.groupCoordinator, 20);
  EXPECT_EQ(ns.areaCoordinator, 10);  // no "^" in area 206: the lowest node
  EXPECT_EQ(ns.requestRoute, 20);     // own node is the area coordinator
  EXPECT_EQ(ns.ownRegion, 2);
  EXPECT_EQ(ns.nodeCount, 3);
  EXPECT_EQ(ns.connectTime[0], 600u);

  w.console.clearOutput();
  saveNetwork(w.state, 0, true);
  EXPECT_EQ(writes(w), (std::vector<std::string>{"NET0\\CALLOUT.NET", "NET0\\BBSLIST.2",
                                                 "NET0\\BBSLIST.3", "NET0\\BBSLIST.0",
                                                 "NET0\\BBSLIST.NET", "NET0\\CONNECT.NET"}));
  EXPECT_EQ(w.readText("NET0/CONNECT.NET"), kWholeConnections);
  EXPECT_EQ(w.readText("NET0/BBSLIST.NET"), kWholeList);
  EXPECT_EQ(w.readText("NET0/CALLOUT.NET"), "@20    \"secret\" +~    (6  )22\n@30    +    \n");
  EXPECT_EQ(w.readText("NET0/BBSLIST.0"), "~500\n2\n3\n");
  EXPECT_EQ(w.console.output().back(), '\n');
  // The list files are DOS text.
  EXPECT_EQ(w.dir.read("NET0/CONNECT.NET").substr(0, 6), "~600\r\n");
}

TEST(LoadNetwork, WholeNetworkWithoutRegionsStaysInWholeFiles) {
  World w(1, 10);
  w.writeText("NET0/BBSLIST.NET", "@10 \"Ten\"\n@20 \"Twenty\"\n");
  w.writeText("NET0/CONNECT.NET", "@10 20\n");
  loadNetwork(w.state, 0, false);
  saveNetwork(w.state, 0, true);
  EXPECT_EQ(writes(w), (std::vector<std::string>{"NET0\\CALLOUT.NET", "NET0\\BBSLIST.NET",
                                                 "NET0\\CONNECT.NET"}));
  EXPECT_EQ(w.readText("NET0/CONNECT.NET"), "\n@10        20=0.00\n");
  EXPECT_FALSE(w.exists("NET0/BBSLIST.0"));
}

TEST(LoadNetwork, CoordinatorHierarchy) {
  const char* list =
      "@10 ^*206-555-0001 :1 \"Ten\"\n"
      "@20 %*206-555-0002 :1 \"Twenty\"\n"
      "@30 &*206-555-0003 :1 \"Thirty\"\n";
  struct Case {
    uint16_t own, route;
    bool coordinator;
  } cases[] = {{10, 20, false}, {20, 30, false}, {30, 0, true}};
  for (const Case& c : cases) {
    World w(1, c.own);
    w.writeText("NET0/BBSLIST.NET", list);
    loadNetwork(w.state, 0, false);
    EXPECT_EQ(w.net().requestRoute, c.route) << c.own;
    EXPECT_EQ(w.net().has(NetStatus::IsCoordinator), c.coordinator) << c.own;
    EXPECT_EQ(w.net().areaCoordinator, 10);
  }
  World missing(1, 99);  // own node not listed: hierarchy left at 0, no editNode
  missing.writeText("NET0/BBSLIST.NET", list);
  loadNetwork(missing.state, 0, false);
  EXPECT_EQ(missing.net().networkCoordinator, 30);
  EXPECT_EQ(missing.net().groupCoordinator + missing.net().requestRoute, 0);
  EXPECT_EQ(missing.net().editNode, nullptr);
  EXPECT_TRUE(missing.net().has(NetStatus::Loaded));
}

// A region index listing regions 2 and 5 with control text "X"; every family file exists.
struct RegionWorld : World {
  RegionWorld() : World(1, 21) {
    writeText("NET0/BBSLIST.0", "~100\n:X\n2\n5\n0\n256\n-3\n");
    writeText("NET0/BBSLIST.2", "~200\n@21 *206-555-0021 \"Twenty-one\"\n@22 \"Twenty-two\"\n");
    writeText("NET0/BBSLIST.5", "@51 \"Fifty-one\"\n");
    for (int n : {258, 514, 770, 261, 517, 773}) writeText("NET0/BBSLIST." + std::to_string(n), "");
    writeText("NET0/CONNECT.NET", "");
    writeText("NET0/CONNECT.2", "@21 22=1.00\n@22 21=1.00\n");
    writeText("NET0/CONNECT.5", "");
    for (int n : {258, 514, 770, 261, 517, 773, 256, 512, 768}) {
      writeText("NET0/CONNECT." + std::to_string(n), "");
    }
    writeText("NET0/CONNECT.0", "@21 51=2.50\n@51 21=2.50\n");
  }
};

TEST(LoadNetwork, RegionIndexFamilyReadAndSavedInOrder) {
  RegionWorld w;
  loadNetwork(w.state, 0, false);
  std::vector<std::string> expected = {"NET0\\BBSLIST.0"};
  for (int r : {2, 5}) {
    for (int off : {0, 256, 512, 768})
      expected.push_back("NET0\\BBSLIST." + std::to_string(r + off));
  }
  expected.push_back("NET0\\CONNECT.NET");
  for (int r : {2, 5}) {
    for (int off : {0, 256, 512, 768})
      expected.push_back("NET0\\CONNECT." + std::to_string(r + off));
  }
  for (int n : {0, 256, 512, 768}) expected.push_back("NET0\\CONNECT." + std::to_string(n));
  EXPECT_EQ(reads(w), expected);
  NetworkState& ns = w.net();
  EXPECT_EQ(ns.controlText(), "X ");
  EXPECT_EQ(ns.nodeListTime[0], 100u);
  EXPECT_EQ(ns.nodeListTime[2], 200u);  // the region file's own time
  EXPECT_EQ(ns.nodeListTime[5], World::now());
  EXPECT_EQ(ns.connectTime[5], World::now());
  EXPECT_EQ(findRecord(ns.nodes, 51)->region, 5);
  EXPECT_EQ(connectionCost(w.state, 0, 21, 51), 250);

  w.console.clearOutput();
  saveNetwork(w.state, 0, true);
  EXPECT_EQ(writes(w),
            (std::vector<std::string>{"NET0\\CALLOUT.NET", "NET0\\BBSLIST.2", "NET0\\CONNECT.2",
                                      "NET0\\BBSLIST.5", "NET0\\CONNECT.5", "NET0\\BBSLIST.0",
                                      "NET0\\CONNECT.0"}));
  EXPECT_EQ(w.readText("NET0/BBSLIST.0"), "~100\n:X \n2\n5\n");
  EXPECT_EQ(w.readText("NET0/CONNECT.0"), "\n@21        51=2.50\n\n@51        21=2.50\n");
  EXPECT_EQ(w.readText("NET0/CONNECT.2"),
            "~" + std::to_string(World::now()) + "\n\n@21        22=1.00\n@22        21=1.00\n");
  EXPECT_FALSE(w.exists("NET0/BBSLIST.NET"));

  // The control text survives any number of cycles.
  for (int cycle = 0; cycle < 3; ++cycle) {
    World again(1, 21);
    again.copyNetworkFrom(w);
    loadNetwork(again.state, 0, false);
    saveNetwork(again.state, 0, true);
    EXPECT_EQ(again.net().controlText(), "X ");
    EXPECT_EQ(again.readText("NET0/BBSLIST.0"), "~100\n:X \n2\n5\n");
  }
}

TEST(LoadNetwork, ControlStrings) {
  struct Case {
    std::string_view text, control;
  } cases[] = {
      {"", " "},          {"   ", " "},         {"X", "X "},     {"ABCDEFGHIJ", "ABCDEFG "},
      {"AB \tCD", "AB "}, {"AB     CD", "AB "}, {"Z\x01Y", "Z "}};
  for (const Case& c : cases) EXPECT_EQ(controlStringOf(c.text), c.control) << c.text;
}

TEST(LoadNetwork, SingleBlankControlKeepsAllConnectionsInConnect0) {
  World w(1, 1);
  w.writeText("NET0/BBSLIST.0", ":\n3\n");
  w.writeText("NET0/BBSLIST.3", "@1 \"One\"\n@2 \"Two\"\n");
  w.writeText("NET0/CONNECT.0", "@3 1\n@1 2 3=1.00\n");
  w.writeText("NET0/CONNECT.3", "@2 1=9.00\n");  // never read with a single blank
  loadNetwork(w.state, 0, false);
  EXPECT_EQ(w.net().controlText(), " ");
  EXPECT_EQ(connectionCost(w.state, 0, 2, 1), -100);
  findRecord(w.net().nodes, 3)->region = 3;  // 3 came from CONNECT.0: give it a region
  w.console.clearOutput();
  std::filesystem::remove(w.dir / "NET0/CONNECT.3");
  saveNetwork(w.state, 0, true);
  EXPECT_EQ(writes(w), (std::vector<std::string>{"NET0\\CALLOUT.NET", "NET0\\BBSLIST.3",
                                                 "NET0\\BBSLIST.0", "NET0\\CONNECT.0"}));
  EXPECT_EQ(w.readText("NET0/CONNECT.0"), "\n@1          2     3=1.00\n@3          1\n");
  EXPECT_EQ(w.readText("NET0/BBSLIST.0").substr(w.readText("NET0/BBSLIST.0").find('\n')),
            "\n: \n3\n");
  EXPECT_FALSE(w.exists("NET0/CONNECT.3"));
}

TEST(LoadNetwork, PendingRegionUpdatesWithAndWithoutPurge) {
  for (bool purge : {false, true}) {
    World w(1, 1);
    w.writeText("NET0/BBSLIST.0", "2\n");
    w.writeText("NET0/BBSLIST.2", "@1 \"One\"\n@2 \"Two\" #2400\n");
    w.writeText("NET0/BBSLIST.258", "@2 \"Two updated\"\n@3 \"Three\"\n");
    w.writeText("NET0/CONNECT.NET", "@1 2=1.00\n");
    loadNetwork(w.state, 0, purge);
    NodeRecord* two = findRecord(w.net().nodes, 2);
    EXPECT_EQ(two->nameText(), "Two updated");
    EXPECT_EQ(two->rate, 2400u);
    EXPECT_EQ(marks(two), NodeState::Changed);
    EXPECT_EQ(marks(findRecord(w.net().nodes, 3)), NodeState::Changed | NodeState::Added);
    EXPECT_EQ(findRecord(w.net().nodes, 3)->region, 2);
    EXPECT_EQ(marks(findRecord(w.net().nodes, 1)), 0);
    EXPECT_TRUE(w.net().has(NetStatus::Modified));
    EXPECT_EQ(w.exists("NET0/BBSLIST.258"), !purge);
    // A later load applies what is still there again.
    releaseNetwork(w.state, 0, false);
    loadNetwork(w.state, 0, false);
    EXPECT_EQ(findRecord(w.net().nodes, 2)->nameText(), purge ? "Two" : "Two updated");
  }
}

// A region's three pending updates are BBSLIST.r+256, r+512 and r+768, read in that order
// after the region's own file, each placing its nodes in region r.
TEST(LoadNetwork, ARegionsThreePendingUpdatesApplyInTheirOrder) {
  World w(1, 1);
  w.writeText("NET0/BBSLIST.0", "7\n");
  w.writeText("NET0/BBSLIST.7", "@1 \"One\"\n");
  w.writeText("NET0/BBSLIST.263", "@1 \"First\"\n@2 \"Two\"\n");
  w.writeText("NET0/BBSLIST.519", "@1 \"Second\"\n");
  w.writeText("NET0/BBSLIST.775", "@1 \"Third\"\n@3 \"Three\"\n");
  loadNetwork(w.state, 0, true);
  EXPECT_EQ(findRecord(w.net().nodes, 1)->nameText(), "Third");
  for (uint16_t n : {1, 2, 3}) EXPECT_EQ(findRecord(w.net().nodes, n)->region, 7) << n;
  for (const char* name : {"NET0/BBSLIST.263", "NET0/BBSLIST.519", "NET0/BBSLIST.775"}) {
    EXPECT_FALSE(w.exists(name)) << name;
  }
  EXPECT_TRUE(w.exists("NET0/BBSLIST.7"));
}

TEST(LoadNetwork, PendingConnectionUpdatesPerRegion) {
  World w(1, 1);
  w.writeText("NET0/BBSLIST.0", ":R\n4\n");
  w.writeText("NET0/BBSLIST.4", "@1 \"One\"\n@2 \"Two\"\n");
  w.writeText("NET0/CONNECT.4", "@1 2=1.00\n");
  w.writeText("NET0/CONNECT.516", "@1 2=3.00\n");  // 4 + 512
  w.writeText("NET0/CONNECT.256", "@2 1=0.50\n");  // pending addition to CONNECT.0
  loadNetwork(w.state, 0, true);
  EXPECT_EQ(connectionCost(w.state, 0, 1, 2), 300);
  EXPECT_EQ(connectionCost(w.state, 0, 2, 1), 50);
  EXPECT_EQ(marks(findRecord(w.net().nodes, 1)), NodeState::ConnectionsChanged);
  EXPECT_EQ(marks(findRecord(w.net().nodes, 2)), 0);  // base mode: nothing marked
  EXPECT_FALSE(w.exists("NET0/CONNECT.516"));
  EXPECT_FALSE(w.exists("NET0/CONNECT.256"));
  EXPECT_TRUE(w.exists("NET0/CONNECT.4"));
}

TEST(SaveNetwork, RegionZeroNodesAndConnectionsSurviveTheRegionLayout) {
  World w(1, 1);
  // A whole-network list whose ":" tokens register region 3; nodes 2 and 4 have region 0.
  w.writeText("NET0/BBSLIST.NET", "@1 :3 \"One\"\n@2 \"Two\"\n@4 \"Four\"\n");
  w.writeText("NET0/CONNECT.NET", "@2 4=1.00\n");
  loadNetwork(w.state, 0, false);
  saveNetwork(w.state, 0, true);
  EXPECT_TRUE(w.exists("NET0/BBSLIST.3"));
  EXPECT_TRUE(w.exists("NET0/BBSLIST.0"));

  // Change the region-0 node; give the network per-region connections.
  NodeRecord* two = findRecord(w.net().nodes, 2);
  std::strcpy(two->name, "Two changed");
  two->state |= NodeState::Changed;
  setConnection(w.state, 0, *two, 4, 2.5f, 1);
  std::strcpy(w.net().control, "Q ");
  saveNetwork(w.state, 0, true);
  EXPECT_NE(w.readText("NET0/BBSLIST.NET").find("\"Two changed\""), std::string::npos);
  EXPECT_EQ(w.readText("NET0/CONNECT.0"), "\n@2          4=2.50\n");

  World again(1, 1);
  again.copyNetworkFrom(w);
  std::filesystem::remove(again.dir / "NET0/CONNECT.NET");
  loadNetwork(again.state, 0, false);
  EXPECT_EQ(findRecord(again.net().nodes, 2)->nameText(), "Two changed");
  EXPECT_EQ(findRecord(again.net().nodes, 1)->region, 3);
  EXPECT_EQ(connectionCost(again.state, 0, 2, 4), 250);
}

TEST(SaveNetwork, PresentWholeListIsKeptCurrentInTheRegionLayout) {
  World w(1, 1);
  w.writeText("NET0/BBSLIST.NET", "@1 :3 \"One\"\n@5 :3 \"Five\" $\n");
  loadNetwork(w.state, 0, false);
  saveNetwork(w.state, 0, true);  // now in region files, BBSLIST.NET beside them
  NodeRecord* five = findRecord(w.net().nodes, 5);
  five->state |= NodeState::Deleted;
  five->flags = 0;
  saveNetwork(w.state, 0, true);

  World again(1, 1);
  again.copyNetworkFrom(w);
  loadNetwork(again.state, 0, false);
  NodeRecord* loaded = findRecord(again.net().nodes, 5);
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->isDeleted());  // a stale BBSLIST.NET would bring it back
  EXPECT_EQ(loaded->flags, 0);
}

TEST(SaveNetwork, AFileThatCannotBeWrittenIsReportedAndNoFileIsReplaced) {
  World w(1, 1);
  const std::string list = "@1 \"One\"\n@2 \"Two\"\n";
  w.writeText("NET0/BBSLIST.NET", list);
  loadNetwork(w.state, 0, false);
  addNode(w.state, 0, 3);
  std::filesystem::create_directory(w.dir / "NET0/CONNECT.NET");
  w.console.clearOutput();
  EXPECT_FALSE(saveNetwork(w.state, 0, true));
  // The save stops at the file that failed, names it, and says that nothing was saved.
  EXPECT_EQ(writes(w), (std::vector<std::string>{"NET0\\CALLOUT.NET", "NET0\\BBSLIST.NET",
                                                 "NET0\\CONNECT.NET"}));
  EXPECT_NE(w.console.output().find("\aUnable to write file:  NET0\\CONNECT.NET (Is a directory)\n"),
            std::string::npos);
  EXPECT_NE(w.console.output().find(std::string(kSaveKept) + "\n"), std::string::npos);
  EXPECT_EQ(w.readText("NET0/BBSLIST.NET"), list);
  EXPECT_FALSE(w.exists("NET0/CALLOUT.NET"));
  // No temporary file and no commit record is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(w.dir / "NET0")) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
}

// A region network of nodes 1-6 in regions 1 and 2 with connections in both, loaded, with
// nodes 3 and 4 moved from region 1 to region 2 (each move touches two region files).
void moveNodesBetweenRegions(World& w) {
  w.writeText("NET0/BBSLIST.0", "~100\n:R\n1\n2\n");
  w.writeText("NET0/BBSLIST.1", "~101\n@1 :1 \"One\"\n@2 :1 \"Two\"\n@3 :1 \"Three\"\n@4 :1 \"Four\"\n");
  w.writeText("NET0/BBSLIST.2", "~102\n@5 :2 \"Five\"\n@6 :2 \"Six\"\n");
  w.writeText("NET0/CONNECT.1", "@1 2=1.00 3=1.00\n@3 4=1.00\n");
  w.writeText("NET0/CONNECT.2", "@5 6=1.00\n");
  w.writeText("NET0/CONNECT.0", "@4 5=2.00\n");
  loadNetwork(w.state, 0, false);
  for (uint16_t n : {3, 4}) {
    NodeRecord* node = findRecord(w.net().nodes, n);
    node->region = 2;
    node->state |= NodeState::Changed;
  }
  w.net().status |= NetStatus::Modified;
  w.console.clearOutput();
}

// Every file of a directory with its bytes (not the hidden temporaries of a save).
std::vector<std::pair<std::string, std::string>> snapshot(const World& w, const char* rel) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : w.list(rel)) {
    if (name[0] != '.') files.emplace_back(name, w.read(std::string(rel) + "/" + name));
  }
  return files;
}

// The region of every node of NET0 as a fresh run loads it ("number:region ...").
std::string regionsOnDisk(const World& w) {
  World again(1, 1);
  again.copyNetworkFrom(w);
  loadNetwork(again.state, 0, false);
  std::string out;
  for (const NodeRecord& node : again.net().nodes) {
    out += std::to_string(node.number) + ":" + std::to_string(node.region) + " ";
  }
  return out;
}

// The disk fills at each write of the save in turn: the save names the file that failed,
// says nothing was saved, and every file is as it was; once the disk has room, the moved
// nodes are in region 2 and no node is lost.
TEST(SaveNetwork, AFullDiskAtAnyFileOfTheSaveLeavesEveryOldFile) {
  World w(1, 1);
  moveNodesBetweenRegions(w);
  const auto before = snapshot(w, "NET0");
  EXPECT_EQ(regionsOnDisk(w), "1:1 2:1 3:1 4:1 5:2 6:2 ");
  unsigned failures = 0;
  for (unsigned skip = 0;; ++skip) {
    SCOPED_TRACE(skip);
    w.console.clearOutput();
    platform::ScopedDiskFaults faults;
    platform::failNext(platform::DiskOp::Write, ENOSPC, skip);
    if (saveNetwork(w.state, 0, true)) break;
    ++failures;
    const std::string& out = w.console.output();
    // The seven files in turn (CALLOUT.NET, BBSLIST.1, CONNECT.1, BBSLIST.2, CONNECT.2,
    // BBSLIST.0, CONNECT.0), then the commit record.
    std::string failed = failures <= 7 ? writes(w).back() : "NET0\\.~commit.";
    EXPECT_NE(out.find("\aUnable to write file:  " + failed), std::string::npos) << out;
    EXPECT_NE(out.find(" (No space left on device)\n" + std::string(kSaveKept) + "\n"),
              std::string::npos) << out;
    EXPECT_EQ(writes(w).size(), failures <= 7 ? failures : 7u);
    EXPECT_EQ(snapshot(w, "NET0"), before);
    EXPECT_EQ(w.list("NET0").size(), before.size());
    ASSERT_LT(skip, 50u);
  }
  EXPECT_EQ(failures, 8u);
  EXPECT_EQ(regionsOnDisk(w), "1:1 2:1 3:2 4:2 5:2 6:2 ");
}

// The run that saves is stopped (as by kill -9) after its commit record is written, before
// the renames: the files are still the old ones, and the next start puts the new ones in
// place and says so.
TEST(SaveNetwork, ASaveStoppedAfterItsCommitIsFinishedAtTheNextStart) {
  World w(1, 1);
  moveNodesBetweenRegions(w);
  const auto before = snapshot(w, "NET0");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::setDiskFaultHook([](platform::DiskOp op, const std::string&) {
      if (op == platform::DiskOp::Rename) ::raise(SIGKILL);
      return 0;
    });
    saveNetwork(w.state, 0, true);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(snapshot(w, "NET0"), before);  // the temporaries and the record are hidden
  w.console.clearOutput();
  recoverNetworkFiles(w.state, 0);
  EXPECT_EQ(w.console.output(), "Completed an interrupted write of 7 files in NET0\\.\n");
  EXPECT_EQ(regionsOnDisk(w), "1:1 2:1 3:2 4:2 5:2 6:2 ");
  w.console.clearOutput();
  recoverNetworkFiles(w.state, 0);
  EXPECT_EQ(w.console.output(), "");
  for (const auto& entry : std::filesystem::directory_iterator(w.dir / "NET0")) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
}

// Stopped before its commit record: the next start removes what the save left and the old
// files stay.
TEST(SaveNetwork, TheTemporariesOfASaveStoppedBeforeItsCommitAreRemoved) {
  World w(1, 1);
  moveNodesBetweenRegions(w);
  const auto before = snapshot(w, "NET0");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    unsigned syncs = 0;
    platform::setDiskFaultHook([&](platform::DiskOp op, const std::string&) {
      if (op == platform::DiskOp::Sync && ++syncs == 3) ::raise(SIGKILL);
      return 0;
    });
    saveNetwork(w.state, 0, true);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  w.console.clearOutput();
  recoverNetworkFiles(w.state, 0);
  EXPECT_EQ(w.console.output(), "Removed 7 temporary files of an unfinished write in NET0\\.\n");
  EXPECT_EQ(snapshot(w, "NET0"), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(w.dir / "NET0"), {}),
            static_cast<long>(before.size()));
}

TEST(LoadNetwork, ConnectionsBeyondANodesSlotsAreReported) {
  World w(1, 1);
  std::string list, connections = "@1";
  for (unsigned n = 1; n <= 252; ++n) list += "@" + std::to_string(n) + " \"N\"\n";
  for (unsigned n = 2; n <= 252; ++n) connections += " " + std::to_string(n) + "=1.00";
  connections += "\n@2 1=1.00\n@1 -5\n";  // a withdrawal of a connection it holds fits
  w.writeText("NET0/BBSLIST.NET", list);
  w.writeText("NET0/CONNECT.NET", connections);
  w.writeText("NET0/CONNECT.0", "");
  loadNetwork(w.state, 0, false);
  // 251 connections named, 248 slots: three are ignored, and said so.
  EXPECT_NE(w.console.output().find("\aNode @1 has more than 248 connections: 3 ignored.\n"),
            std::string::npos)
      << w.console.output();
  EXPECT_EQ(w.console.output().find("Node @2"), std::string::npos);
  EXPECT_EQ(findRecord(w.net().nodes, 1)->slotCount, 248);
  EXPECT_EQ(connectionCost(w.state, 0, 1, 5), -100);
  // A second load reports it again, once.
  w.console.clearOutput();
  releaseNetwork(w.state, 0, false);
  loadNetwork(w.state, 0, false);
  std::string out = w.console.output();
  EXPECT_EQ(out.find("ignored"), out.rfind("ignored"));
  EXPECT_NE(out.find("ignored"), std::string::npos);
}

// Spill files of a run that stopped without its exit routine hold changes nobody saved: the
// first load of the network removes them, so a later reload never applies them.
TEST(LoadNetwork, SpillFilesOfAStoppedRunAreNeverApplied) {
  World w(1, 1);
  w.writeText("NET0/BBSLIST.NET", "@1 \"One\"\n");
  w.writeText("TEMP/BBSLIST.0", "@7 *206-555-0007 \"Stale\"\n");
  w.writeText("TEMP/CONNECT.0", "@1 7=1.00\n");
  loadNetwork(w.state, 0, false);
  EXPECT_FALSE(w.exists("TEMP/BBSLIST.0"));
  EXPECT_FALSE(w.exists("TEMP/CONNECT.0"));
  releaseNetwork(w.state, 0, false);  // evicted unmodified, then read again
  loadNetwork(w.state, 0, false);
  EXPECT_EQ(findRecord(w.net().nodes, 7), nullptr);
}

TEST(Sorting, SlotsAscendWithFreeSlotsInPlaceAndMaySkip) {
  World w(1, 999);
  NodeRecord* a = addNode(w.state, 0, 100);
  for (uint16_t n : {9, 3, 7, 5, 1}) addNode(w.state, 0, n);
  for (uint16_t n : {9, 3, 7, 5, 1}) setConnection(w.state, 0, *a, n, n / 100.0f, 0);
  a->slotNodes()[1] = 0;  // a free slot in the middle (the 3 is gone)
  for (uint16_t n : {40, 30, 20}) addCallout(w.state, 0, n);
  w.net().routeRoot = 100;

  w.state.settings.options = NoAutoSort;
  sortConnections(w.state, 0, true);
  sortCallouts(w.state, 0, true);
  EXPECT_EQ(a->slotNodes()[0], 9);
  EXPECT_EQ(w.console.output(), "");

  sortConnections(w.state, 0, false);
  std::vector<uint16_t> slots(a->slotNodes().begin(), a->slotNodes().begin() + 5);
  EXPECT_EQ(slots, (std::vector<uint16_t>{1, 0, 5, 7, 9}));
  EXPECT_EQ(a->slotCosts()[0], 1);
  EXPECT_EQ(a->slotCosts()[4], 9);
  EXPECT_EQ(w.net().routeRoot, 0);
  EXPECT_TRUE(w.net().has(NetStatus::ConnectionsSorted));
  EXPECT_TRUE((a->state & NodeState::ConnectionsSorted) != 0);
  sortCallouts(w.state, 0, false);
  std::vector<uint16_t> callouts;
  for (const CalloutRecord* e : w.net().callouts) callouts.push_back(e->number);
  EXPECT_EQ(callouts, (std::vector<uint16_t>{20, 30, 40}));
  EXPECT_EQ(w.console.output(), "Sorting\rSorting\r");
  sortConnections(w.state, 0, false);  // already sorted: nothing printed
  EXPECT_EQ(w.console.output(), "Sorting\rSorting\r");
}

// Another program's save: the new text goes to a temporary and is renamed over the file, as a
// save does.
void otherProgramWrites(const World& w, const std::string& rel, const std::string& text) {
  w.writeText(rel + ".new", text);
  std::filesystem::rename(w.dir / (rel + ".new"), w.dir / rel);
}

// The line of a list text that begins with start ("" when there is none).
std::string lineOf(const std::string& text, const std::string& start) {
  const std::string lines = "\n" + text;
  size_t at = lines.find("\n" + start);
  if (at == std::string::npos) return "";
  size_t end = lines.find('\n', at + 1);
  return lines.substr(at + 1, end - at - 1);
}

constexpr const char* kChangedElsewhere =
    "NET0's lists were changed by another program since they were loaded.\n";

// A save after another program's save merges: the lists are read again and this run's own
// changes (a renamed node, a deletion, a new connection, an edited callout entry) go on top,
// so the other program's new node, rename, connection and callout entry stay too.
TEST(SaveNetwork, ListsChangedByAnotherProgramAreMergedNotOverwritten) {
  World w(1, 10);
  w.writeText("NET0/BBSLIST.NET",
              "@10 *206-555-0010 \"Ten\"\n@20 *206-555-0020 \"Twenty\"\n"
              "@30 *206-555-0030 \"Thirty\"\n@40 *206-555-0040 \"Forty\"\n");
  w.writeText("NET0/CONNECT.NET", "@10 20=1.00\n@20 10=1.00 30=1.00\n@30 20=1.00\n");
  w.writeText("NET0/CALLOUT.NET", "@20 +~\n");
  loadNetwork(w.state, 0, false);
  NetworkState& ns = w.net();
  ns.editNode = findRecord(ns.nodes, 30);

  // This run: renames 10, deletes 40, connects 10 to 30, gives the entry of 20 a macro.
  NodeRecord* ten = findRecord(ns.nodes, 10);
  std::strcpy(ten->name, "Ten Here");
  ten->state |= NodeState::Changed;
  NodeRecord* forty = findRecord(ns.nodes, 40);
  forty->state |= NodeState::Deleted | NodeState::Changed;
  ns.status |= NetStatus::Modified;
  setConnection(w.state, 0, *ten, 30, 2.00f, 1);
  CalloutRecord* entry = findRecord(ns.callouts, 20);
  entry->macro = 7;
  entry->edited |= CalloutEdited::Changed;

  // The other program: renames 20, adds node 50 with a connection from 20, adds an entry.
  otherProgramWrites(w, "NET0/BBSLIST.NET",
                     "@10 *206-555-0010 \"Ten\"\n@20 *206-555-0020 \"Twenty There\"\n"
                     "@30 *206-555-0030 \"Thirty\"\n@40 *206-555-0040 \"Forty\"\n"
                     "@50 *206-555-0050 \"Fifty\"\n");
  otherProgramWrites(w, "NET0/CONNECT.NET",
                     "@10 20=1.00\n@20 10=1.00 30=1.00 50=3.00\n@30 20=1.00\n@50 20=3.00\n");
  otherProgramWrites(w, "NET0/CALLOUT.NET", "@20 +~\n@30 +~\n");

  w.console.clearOutput();
  ASSERT_TRUE(saveNetwork(w.state, 0, true));
  const std::string out = w.console.output();
  EXPECT_EQ(out.find(std::string(kChangedElsewhere) + kMergingText + "\n"), 0u) << out;
  std::string list = w.readText("NET0/BBSLIST.NET");
  EXPECT_NE(lineOf(list, "@10 ").find("\"Ten Here\""), std::string::npos) << list;
  EXPECT_NE(lineOf(list, "@20 ").find("\"Twenty There\""), std::string::npos) << list;
  EXPECT_NE(lineOf(list, "@40 ").find(". *206"), std::string::npos) << list;
  EXPECT_NE(lineOf(list, "@50 ").find("\"Fifty\""), std::string::npos) << list;
  std::string connections = w.readText("NET0/CONNECT.NET");
  EXPECT_NE(lineOf(connections, "@10 ").find("30=2.00"), std::string::npos) << connections;
  EXPECT_NE(lineOf(connections, "@20 ").find("50=3.00"), std::string::npos) << connections;
  std::string callouts = w.readText("NET0/CALLOUT.NET");
  EXPECT_NE(lineOf(callouts, "@20 ").find("%7"), std::string::npos) << callouts;
  EXPECT_NE(lineOf(callouts, "@30 "), "") << callouts;
  // The run goes on with its marks, its current node and the merged tables.
  EXPECT_TRUE(ns.has(NetStatus::Modified) && ns.has(NetStatus::Loaded));
  ASSERT_NE(ns.editNode, nullptr);
  EXPECT_EQ(ns.editNode->number, 30);
  EXPECT_TRUE((findRecord(ns.nodes, 10)->state & NodeState::Changed) != 0);
  EXPECT_NE(findRecord(ns.nodes, 50), nullptr);

  // What this save wrote is this run's now: the next save asks nothing.
  w.console.clearOutput();
  ASSERT_TRUE(saveNetwork(w.state, 0, true));
  EXPECT_EQ(w.console.output().find("changed by another program"), std::string::npos);
}

// At a terminal the sysop is asked; N saves nothing at all, Y merges.
TEST(SaveNetwork, AtATerminalTheSysopChoosesMergeOrNothing) {
  for (char answer : {'N', 'Y'}) {
    World w(1, 10);
    w.writeText("NET0/BBSLIST.NET", "@10 *206-555-0010 \"Ten\"\n@20 *206-555-0020 \"Twenty\"\n");
    loadNetwork(w.state, 0, false);
    NodeRecord* ten = findRecord(w.net().nodes, 10);
    std::strcpy(ten->name, "Ten Here");
    ten->state |= NodeState::Changed;
    w.net().status |= NetStatus::Modified;
    const std::string theirs = "@10 *206-555-0010 \"Ten\"\n@20 *206-555-0020 \"Twenty There\"\n";
    otherProgramWrites(w, "NET0/BBSLIST.NET", theirs);
    const std::string before = w.read("NET0/BBSLIST.NET");
    w.console.setKeysFromTerminal(true);
    w.console.addKeys(std::string("x") + answer);  // other keys are not an answer
    w.console.clearOutput();
    bool saved = saveNetwork(w.state, 0, true);
    const std::string out = w.console.output();
    EXPECT_EQ(out.find(std::string(kChangedElsewhere) + kMergePrompt + "\n"), 0u) << out;
    if (answer == 'N') {
      EXPECT_FALSE(saved);
      EXPECT_EQ(out, std::string(kChangedElsewhere) + kMergePrompt + "\n" + kSaveKept + "\n");
      EXPECT_EQ(w.read("NET0/BBSLIST.NET"), before);
      EXPECT_EQ(w.list("NET0"), std::vector<std::string>{"BBSLIST.NET"});
    } else {
      EXPECT_TRUE(saved);
      std::string list = w.readText("NET0/BBSLIST.NET");
      EXPECT_NE(list.find("\"Ten Here\""), std::string::npos) << list;
      EXPECT_NE(list.find("\"Twenty There\""), std::string::npos) << list;
    }
  }
}

// With nothing written elsewhere a save prints what it printed before and asks nothing,
// whatever the keys; a list file that appeared since the load counts as a change.
TEST(SaveNetwork, UnchangedListsSaveAsBeforeAndANewListFileIsAChange) {
  World w(1, 10);
  w.writeText("NET0/BBSLIST.NET", "@10 *206-555-0010 \"Ten\"\n");
  loadNetwork(w.state, 0, false);
  w.console.setKeysFromTerminal(true);
  w.console.clearOutput();
  ASSERT_TRUE(saveNetwork(w.state, 0, true));
  EXPECT_EQ(w.console.output(),
            "Writing File:  NET0\\CALLOUT.NET\t\rWriting File:  NET0\\BBSLIST.NET\t\r"
            "Writing File:  NET0\\CONNECT.NET\t\r\n");
  w.writeText("NET0/BBSLIST.0", "~1\n3\n");
  w.console.addKeys("N");
  w.console.clearOutput();
  EXPECT_FALSE(saveNetwork(w.state, 0, true));
  EXPECT_EQ(w.console.output().find(kChangedElsewhere), 0u) << w.console.output();
}

// A damaged line in a region file (here "@22." cut short in region 5, which would take node
// 22 of region 2 into region 5 as deleted) is reported by the load, once per file with the
// count and the first line's number; a save after such a load asks first at a terminal (and
// keeps the files on "N"), and through a pipe saves and says so.
TEST(LoadNetwork, DamagedNodeListLinesAreReportedAndASaveAsksFirst) {
  auto damagedWorld = [](World& w) {
    w.writeText("NET0/BBSLIST.0", "~100\n2\n5\n");
    w.writeText("NET0/BBSLIST.2", "@21 *206-555-0021 \"Twenty-one\"\n@22 \"Twenty-two\"\n");
    w.writeText("NET0/BBSLIST.5", "@51 \"Fifty-one\"\n\n@22.\n@abc \"No number\"\n"
                                   "@52 \"Fifty-two\" {junk}\n@53 \"Fifty-three\"\n");
    w.writeText("NET0/CONNECT.NET", "");
    loadNetwork(w.state, 0, false);
  };
  const std::string report =
      "\aNode list lines that could not be read in NET0\\BBSLIST.5: 3 (first at line 3)\n";
  {
    World w(1, 21);
    damagedWorld(w);
    const std::string out = w.console.output();
    EXPECT_NE(out.find(report), std::string::npos) << out;
    EXPECT_EQ(out.find("BBSLIST.2:"), std::string::npos) << out;
    EXPECT_EQ(out.find(report), out.rfind(report));
    // At a terminal: asked, and "N" writes nothing.
    const std::string region2 = w.read("NET0/BBSLIST.2");
    w.console.setKeysFromTerminal(true);
    w.console.clearOutput();
    w.console.addKeys("N");
    EXPECT_FALSE(saveNetwork(w.state, 0, true));
    EXPECT_NE(w.console.output().find("NET0 had node list lines that could not be read; save "
                                      "anyway (Y/N)? "),
              std::string::npos)
        << w.console.output();
    EXPECT_NE(w.console.output().find("Network not saved; its files stay as they were."),
              std::string::npos);
    EXPECT_EQ(w.read("NET0/BBSLIST.2"), region2);
    // "Y" saves; the next save does not ask again.
    w.console.clearOutput();
    w.console.addKeys("Y");
    EXPECT_TRUE(saveNetwork(w.state, 0, true));
    w.console.clearOutput();
    EXPECT_TRUE(saveNetwork(w.state, 0, true));
    EXPECT_EQ(w.console.output().find("could not be read"), std::string::npos);
  }
  {
    World w(1, 21);
    damagedWorld(w);
    w.console.clearOutput();
    EXPECT_TRUE(saveNetwork(w.state, 0, true));
    EXPECT_NE(w.console.output().find("NET0 had node list lines that could not be read; saving "
                                      "anyway.\n"),
              std::string::npos)
        << w.console.output();
  }
  {
    // The lines MERIDOX writes itself read back without a report.
    World w(1, 21);
    damagedWorld(w);
    w.console.addKeys("Y");
    saveNetwork(w.state, 0, true);
    releaseNetwork(w.state, 0, false);
    w.state.states[0] = NetworkState();
    w.console.clearOutput();
    loadNetwork(w.state, 0, false);
    EXPECT_EQ(w.console.output().find("could not be read"), std::string::npos)
        << w.console.output();
  }
}

}  // namespace
}  // namespace karv::editor
