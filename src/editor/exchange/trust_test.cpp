#include "editor/exchange/trust.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/packet.h"
#include "editor/exchange/directives.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::Packet;
using testing::World;

// A region network seen from node 22 (region 2): network coordinator 1 and region coordinator
// 10 in region 1 with node 11; region coordinator 20 of region 2 with nodes 21 and 22.
struct TrustWorld : World {
  TrustWorld() : World(1, 22) {
    std::filesystem::create_directories(dir / "TEXT");
    state.configuration.setTextDirectory("TEXT\\");
    writeText("NET0/BBSLIST.NET",
              "@1     & *201-555-0001 #14400  :1 \"Coordinator\"\n"
              "@10    % *201-555-0010 #14400  :1 \"North Hub\"\n"
              "@11      *201-555-0011 #14400  :1 \"North Point\"\n"
              "@20    % *202-555-0020 #14400  :2 \"South Hub\"\n"
              "@21      *202-555-0021 #14400  :2 \"South Point\"\n"
              "@22      *202-555-0022 #14400  :2 \"Own System\"\n");
    writeText("NET0/CONNECT.NET",
              "@1 10=1.00 20=1.00\n@10 1=1.00 11=1.00\n@11 10=1.00\n"
              "@20 1=1.00 21=1.00 22=1.00\n@21 20=1.00 22=1.00\n@22 20=1.00 21=1.00\n");
    loadNetwork(state, 0, false);
    console.clearOutput();
  }
  // Delivers update directives from `from` and runs the start-up pass over them.
  void receive(uint16_t from, const std::vector<std::pair<uint16_t, std::string>>& updates) {
    std::vector<Packet> packets;
    for (const auto& [minor, body] : updates) {
      packets.push_back(testing::makePacket(
          testing::packetHeader(MainType::Directive, minor, from, 0, 22, 0, 830000000), body));
    }
    testing::writePackets(dir, "NET0/MERIDOX.DAT", packets);
    ASSERT_TRUE(processDirectives(state));
    applyUpdates(state);
  }
  const NodeRecord* node(uint16_t n) { return findRecord(net().nodes, n); }
  std::string name(uint16_t n) {
    const NodeRecord* r = node(n);
    return r != nullptr ? std::string(r->nameText()) : "(absent)";
  }
  std::string log() { return read("TEXT/MERIDOX.LOG"); }
};

struct Crafted {
  const char* what;
  uint16_t from;
  uint16_t minor;
  std::string body;
  const char* logged;  // the log line of the refused entry ("" when nothing is refused)
  bool shown;          // the refusal is also on the screen
  std::function<void(TrustWorld&)> check;
};

