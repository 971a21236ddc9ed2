#include "editor/nodedb/tables/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/format.h"
#include "editor/core/abort.h"
#include "editor/nodedb/listfiles/loadsave.h"
#include "editor/nodedb/listfiles/spill.h"
#include "editor/nodedb/tables/tableops.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::World;

TEST(VirtualAllocate, NoLimitEvictsNothing) {
  World w(2);
  addNode(w.state, 0, 1);
  w.net(0).status = NetStatus::Loaded;
  void* block = VirtualAllocate(w.state, 1, 1 << 20);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(block)[12345], 0);
  EXPECT_NE(findRecord(w.net(0).nodes, 1), nullptr);
  uint64_t charged = w.state.tableMemory;
  VirtualFree(w.state, block, 1 << 20);
  EXPECT_EQ(w.state.tableMemory, charged - (1 << 20));
}

// Networks 0-3 each hold one chunk of table memory: 0 has tables but is not loaded, 1 is
// loaded and unmodified, 2 is loaded and modified; 3 is the network being worked on (not
// loaded either, so only keep protects it).
struct EvictionWorld : World {
  explicit EvictionWorld(EditorServices services = meridoxServices())
      : World(std::move(services), 4) {
    for (unsigned n = 0; n < 4; ++n) {
      NodeRecord* node = addNode(state, n, static_cast<uint16_t>(10 + n));
      std::strcpy(node->name, "Node");
      perNetwork = state.tableMemory / (n + 1);
    }
    net(1).status = NetStatus::Loaded;
    net(2).status = NetStatus::Loaded | NetStatus::Modified;
    findRecord(net(2).nodes, 12)->state = NodeState::Changed;
    state.settings.memoryLimit = state.tableMemory + 8 * 1024;
  }
  bool holds(unsigned n) const { return !state.states[n].nodes.empty(); }
  uint64_t perNetwork = 0;
};

TEST(VirtualAllocate, EvictsUnloadedThenUnmodifiedThenSpillsNeverTheKeptNetwork) {
  EvictionWorld w;
  ASSERT_GE(w.perNetwork, 1024u);
  VirtualReserve(w.state, 3, 8 * 1024);  // fits: nothing evicted
  EXPECT_TRUE(w.holds(0) && w.holds(1) && w.holds(2));

  VirtualReserve(w.state, 3, 512);  // pass 1: the network that is not loaded
  EXPECT_FALSE(w.holds(0));
  EXPECT_TRUE(w.holds(1) && w.holds(2) && w.holds(3));

  VirtualReserve(w.state, 3, w.perNetwork);  // pass 2: the unmodified one
  EXPECT_FALSE(w.holds(1));
  EXPECT_TRUE(w.holds(2));
  EXPECT_FALSE(w.exists("TEMP/BBSLIST.2"));

  VirtualReserve(w.state, 3, w.perNetwork);  // pass 3: spilled, then released
  EXPECT_FALSE(w.holds(2));
  EXPECT_TRUE(w.holds(3));
  EXPECT_NE(w.readText("TEMP/BBSLIST.2").find("@12 "), std::string::npos);
  EXPECT_TRUE(w.exists("TEMP/CONNECT.2"));
  EXPECT_TRUE(w.net(2).has(NetStatus::Modified));
  EXPECT_FALSE(w.net(2).has(NetStatus::Loaded));

  // A network released earlier is not spilled again (its spill files would be emptied).
  std::string spill = w.readText("TEMP/BBSLIST.2");
  VirtualRelease(w.state, 2 * 1024);
  VirtualReserve(w.state, 0, 8 * 1024);  // keeping network 0: network 3 goes in pass 1
  EXPECT_FALSE(w.holds(3));
  EXPECT_EQ(w.readText("TEMP/BBSLIST.2"), spill);
}

