#include "editor/nodedb/listfiles/connectlist.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "editor/nodedb/listfiles/listread.h"
#include "editor/nodedb/listfiles/tokens.h"
#include "editor/nodedb/tables/tableops.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::World;

NodeRecord* read(World& w, std::string_view line, ListMode mode = BaseMode,
                 ListFileId which = ListFileId::whole(), NodeRecord* current = nullptr) {
  return readConnectionLine(w.state, 0, current, line, which, mode);
}

std::string written(World& w, unsigned c) {
  platform::File f;
  EXPECT_TRUE(f.open("OUT.TXT", platform::Mode::Replace, true));
  EXPECT_TRUE(writeConnectionList(w.state, 0, f, c));
  return w.readText("OUT.TXT");
}

void nodes(World& w, std::initializer_list<std::pair<uint16_t, uint8_t>> list) {
  for (auto [n, region] : list) addNode(w.state, 0, n)->region = region;
}

TEST(ConnectionLine, ExampleLineInBaseMode) {
  World w;
  nodes(w, {{56, 0}, {789, 0}, {2000, 0}});
  NodeRecord* n = read(w, "@1234      56=1.50   789=0.00  2000=12.25 3000=1.00");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->number, 1234);  // created by its "@"
  EXPECT_EQ(n->region, 0);
  EXPECT_EQ(connectionCost(w.state, 0, 1234, 56), 150);
  EXPECT_EQ(connectionCost(w.state, 0, 1234, 789), 0);
  EXPECT_EQ(connectionCost(w.state, 0, 1234, 2000), 1225);
  EXPECT_EQ(connectionCost(w.state, 0, 1234, 3000), -100);  // no node 3000: dropped
  EXPECT_EQ(n->slotNodes()[3], 0);
  EXPECT_EQ(n->state, 0);
  EXPECT_EQ(w.net().status, 0);
  // Costs without "=" are 0.00; unparsable tokens store nothing; "~" is always the time.
  read(w, "56 junk =5 ~4242", BaseMode, ListFileId::regionFile(7), n);
  EXPECT_EQ(connectionCost(w.state, 0, 1234, 56), 0);
  EXPECT_EQ(w.net().connectTime[7], 4242u);
  EXPECT_EQ(n->slotNodes()[3], 0);
  // A node made by a region file gets its region; an existing one keeps its own.
  EXPECT_EQ(read(w, "@4000", BaseMode, ListFileId::regionFile(5))->region, 5);
  EXPECT_EQ(read(w, "@4000", BaseMode, ListFileId::regionFile(6))->region, 5);
  EXPECT_EQ(read(w, "@0 56=1.00", BaseMode, ListFileId::regionFile(6)), nullptr);
}

TEST(ConnectionLine, CostsBeyondTheSixteenBitRangeAreClamped) {
  World w;
  nodes(w, {{1, 0}, {2, 0}});
  NodeRecord* n = read(w, "@1 2=400.00");
  EXPECT_EQ(connectionCost(w.state, 0, 1, 2), 32767);
  read(w, "2=99999999999999999999999999999999999999999999", BaseMode, ListFileId::whole(), n);
  EXPECT_EQ(connectionCost(w.state, 0, 1, 2), 32767);
  read(w, "2=.5", BaseMode, ListFileId::whole(), n);
  EXPECT_EQ(connectionCost(w.state, 0, 1, 2), 50);
  read(w, "2=-3", BaseMode, ListFileId::whole(), n);  // a negative amount withdraws too
  EXPECT_EQ(connectionCost(w.state, 0, 1, 2), -100);
}