const std::vector<Crafted>& craftedUpdates() {
  static const std::vector<Crafted> cases = {
      {"renames a node of another region", 20, 0, "@11 *201-555-0011 #14400 :1 \"Taken Over\"\r\n",
       "@11: outside the sender's region\r\n", false,
       [](TrustWorld& w) { EXPECT_EQ(w.name(11), "North Point"); }},
      {"moves its own region's node out", 20, 0, "@21 *202-555-0021 #14400 :1 \"South Point\"\r\n",
       "@21: a move out of the sender's region\r\n", false,
       [](TrustWorld& w) { EXPECT_EQ(w.node(21)->region, 2); }},
      {"moves another region's node in", 20, 0, "@11 *201-555-0011 #14400 :2 \"North Point\"\r\n",
       "@11: a move into the sender's region\r\n", false,
       [](TrustWorld& w) { EXPECT_EQ(w.node(11)->region, 1); }},
      {"adds a node to another region", 20, 0, "@12 *201-555-0012 #9600 :1 \"Planted\"\r\n",
       "@12: outside the sender's region\r\n", false,
       [](TrustWorld& w) { EXPECT_EQ(w.node(12), nullptr); }},
      {"gives itself the coordinator flag", 20, 0,
       "@20 &% *202-555-0020 #14400 :2 \"South Hub\"\r\n",
       "@20: a change of the network coordinator flag\r\n", false,
       [](TrustWorld& w) { EXPECT_FALSE(w.node(20)->hasFlag(NodeFlag::NetworkCoordinator)); }},
      {"strips the flag from the network coordinator", 20, 0,
       "@1 *201-555-0001 #14400 :1 \"Coordinator\"\r\n",
       "@1: would take the flag from the network coordinator\r\n", true,
       [](TrustWorld& w) { EXPECT_TRUE(w.node(1)->hasFlag(NodeFlag::NetworkCoordinator)); }},
      {"deletes the receiver's own node", 20, 0, "@22 . *202-555-0022 #14400 :2 \"Own System\"\r\n",
       "@22: would delete this system's own node\r\n", true,
       [](TrustWorld& w) { EXPECT_FALSE(w.node(22)->isDeleted()); }},
      {"even the network coordinator cannot delete it", 1, 0,
       "@22 . *202-555-0022 #14400 :2 \"Own System\"\r\n",
       "@22: would delete this system's own node\r\n", true,
       [](TrustWorld& w) { EXPECT_FALSE(w.node(22)->isDeleted()); }},
      {"takes the own node's phone", 20, 0, "@22 *000-000-0000 #14400 :2 \"Own System\"\r\n",
       "@22: would make this system's own node unreachable\r\n", true,
       [](TrustWorld& w) { EXPECT_EQ(w.node(22)->phone[0], 202); }},
      {"withdraws the own node's connections", 20, 2, "@22 -20 -21\r\n",
       "@22: would make this system's own node unreachable\r\n", true,
       [](TrustWorld& w) { EXPECT_EQ(connectionCost(w.state, 0, 22, 20), 100); }},
      {"changes connections of another region", 20, 2, "@11 10=9.99\r\n",
       "@11: outside the sender's region\r\n", false,
       [](TrustWorld& w) { EXPECT_EQ(connectionCost(w.state, 0, 11, 10), 100); }},
      {"renames a node of its own region", 20, 0,
       "@21 *202-555-0021 #28800 :2 \"South Renamed\"\r\n", "", false,
       [](TrustWorld& w) {
         EXPECT_EQ(w.name(21), "South Renamed");
         EXPECT_EQ(w.node(21)->rate, 28800u);
       }},
      {"adds a node and a connection in its own region", 20, 2, "@21 20=1.00 22=3.25\r\n", "",
       false, [](TrustWorld& w) { EXPECT_EQ(connectionCost(w.state, 0, 21, 22), 325); }},
      {"the coordinator strips its own flag", 1, 0,
       "@1 *201-555-0001 #14400 :1 \"Coordinator\"\r\n", "", false,
       [](TrustWorld& w) { EXPECT_FALSE(w.node(1)->hasFlag(NodeFlag::NetworkCoordinator)); }},
  };
  return cases;
}

TEST(UpdateTrust, EachCraftedEntryIsAppliedOrRefusedAsItsSendersRoleAllows) {
  for (const Crafted& c : craftedUpdates()) {
    SCOPED_TRACE(c.what);
    TrustWorld w;
    w.receive(c.from, {{c.minor, c.body}});
    c.check(w);
    std::string log = w.log();
    const std::string& out = w.console.output();
    if (*c.logged == '\0') {
      EXPECT_EQ(log, "");
      EXPECT_EQ(out.find('\a'), std::string::npos) << out;
      continue;
    }
    std::string head = "\r\n===> Update from 0@" + std::to_string(c.from) + ".NET0 [";
    EXPECT_EQ(log.find(head), 0u) << log;
    EXPECT_NE(log.find("partly refused:\r\n" + std::string(c.logged)), std::string::npos) << log;
    bool onScreen = out.find("\aUpdate from @" + std::to_string(c.from) + " refused for @") !=
                    std::string::npos;
    EXPECT_EQ(onScreen, c.shown) << out;
  }
}