// Whether a network's changes are saved ("U" says when they are not) survives a spill: the
// spill files bring the changes back as unsaved only when they were unsaved.
TEST(VirtualAllocate, ASpillKeepsWhetherTheChangesWereSaved) {
  EvictionWorld w;
  for (unsigned n : {1u, 2u}) {
    w.net(n).status |= NetStatus::Accessed;
    w.write(format("NET%u/BBSLIST.NET", n), "");
  }
  w.net(1).status |= NetStatus::Modified;  // changed in this run and saved since
  findRecord(w.net(1).nodes, 11)->state = NodeState::Changed;
  w.net(2).status |= NetStatus::Unsaved;  // changed and not saved
  VirtualReserve(w.state, 3, 8 * 1024 + 2 * w.perNetwork + 1);  // pass 3 spills both
  ASSERT_FALSE(w.holds(1) || w.holds(2));
  for (unsigned n : {1u, 2u}) {
    loadNetwork(w.state, n, false);
    EXPECT_NE(findRecord(w.net(n).nodes, static_cast<uint16_t>(10 + n)), nullptr) << n;
  }
  EXPECT_FALSE(w.net(1).has(NetStatus::Unsaved));
  EXPECT_TRUE(w.net(2).has(NetStatus::Unsaved));
  releaseNetwork(w.state, 2, false);  // "C": unsaved changes go with the tables
  EXPECT_FALSE(w.net(2).has(NetStatus::Unsaved));
}

TEST(VirtualAllocate, AbortsWithCode12WhenNothingMoreCanBeFreed) {
  int aliasClears = 0;
  EditorServices services = meridoxServices();
  services.clearAliases = [&](EditorState&) {
    ++aliasClears;
    return false;
  };
  EvictionWorld w(services);
  NodeRecord* kept = findRecord(w.net(3).nodes, 13);
  w.dir.write("TEMP/MXQ5.3", "feedback");
  try {
    VirtualReserve(w.state, 3, 1 << 20);
    FAIL() << "VirtualReserve returned";
  } catch (const EditorExit& exit) {
    EXPECT_EQ(exit.code, 12u);
  }
  ASSERT_NE(kept, nullptr);
  EXPECT_GE(aliasClears, 1);  // the alias table is the last resort, then the exit routine
  EXPECT_NE(w.console.output().find(
                "Out of Memory - Virtual Allocation Failed\n\nMERIDOX Aborted! (RC=12)\n"),
            std::string::npos);
  // The exit routine released everything and removed the spill and feedback files.
  for (unsigned n = 0; n < 4; ++n) EXPECT_FALSE(w.holds(n)) << n;
  EXPECT_FALSE(w.exists("TEMP/BBSLIST.2"));
  EXPECT_FALSE(w.exists("TEMP/MXQ5.3"));
  EXPECT_EQ(w.state.tableMemory, 0u);
}

TEST(VirtualAllocate, FreesTheAliasTableAsTheLastResort) {
  // The table stands for 2048 bytes of records, given back the first time it is freed.
  bool freed = false;
  EditorServices services = meridoxServices();
  services.clearAliases = [&freed](EditorState& s) {
    if (freed) return false;
    VirtualRelease(s, 2048);
    return freed = true;
  };
  EvictionWorld w(services);
  w.state.settings.memoryLimit = w.state.tableMemory + 4096;
  VirtualReserve(w.state, -1, 2048);  // stands for the alias table's records
  // Every network goes (keep -1), and the rest comes from the alias table.
  VirtualReserve(w.state, -1, 4096 + 4 * w.perNetwork);
  EXPECT_FALSE(w.holds(0) || w.holds(1) || w.holds(2) || w.holds(3));
  EXPECT_TRUE(freed);
}

// Everything a node list and a connection list can carry about a node.
using NodeImage =
    std::tuple<uint32_t, uint16_t, uint16_t, int32_t, uint16_t, uint16_t, uint16_t, uint8_t,
               std::string, std::string, bool, std::vector<std::pair<uint16_t, int16_t>>>;

NodeImage image(const NodeRecord& n) {
  std::vector<std::pair<uint16_t, int16_t>> slots;
  for (size_t k = 0; k < n.slotNodes().size(); ++k) {
    if (n.slotNodes()[k] != 0) slots.emplace_back(n.slotNodes()[k], n.slotCosts()[k]);
  }
  std::sort(slots.begin(), slots.end());
  return {n.rate,
          n.flags,
          n.flags2,
          n.registration,
          n.phone[0],
          n.phone[1],
          n.phone[2],
          n.region,
          std::string(n.nameText()),
          std::string(n.aliasText()),
          n.isDeleted(),
          slots};
}