TEST(ConnectionLine, WithdrawalAndRepeatedUpdates) {
  World w;
  nodes(w, {{56, 4}, {57, 4}});
  NodeRecord* n = read(w, "@1234 56=1.50 57=2.00");
  n->region = 4;
  ASSERT_EQ(w.net().status, 0);
  read(w, "@1234 -56", UpdateMode, ListFileId::loose());
  EXPECT_EQ(connectionCost(w.state, 0, 1234, 56), -100);
  EXPECT_EQ(n->slotNodes()[0], 56);  // the slot stays, withdrawn
  EXPECT_TRUE(w.net().has(NetStatus::Modified));
  EXPECT_EQ(n->state & NodeState::ConnectionsChanged, NodeState::ConnectionsChanged);
  EXPECT_EQ(w.net().connectTime[4], World::now());

  // The same update applied a second time changes nothing and marks nothing.
  const char* update = "@1234 -56 57=3.00 -99 0 65536=1.00";
  read(w, update, UpdateMode, ListFileId::loose());
  w.net().status = 0;
  w.net().connectTime[4] = 0;
  n->state = 0;
  read(w, update, UpdateMode, ListFileId::loose());
  EXPECT_EQ(w.net().status, 0);
  EXPECT_EQ(n->state, 0);
  EXPECT_EQ(w.net().connectTime[4], 0u);
  EXPECT_EQ(connectionCost(w.state, 0, 1234, 57), 300);
  EXPECT_EQ(n->slotNodes()[2], 0);  // "-99" withdrew nothing that existed
}

TEST(ConnectionLine, NoNodesFromConnections) {
  World w;
  w.state.settings.options = NoNodesFromConnections;
  nodes(w, {{5, 0}});
  EXPECT_EQ(read(w, "@9 5=1.00"), nullptr);
  EXPECT_EQ(findRecord(w.net().nodes, 9), nullptr);
  EXPECT_NE(read(w, "@5"), nullptr);
  NodeRecord* added = read(w, "@10", UpdateMode);
  EXPECT_EQ(added, nullptr);
  w.state.settings.options = 0;
  added = read(w, "@10", UpdateMode);
  EXPECT_EQ(added->state, NodeState::Added);  // nothing else is marked for a node
}

class ConnectionWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    // Region 4: 10, 11, 12 (12 deleted); region 5: 20; region 0: 30, 31.
    nodes(w, {{10, 4}, {11, 4}, {12, 4}, {20, 5}, {30, 0}, {31, 0}});
    findRecord(w.net().nodes, 12)->state = NodeState::Deleted;
    read(w, "@10 11=1.50 12=1.00 20=0.00 30=2.00 40=1.00");
    read(w, "@11 10=0.00");
    read(w, "@12 10=1.00");
    read(w, "@20 10=0.00 -11");
    read(w, "@30 31=0.25");
  }
  World w;
};

TEST_F(ConnectionWriter, Selectors) {
  EXPECT_EQ(written(w, kWholeNetwork),
            "\n@10        11=1.50    20=0.00    30=2.00\n"
            "@11        10=0.00\n"
            "@20        10=0.00\n"
            "@30        31=0.25\n");
  EXPECT_EQ(written(w, kAllInConnect0),
            "\n@10        11=1.50    20    30=2.00\n"
            "@11        10\n"
            "@20        10\n"
            "@30        31=0.25\n");
  // Between regions; two nodes of region 0 belong to no region file, so they are here too.
  EXPECT_EQ(written(w, kBetweenRegions),
            "\n@10        20    30=2.00\n"
            "@20        10\n"
            "@30        31=0.25\n");
  w.net().connectTime[4] = 555;
  EXPECT_EQ(written(w, 4),
            "~555\n"
            "\n@10        11=1.50\n"
            "@11        10\n");
  EXPECT_EQ(written(w, 5), "");  // 20 -> 10 leaves the region; 20 -> 11 is withdrawn
}

TEST_F(ConnectionWriter, ContinuationLinesAndGroups) {
  World big;
  for (uint16_t n = 1; n <= 8; ++n) addNode(big.state, 0, n);
  addNode(big.state, 0, 60);
  readConnectionLine(big.state, 0, nullptr, "@1 2=1 3=1 4=1 5=1 6=1 7=1 8=1", ListFileId::whole(),
                     BaseMode);
  readConnectionLine(big.state, 0, nullptr, "@60 1 2 3 4 5 6 7 8 -1", ListFileId::whole(),
                     BaseMode);
  readConnectionLine(big.state, 0, nullptr, "@2 -1", ListFileId::whole(), BaseMode);
  platform::File f;
  ASSERT_TRUE(f.open("OUT.TXT", platform::Mode::Replace, true));
  ASSERT_TRUE(writeConnectionList(big.state, 0, f, kAllInConnect0));
  EXPECT_EQ(big.readText("OUT.TXT"),
            "\n@1          2=1.00     3=1.00     4=1.00     5=1.00     6=1.00     7=1.00\n"
            "\t    8=1.00\n"
            "\n@60         2     3     4     5     6     7     8\n");
  // Written with CR LF: DOS text.
  EXPECT_NE(big.dir.read("OUT.TXT").find("7=1.00\r\n\t    8=1.00\r\n"), std::string::npos);
}

}  // namespace
}  // namespace karv::editor