// One update mixing refused and allowed entries: the refused ones are listed, the rest applies,
// and the saved lists hold the outcome.
TEST(UpdateTrust, RefusedEntriesAreSkippedAndTheRestOfTheUpdateApplies) {
  TrustWorld w;
  w.receive(20, {{0,
                  "@11 *201-555-0011 #14400 :1 \"Taken Over\"\r\n"
                  "@21 *202-555-0021 #14400 :2 \"South Renamed\"\r\n"
                  "@12 *201-555-0012 #9600 :1 \"Planted\"\r\n"
                  "@23 *202-555-0023 #9600 :2 \"New South\"\r\n"},
                 {2, "@11 -10\r\n@23 20=1.00\r\n"}});
  EXPECT_EQ(w.name(11), "North Point");
  EXPECT_EQ(w.name(21), "South Renamed");
  EXPECT_EQ(w.node(12), nullptr);
  EXPECT_EQ(w.name(23), "New South");
  EXPECT_EQ(connectionCost(w.state, 0, 11, 10), 100);
  EXPECT_EQ(connectionCost(w.state, 0, 23, 20), 100);
  std::string log = w.log();
  EXPECT_NE(log.find("(0) partly refused:\r\n@11: outside the sender's region\r\n"
                     "@12: outside the sender's region\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("(2) partly refused:\r\n@11: outside the sender's region\r\n"),
            std::string::npos)
      << log;
  std::string saved = w.readText("NET0/BBSLIST.NET");
  EXPECT_EQ(saved.find("Taken Over"), std::string::npos);
  EXPECT_NE(saved.find("South Renamed"), std::string::npos);
}

// A node that lost its region coordinator flag earlier in the same batch speaks for nobody:
// each entry is judged by the table as it stands when the entry is applied.
TEST(UpdateTrust, TheSendersRoleIsTakenFromTheTableAsItStandsWhenItsUpdateApplies) {
  TrustWorld w;
  testing::writePackets(
      w.dir, "NET0/MERIDOX.DAT",
      {testing::makePacket(testing::packetHeader(MainType::Directive, 0, 1, 0, 22, 0, 830000000),
                           "@20 *202-555-0020 #14400 :2 \"South Hub\"\r\n"),
       testing::makePacket(testing::packetHeader(MainType::Directive, 0, 20, 0, 22, 0, 830000001),
                           "@21 *202-555-0021 #14400 :2 \"South Renamed\"\r\n")});
  ASSERT_TRUE(processDirectives(w.state));
  applyUpdates(w.state);
  EXPECT_FALSE(w.node(20)->hasFlag(NodeFlag::GroupCoordinator));
  EXPECT_EQ(w.name(21), "South Point");
  EXPECT_NE(w.log().find("(0) refused: the sender is not a coordinator\r\n"), std::string::npos)
      << w.log();
}

// The last connection into the own node: withdrawing one of two ways in applies, the second
// is refused.
TEST(UpdateTrust, TheLastConnectionIntoTheOwnNodeIsNotWithdrawn) {
  TrustWorld w;
  w.receive(20, {{2, "@20 -22\r\n@21 -22\r\n"}});
  EXPECT_LT(connectionCost(w.state, 0, 20, 22), 0);
  EXPECT_EQ(connectionCost(w.state, 0, 21, 22), 100);
  EXPECT_NE(w.log().find("@21: would make this system's own node unreachable\r\n"),
            std::string::npos)
      << w.log();
}

// The sysop's own text in the store (written by hand, or left by an older release) is
// applied as it stands, whatever region it touches.
TEST(UpdateTrust, TextOfTheSysopsOwnInTheStoreAppliesAsItStands) {
  TrustWorld w;
  w.writeText("NET0/BBSLIST.UPD", "@11 *201-555-0011 #14400 :1 \"Local Edit\"\n");
  applyUpdates(w.state);
  EXPECT_EQ(w.name(11), "Local Edit");
  EXPECT_EQ(w.log(), "");
}

// A node deleted and restored at the coordinator: the change file carries it as a whole entry,
// first with '.', then without. The restore is carried only from a sender that may change the
// node, and only by a whole entry (an entry naming some fields leaves the mark as it is).
TEST(UpdateTrust, AWholeEntryWithoutTheDeletedMarkRestoresTheNode) {
  const std::string deleted = "@21 . *202-555-0021 #14400 '' [0 :2  \"South Point\"\r\n";
  const std::string whole = "@21 *202-555-0021 #14400 '' [0 :2  \"South Point\"\r\n";
  struct Case {
    const char* what;
    uint16_t from;
    std::string restore;
    bool restored;
  } cases[] = {
      {"from the network coordinator", 1, whole, true},
      {"from the region's coordinator", 20, whole, true},
      {"from another region's coordinator", 10, whole, false},
      {"by an entry that is not whole", 1, "@21 *202-555-0021 \"South Point\"\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrustWorld w;
    w.receive(1, {{0, deleted}});
    ASSERT_TRUE(w.node(21)->isDeleted());
    w.receive(c.from, {{0, c.restore}});
    EXPECT_EQ(w.node(21)->isDeleted(), !c.restored);
    if (c.from == 10) {
      EXPECT_NE(w.log().find("@21: outside the sender's region\r\n"), std::string::npos);
    }
  }
}

// An older sender cut a connection change file inside an entry: the directive that begins
// with the continuation lines never lends them to the node the directive before ended with.
TEST(UpdateTrust, ContinuationLinesAtTheStartOfAnUpdateAreSkippedAndLogged) {
  TrustWorld w;
  w.receive(1, {{2, "@21 20=1.00\r\n"}, {2, "\t22=7.00 11=7.00\r\n\t1=7.00\r\n@20 21=2.00\r\n"}});
  EXPECT_EQ(connectionCost(w.state, 0, 21, 22), 100);
  EXPECT_LT(connectionCost(w.state, 0, 21, 11), 0);
  EXPECT_EQ(connectionCost(w.state, 0, 20, 21), 200);
  std::string log = w.log();
  EXPECT_EQ(log.find("===> Update from 0@1.NET0"), 2u) << log;
  EXPECT_NE(log.find("(2) partly refused:\r\nlines before the first entry skipped: 2\r\n"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace karv::editor