TEST(SpillFiles, RestoreEveryModificationOnTheNextLoad) {
  World w(2, 1);
  w.writeText("NET1/BBSLIST.NET",
              "@1 *206-555-0001 #9600 'ONE' [12345 -< \"One\"\n"
              "@2 . *206-555-0002 \"Two\"\n"
              "@3 *206-555-0003 \"Three\"\n"
              "@5 :3 \"Five\"\n"
              "@6 \"Six\"\n"
              "@9 \"Nine\"\n");
  w.writeText("NET1/CONNECT.NET", "@1 2=1.00 3=2.00\n@6 9=1.00\n@9 6=1.00\n");
  loadNetwork(w.state, 1, false);
  NetworkState& ns = w.net(1);
  ns.networkCoordinator = 4242;  // must survive: the hierarchy is derived once per run
  auto node = [&](uint16_t n) { return findRecord(ns.nodes, n); };

  // Node data: every field changed, the alias removed.
  NodeRecord* one = node(1);
  std::strcpy(one->name, "One renamed");
  std::memset(one->alias, 0, sizeof one->alias);
  one->phone[1] = 777;
  one->rate = 14400;
  one->registration = -7;
  one->flags = NodeFlag::GroupCoordinator | NodeFlag::VFC | NodeFlag::Terminal_Node;
  one->flags2 = NodeFlag2::ISDN;
  one->state |= NodeState::Changed;
  node(2)->state = NodeState::Changed;  // restored
  node(3)->state |= NodeState::Deleted | NodeState::Changed;
  node(5)->region = 0;  // moved to region 0 by an applied update
  node(5)->state |= NodeState::Changed;
  // A node created in the editor, and a connection to it from a lower node.
  NodeRecord* four = addNode(w.state, 1, 4);
  four->state = NodeState::Added;
  four->region = 2;
  // Connections: withdrawn, changed, new; a node marked for the next update unchanged.
  setConnection(w.state, 1, *one, 2, -1.0f, 1);
  setConnection(w.state, 1, *one, 3, 0.25f, 1);
  setConnection(w.state, 1, *one, 4, 3.0f, 1);
  node(6)->state |= NodeState::Changed | NodeState::ConnectionsChanged;
  ns.status |= NetStatus::Modified;

  std::vector<std::pair<uint16_t, NodeImage>> before;
  for (const NodeRecord& n : ns.nodes) before.emplace_back(n.number, image(n));

  // Evict network 1 through the allocator while network 0 needs memory.
  w.state.settings.memoryLimit = w.state.tableMemory + 16;
  VirtualReserve(w.state, 0, 1024);
  ASSERT_FALSE(ns.has(NetStatus::Loaded));
  ASSERT_TRUE(ns.nodes.empty());
  VirtualRelease(w.state, 1024);
  w.state.settings.memoryLimit = 0;

  w.console.clearOutput();
  loadNetwork(w.state, 1, false);
  EXPECT_NE(w.console.output().find("Reading file:  TEMP\\BBSLIST.1"), std::string::npos);
  EXPECT_NE(w.console.output().find("Reading file:  TEMP\\CONNECT.1"), std::string::npos);
  std::vector<std::pair<uint16_t, NodeImage>> after;
  for (const NodeRecord& n : ns.nodes) after.emplace_back(n.number, image(n));
  EXPECT_EQ(after, before);
  EXPECT_EQ(ns.networkCoordinator, 4242);
  EXPECT_TRUE(ns.has(NetStatus::Modified));
  for (uint16_t n : {1, 2, 3, 5, 6}) EXPECT_TRUE(node(n)->state & NodeState::Changed) << n;
  for (uint16_t n : {1, 6}) EXPECT_TRUE(node(n)->state & NodeState::ConnectionsChanged) << n;
  EXPECT_FALSE(node(9)->state & (NodeState::Changed | NodeState::ConnectionsChanged));
  EXPECT_TRUE(node(4)->state & NodeState::Added);
  // Folded into the tables: the spill files are gone and cannot bring back stale data.
  EXPECT_FALSE(w.exists("TEMP/BBSLIST.1"));
  EXPECT_FALSE(w.exists("TEMP/CONNECT.1"));
}

TEST(SpillFiles, AFailedSpillKeepsTheNetwork) {
  EvictionWorld w;
  std::filesystem::create_directory(w.dir / "TEMP/BBSLIST.2");  // cannot be replaced
  try {
    VirtualReserve(w.state, 3, 64 * 1024);
  } catch (const EditorExit& exit) {
    EXPECT_EQ(exit.code, 12u);
  }
  EXPECT_NE(w.console.output().find("\aUnable to write file:  TEMP\\BBSLIST.2 ("),
            std::string::npos);
  // Network 2 was never released by the allocator: its changes were still only in memory.
  // (The exit routine released it afterwards.)
  EXPECT_FALSE(w.exists("TEMP/CONNECT.2"));
}