namespace karv::editor {
namespace {

// A connection list read through readListFile (whose reader fills a node that had no
// connection without searching its slots) gives the very slots, callout entries and lost
// counts that storing its tokens one by one with setConnection gives: over random files with
// ascending runs, repeated and lower targets, a node listed twice, withdrawals, missing
// targets, the own node at either end and nodes past their 248 slots.
TEST(ConnectionFile, ReadsLikeOneSetConnectionPerToken) {
  std::mt19937 rng(248);
  unsigned totalLost = 0;
  for (int round = 0; round < 40; ++round) {
    World slow(1, 7);
    World fast(1, 7);  // the one made last is the current directory
    for (uint16_t n = 1; n <= 400; ++n) {
      if (n % 13 == 0) continue;  // targets that do not exist
      addNode(fast.state, 0, n);
      addNode(slow.state, 0, n);
    }
    std::string text;
    unsigned expectedLost = 0;
    for (int line = 0; line < 60; ++line) {
      auto source = static_cast<uint16_t>(1 + rng() % 30);
      if (rng() % 9 == 0) source = 7;
      text += "@" + std::to_string(source);
      NodeRecord* s = addNode(slow.state, 0, source);  // "@" creates a missing node
      unsigned count = rng() % 4 == 0 ? 260 : rng() % 12;
      unsigned target = rng() % 20;
      for (unsigned k = 0; k < count; ++k) {
        target = rng() % 6 == 0 ? rng() % 400 : target + 1 + rng() % 3;
        target %= 420;
        int cents = rng() % 8 == 0 ? -1 : static_cast<int>(rng() % 2000);
        char token[32];
        if (cents < 0) {
          std::snprintf(token, sizeof token, " -%u", target);
        } else {
          std::snprintf(token, sizeof token, " %u=%d.%02d", target, cents / 100, cents % 100);
        }
        text += token;
        if (k % 6 == 5) text += "\n\t";
        if (target == 0) continue;
        float dollars = cents < 0 ? -1.0f : tokens::leadingDollars(std::strchr(token, '=') + 1);
        auto t = static_cast<uint16_t>(target);
        if (setConnection(slow.state, 0, *s, t, dollars, 0) == nullptr &&
            findRecord(slow.net().nodes, t) != nullptr) {
          ++expectedLost;  // the node's 248 slots are full
        }
      }
      text += "\n";
    }
    fast.writeText("NET0/CONNECT.NET", text);
    ASSERT_EQ(readListFile(fast.state, 0, ListKind::ConnectionList, "NET0\\CONNECT.NET",
                           ListFileId::whole(), false, BaseMode),
              0);
    for (const NodeRecord& a : slow.net().nodes) {
      const NodeRecord* b = findRecord(fast.net().nodes, a.number);
      ASSERT_NE(b, nullptr);
      ASSERT_EQ(a.slotCount, b->slotCount) << "round " << round << " node " << a.number;
      for (unsigned k = 0; k < a.slotCount; ++k) {
        ASSERT_EQ(a.slotNodes()[k], b->slotNodes()[k]) << round << " " << a.number << " " << k;
        ASSERT_EQ(a.slotCosts()[k], b->slotCosts()[k]) << round << " " << a.number << " " << k;
      }
    }
    EXPECT_EQ(fast.net().callouts.size(), slow.net().callouts.size());
    unsigned lost = 0;
    for (const auto& entry : fast.net().ignoredConnections) lost += entry.second;
    EXPECT_EQ(lost, expectedLost) << round;
    totalLost += lost;
  }
  EXPECT_GT(totalLost, 0u);  // full nodes were among the cases
}

}  // namespace
}  // namespace karv::editor