TEST(SpillFiles, NoHalfSpillIsLeftBehind) {
  // The node spill is written, the connection spill cannot be: the network keeps its tables,
  // and no node spill stays to be applied by a later load ("C", then "L").
  EvictionWorld w;
  std::filesystem::create_directory(w.dir / "TEMP/CONNECT.2");
  EXPECT_FALSE(writeSpillFiles(w.state, 2));
  EXPECT_FALSE(w.exists("TEMP/BBSLIST.2"));
  EXPECT_TRUE(w.holds(2));
}

// The temporary directory is shared by every MERIDOX of the BBS, and the spill files of a
// network have fixed names: a spill never writes over another program's, and a load applies
// only the spill files this run wrote, unchanged since.
struct SharedTempWorld : World {
  SharedTempWorld() : World(2, 1) {
    writeText("NET1/BBSLIST.NET", "@1 \"One\"\n@2 \"Two\"\n");
    writeText("NET1/CONNECT.NET", "@1 2=1.00\n@2 1=1.00\n");
    loadNetwork(state, 1, false);
    NodeRecord* two = findRecord(net(1).nodes, 2);
    std::strcpy(two->name, "Two Here");
    two->state |= NodeState::Changed;
    net(1).status |= NetStatus::Modified;
  }
  // Network 0 needs memory: network 1 is spilled and released when it can be.
  void evict() {
    state.settings.memoryLimit = state.tableMemory + 16;
    VirtualReserve(state, 0, 1024);
    VirtualRelease(state, 1024);
    state.settings.memoryLimit = 0;
  }
  std::string nameOfTwo() { return std::string(findRecord(net(1).nodes, 2)->nameText()); }
};

TEST(SpillFiles, OnlyThisRunsOwnSpillFilesAreAppliedAndNoOtherIsWrittenOver) {
  const std::string theirs = "@2 \"Theirs\"\n";
  struct Case {
    const char* what;
    const char* removed;   // the spill file another program removes, or null
    const char* replaced;  // the one it replaces with its own, or null
    std::string name;      // node 2's name after the load
  };
  const Case cases[] = {
      {"untouched", nullptr, nullptr, "Two Here"},
      {"node spill replaced", nullptr, "TEMP/BBSLIST.1", "Two"},
      {"connection spill removed", "TEMP/CONNECT.1", nullptr, "Two"},
  };
  for (const Case& c : cases) {
    SharedTempWorld w;
    w.evict();
    ASSERT_FALSE(w.net(1).has(NetStatus::Loaded)) << c.what;
    if (c.removed != nullptr) w.remove(c.removed);
    if (c.replaced != nullptr) w.writeText(c.replaced, theirs);
    w.console.clearOutput();
    loadNetwork(w.state, 1, false);
    EXPECT_EQ(w.nameOfTwo(), c.name) << c.what;
    const char* touched = c.removed != nullptr ? c.removed : c.replaced;
    std::string lost = touched == nullptr ? std::string() : std::string(touched);
    if (!lost.empty()) lost.replace(lost.find('/'), 1, "\\");
    const std::string report = "\a" + lost +
                               " was removed or replaced by another program: the changes it "
                               "held are lost.\n";
    EXPECT_EQ(w.console.output().find(report) != std::string::npos, touched != nullptr)
        << c.what << w.console.output();
    // Another program's file stays where it put it.
    if (c.replaced != nullptr) {
      EXPECT_EQ(w.readText(c.replaced), theirs) << c.what;
    }
  }

  // Another program's spill file at the names: this run does not write over it and keeps
  // network 1's tables; a load that follows ("C", "L") does not apply it either.
  SharedTempWorld w;
  w.writeText("TEMP/CONNECT.1", "@2 1=9.00\n");
  EXPECT_FALSE(writeSpillFiles(w.state, 1));
  EXPECT_NE(w.console.output().find("\aUnable to write file:  TEMP\\CONNECT.1 (File exists)\n"
                                    "The network keeps its tables.\n"),
            std::string::npos)
      << w.console.output();
  EXPECT_FALSE(w.exists("TEMP/BBSLIST.1"));
  releaseNetwork(w.state, 1, false);
  loadNetwork(w.state, 1, false);
  EXPECT_EQ(connectionCost(w.state, 1, 2, 1), 100);
  EXPECT_EQ(w.readText("TEMP/CONNECT.1"), "@2 1=9.00\n");
}

}  // namespace
}  // namespace karv::editor
