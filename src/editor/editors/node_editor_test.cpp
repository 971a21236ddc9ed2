// The node editor driven with keys on a scripted console: moving, field prompts, flags,
// connections, delete/restore, copy, coordinator roles and the condition editor.
#include "editor/editors/node_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/editors/condition.h"
#include "editor/nodedb/network_tables.h"
#include "editor/nodedb/services.h"
#include "tests/support/netgen.h"
#include "editor/routing/routes.h"
#include "editor/routing/shownode.h"

namespace karv::editor {
namespace {

using netgen::OneNetwork;

struct SentPacket {
  unsigned net;
  uint16_t destination;
  std::string body;
  uint16_t mainType, minorType;
  bool progress;
};
std::vector<SentPacket> gSent;
int recordSend(EditorState&, unsigned net, uint16_t destination, std::string body,
               uint16_t mainType, uint16_t minorType, bool progress) {
  gSent.push_back({net, destination, std::move(body), mainType, minorType, progress});
  return 0;
}

// The node database's services and the editor's packets recorded, not sent.
EditorServices recordingServices() {
  EditorServices services = nodeDatabaseServices();
  services.send = recordSend;
  return services;
}

class NodeEditorTest : public ::testing::Test {
 protected:
  NodeEditorTest() : w(1, 0, "", recordingServices()) { w.state.access = AccessLevel::Sysop; }
  // Plays keys (ending with "Q" leaves the editor) and returns what was printed.
  std::string run(const std::string& keys) {
    w.console.clearOutput();
    w.console.addKeys(keys);
    nodeEditor(w.state, 0);
    EXPECT_TRUE(w.console.pendingKeys().empty());
    return w.console.output();
  }
  uint16_t current() { return w.net().editNode ? w.net().editNode->number : 0; }
  std::vector<uint16_t> selected() {
    const NetworkState& ns = w.net();
    if (ns.selection.empty()) return {};
    return {ns.selection.begin(), ns.selection.begin() + ns.selectionCount};
  }
  OneNetwork w;
};

TEST_F(NodeEditorTest, EmptyTableShowsNothingAndEWithANewNumberCreatesTheFirstNode) {
  std::string out = run("+-q");
  EXPECT_EQ(out, "Network Editor: +\nNetwork Editor: -\nNetwork Editor: Q\n");
  w.net().ownRegion = 7;
  out = run("e12\ryq");
  EXPECT_EQ(out.substr(0, 76),
            "Network Editor: E\nNode #? 12\nNode 12 does not exist.  Create it? \f\rSystem:  ");
  ASSERT_EQ(current(), 12);
  EXPECT_EQ(w.find(12)->state, NodeState::Added);
  EXPECT_EQ(w.find(12)->region, 7);
  EXPECT_TRUE(w.net().has(NetStatus::Modified));
}

TEST_F(NodeEditorTest, EnterAtTheCreateQuestionCreatesNothingAndUserAccessIsNotAsked) {
  w.node(3);
  w.net().editNode = w.find(3);
  std::string out = run("e9\r\rq");
  EXPECT_NE(out.find("Node 9 does not exist.  Create it? \f"), std::string::npos);
  EXPECT_EQ(w.find(9), nullptr);
  EXPECT_EQ(current(), 3);
  w.state.access = AccessLevel::User;
  out = run("e9\rq");
  EXPECT_EQ(out.find("does not exist"), std::string::npos);
  EXPECT_EQ(w.find(9), nullptr);
}

TEST_F(NodeEditorTest, EachCycleIsTheNodeDisplayAndThePrompt) {
  w.node(3);
  w.node(5);
  w.net().editNode = w.find(3);
  std::string out = run("+q");
  std::string three = nodeDisplay(w.state, 0, *w.find(3), "");
  std::string five = nodeDisplay(w.state, 0, *w.find(5), "");
  EXPECT_EQ(out, "\f" + three + "\nNetwork Editor: +\n\f" + five + "\nNetwork Editor: Q\n");
  run("+q");  // after the last: the first
  EXPECT_EQ(current(), 3);
  run("-q");  // before the first: the last
  EXPECT_EQ(current(), 5);
}

TEST_F(NodeEditorTest, ConditionVThirtyTwoWithIsdnSelectsEitherAndTheWalkVisitsThem) {
  w.node(1);
  w.node(2, 9600, NodeFlag::V32);
  w.node(3);
  w.node(4).flags2 = NodeFlag2::ISDN;
  w.node(5, 9600, NodeFlag::V32 | NodeFlag::FAX);
  w.net().editNode = w.find(1);
  w.state.access = AccessLevel::User;  // criteria can be set at either access level
  std::string out = run("f!jqq");
  EXPECT_NE(out.find("Condition Editor: !\n"), std::string::npos);
  EXPECT_EQ(selected(), (std::vector<uint16_t>{2, 4, 5}));
  EXPECT_EQ(current(), 2);
  EXPECT_FALSE(w.net().has(NetStatus::Modified));
  run("]]]q");
  EXPECT_EQ(current(), 2);  // cursor 0 -> 1 -> 2 -> 0
  run("[q");
  EXPECT_EQ(current(), 5);
}

}  // namespace
}  // namespace karv::editor

namespace karv::editor {
namespace {

TEST_F(NodeEditorTest, RateAndRegistrationMarkTheNodeAsTheirRulesSay) {
  w.node(5, 2400);
  w.net().editNode = w.find(5);
  w.net().routeRoot = 5;
  run("b2400\rq");  // the same rate: not Changed, routes kept
  EXPECT_EQ(w.find(5)->state, 0);
  EXPECT_EQ(w.net().routeRoot, 5);
  std::string out = run("b1000\rq");
  EXPECT_NE(out.find("Baud Rate? 1000\n\aInvalid Baud Rate\f"), std::string::npos);
  EXPECT_EQ(w.find(5)->rate, 2400u);
  run("b0\rq");  // 0 is a rate like any other
  EXPECT_EQ(w.find(5)->rate, 0u);
  EXPECT_EQ(w.find(5)->state, NodeState::Changed);
  EXPECT_EQ(w.net().routeRoot, 0);
  w.find(5)->state = 0;
  w.find(5)->registration = 77;
  run("w77\rq");  // the same registration again: Changed all the same
  EXPECT_EQ(w.find(5)->state, NodeState::Changed);
  run("w\rq");  // empty: nothing
  EXPECT_EQ(w.find(5)->registration, 77);
}

TEST_F(NodeEditorTest, APhoneIsThreeUnsignedNumbersThatFitTheirColumns) {
  struct Case {
    const char* typed;
    bool stored;
    uint16_t area, exchange, line;
  };
  const Case cases[] = {
      {"206-555-0100", true, 206, 555, 100},
      {"006-055-0001", true, 6, 55, 1},  // leading zeros
      {"206-555-1", true, 206, 555, 1},  // a short line number
      {"206--55-0100", false, 0, 0, 0},  // a sign in the exchange
      {"206-555--100", false, 0, 0, 0},  // ... in the line number
      {"-06-555-0100", false, 0, 0, 0},
      {"+06-555-0100", false, 0, 0, 0},
      {"206-+55-0100", false, 0, 0, 0},
      {"206-555-+100", false, 0, 0, 0},
      {" 06-555-0100", false, 0, 0, 0},  // blanks
      {"206- 55-0100", false, 0, 0, 0},
      {"206-555-01 0", false, 0, 0, 0},
      {"206-555-", false, 0, 0, 0},        // no line number
      {"206-555-01000", false, 0, 0, 0},   // a line number of five digits
      {"2065550100", false, 0, 0, 0},      // no dashes
      {"20-6555-0100", false, 0, 0, 0},    // dashes elsewhere
      {"2x6-555-0100", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    NodeRecord& node = w.node(5);
    node.state = 0;
    w.net().editNode = &node;
    run(std::string("p") + c.typed + "\rq");
    const std::vector<uint16_t> phone(node.phone, node.phone + 3);
    if (c.stored) {
      EXPECT_EQ(phone, (std::vector<uint16_t>{c.area, c.exchange, c.line})) << c.typed;
      EXPECT_EQ(node.state, NodeState::Changed) << c.typed;
    } else {
      EXPECT_EQ(phone, (std::vector<uint16_t>{100, 555, 5})) << c.typed;
      EXPECT_EQ(node.state, 0) << c.typed;
    }
  }
}

TEST_F(NodeEditorTest, FaxKeepsTheRoutesAndVThirtyFourMakesThemStale) {
  w.node(5);
  w.net().editNode = w.find(5);
  w.net().routeRoot = 5;
  run("xq");
  EXPECT_EQ(w.find(5)->flags, NodeFlag::FAX);
  EXPECT_EQ(w.net().routeRoot, 5);
  run("yjq");
  EXPECT_EQ(w.find(5)->flags, NodeFlag::FAX | NodeFlag::V34);
  EXPECT_EQ(w.find(5)->flags2, NodeFlag2::ISDN);
  EXPECT_EQ(w.net().routeRoot, 0);
  EXPECT_EQ(w.find(5)->state, NodeState::Changed);
  EXPECT_TRUE(w.net().has(NetStatus::Modified));
}

TEST_F(NodeEditorTest, VersionRequestGoesToAnotherNodeOnlyAndNeverUnderUserAccess) {
  gSent.clear();
  w.node(1);  // the own node
  w.node(9);
  w.net().editNode = w.find(1);
  run("iq");
  EXPECT_TRUE(gSent.empty());
  run("+iq");
  ASSERT_EQ(gSent.size(), 1u);
  EXPECT_EQ(gSent[0].destination, 9);
  EXPECT_EQ(gSent[0].body, "");
  EXPECT_EQ(gSent[0].mainType, 8);
  EXPECT_EQ(gSent[0].minorType, 12);
  EXPECT_TRUE(gSent[0].progress);
  w.state.access = AccessLevel::User;
  run("iq");
  EXPECT_EQ(gSent.size(), 1u);
}

TEST_F(NodeEditorTest, TheHolderOfAnAreaRoleMayHandItOnAndNoOneElseButTheCoordinator) {
  // Node 12 holds area 100's AreaCoordinator; the current node is 20 in the same area.
  w.node(12, 9600, NodeFlag::AreaCoordinator);
  w.node(20);
  w.node(30, 9600, NodeFlag::AreaCoordinator);  // a second holder is cleared too
  w.net().editNode = w.find(20);
  run("^q");  // this system is node 1: neither holder nor network coordinator
  EXPECT_FALSE(w.find(20)->hasFlag(NodeFlag::AreaCoordinator));
  EXPECT_EQ(w.find(12)->state, 0);
  w.state.networks[0].setNodeNumber(12);
  run("^q");
  EXPECT_TRUE(w.find(20)->hasFlag(NodeFlag::AreaCoordinator));
  EXPECT_FALSE(w.find(12)->hasFlag(NodeFlag::AreaCoordinator));
  EXPECT_FALSE(w.find(30)->hasFlag(NodeFlag::AreaCoordinator));
  EXPECT_EQ(w.find(12)->state, NodeState::Changed);
  EXPECT_EQ(w.find(30)->state, NodeState::Changed);
  EXPECT_EQ(w.find(20)->state, NodeState::Changed);
  // Ctrl-G needs IsCoordinator; with it the network coordinator role moves.
  run("\x07q");
  EXPECT_FALSE(w.find(20)->hasFlag(NodeFlag::NetworkCoordinator));
  w.net().status |= NetStatus::IsCoordinator;
  run("\x07q");
  EXPECT_TRUE(w.find(20)->hasFlag(NodeFlag::NetworkCoordinator));
  // Del (and Backspace, which the console delivers for it) marks data and connections.
  w.find(20)->state = 0;
  run("\x7fq");
  EXPECT_EQ(w.find(20)->state, NodeState::Changed | NodeState::ConnectionsChanged);
  w.find(20)->state = 0;
  run("\bq");
  EXPECT_EQ(w.find(20)->state, NodeState::Changed | NodeState::ConnectionsChanged);
}

TEST_F(NodeEditorTest, CopyCarriesTheCalloutSettingsAndDeleteFlipsTheCalloutMark) {
  w.node(1);  // own node
  w.node(5);
  w.connectBoth(1, 5, 1.0f);
  CalloutRecord* entry = findRecord(w.net().callouts, 5);
  ASSERT_NE(entry, nullptr);
  entry->macro = 3;
  entry->everyDays = 2;
  entry->windowOpen = 1;
  std::strcpy(entry->password, "SECRET");
  w.net().editNode = w.find(5);
  std::string out = run("m6\ryq");
  EXPECT_NE(out.find("Delete node 5? "), std::string::npos);
  EXPECT_EQ(current(), 6);
  EXPECT_TRUE(w.find(5)->isDeleted());
  EXPECT_EQ(entry->edited & CalloutEdited::Deleted, CalloutEdited::Deleted);
  CalloutRecord* copied = findRecord(w.net().callouts, 6);
  ASSERT_NE(copied, nullptr);  // made by the copy's connection to the own node
  EXPECT_EQ(copied->macro, 3);
  EXPECT_EQ(copied->everyDays, 2);
  EXPECT_EQ(copied->windowOpen, 1);
  EXPECT_STREQ(copied->password, "SECRET");
  EXPECT_EQ(connectionCost(w.state, 0, 1, 6), 100);
  EXPECT_EQ(connectionCost(w.state, 0, 6, 1), 100);
  EXPECT_EQ(w.find(6)->state & (NodeState::Added | NodeState::Changed),
            NodeState::Added | NodeState::Changed);
}

TEST_F(NodeEditorTest, RemovingTheFirstEntryThenNextShowsTheNewFirst) {
  for (uint16_t n : {3, 4, 5}) w.node(n);
  for (uint16_t n : {3, 4, 5}) ASSERT_EQ(selectionAdd(w.state, 0, n), SelectionInserted);
  selectionRemove(w.state, 0, 3);  // cursor 0 goes past the end
  run("]q");
  EXPECT_EQ(current(), 4);
}

// The condition editor.
class ConditionTest : public NodeEditorTest {
 protected:
  ConditionTest() {
    // area code, exchange, name, flags
    add(10, 206, 250, "Harbor One", 0);
    add(11, 206, 300, "harbor two", NodeFlag::V32);
    add(12, 206, 399, "Inland", 0);
    add(13, 206, 400, "HARBOR three", 0);
    add(14, 503, 350, "Valley", NodeFlag::FAX);
    w.find(14)->state |= NodeState::Deleted;
    w.connectBoth(10, 11, 1.0f);
    w.connectBoth(11, 12, 1.0f);
    w.net().editNode = w.find(12);
  }
  void add(uint16_t n, uint16_t area, uint16_t exchange, const char* name, uint16_t flags) {
    NodeRecord& node = w.node(n, 9600, flags);
    node.phone[0] = area;
    node.phone[1] = exchange;
    std::memset(node.name, 0, sizeof node.name);
    std::strcpy(node.name, name);
  }
};

TEST_F(ConditionTest, AnEmptyConditionSelectsEveryNodeAndTheFirstBecomesCurrent) {
  std::string out = run("fqq");
  EXPECT_EQ(selected(), (std::vector<uint16_t>{10, 11, 12, 13, 14}));
  EXPECT_EQ(current(), 10);
  EXPECT_FALSE(w.net().has(NetStatus::ConditionMode));
  EXPECT_NE(out.find("Network Editor: F\n\f\rSystem:  \nAlias :  \nPhone :  000 000-000 \n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Status:  Normal\nFirst@:  0\nPath @:  0\nHops  :  0\nFlow>=:  0\n"
                     "Cost>=:  0.00\n\nCondition Editor: "),
            std::string::npos);
}

TEST_F(ConditionTest, CriteriaCombine) {
  struct Case {
    const char* keys;
    std::vector<uint16_t> nodes;
  };
  const Case cases[] = {
      {"nharbor\r", {10, 11, 13}},            // any case
      {"p206\r300\r399\r", {11, 12}},         // area 206, exchange 300-399
      {"p\r300\r\r", {11, 12, 13, 14}},       // low end alone
      {"p150\r150\r\r", {}},                  // 150 is kept as area code, not as low end
      {"!x", {11, 14}},                       // V.32 or FAX
      {"nharbor\r!", {11}},                   // name and flag
      {"b9600\r", {10, 11, 12, 13, 14}},      // rate equal
      {"b2400\r", {}},
      {"w5\r", {}},
      {"g2\r", {}},                           // no question in this mode, nobody in region 2
      {"z0\r", {10, 11, 12, 13, 14}},         // 0 is out of range: no criterion
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // Every visit to the editor starts from an empty condition.
    run(std::string("f") + c.keys + "qq");
    EXPECT_EQ(selected(), c.nodes);
  }
  std::string out = run("fp150\r150\r\rqq");
  EXPECT_NE(out.find("Area Code? 150\n\aLow End of Range? 150\n\aHigh End of Range? \n"),
            std::string::npos);
}

TEST_F(ConditionTest, RoutingCriteriaComputeStaleRoutesFromTheNodeCurrentBefore) {
  w.net().routeRoot = 0;
  std::string out = run("f@11\rqq");  // routes from 12: 10 and 11 have first hop 11
  EXPECT_NE(out.find("Analyzing TESTNET connections."), std::string::npos);
  EXPECT_EQ(w.net().routeRoot, 12);
  EXPECT_EQ(selected(), (std::vector<uint16_t>{10, 11}));
  out = run("fh2\rqq");  // routes current: not computed again
  EXPECT_EQ(out.find("Analyzing"), std::string::npos);
  EXPECT_EQ(selected(), (std::vector<uint16_t>{10}));
  run("fh99999\rqq");  // beyond 16 bits: the unreachable nodes
  EXPECT_EQ(selected(), (std::vector<uint16_t>{13, 14}));
  // Route costs from 12: 11 costs 0.01, 10 costs 0.02.
  ASSERT_EQ(w.find(10)->cost, 2);
  run("fc0.01\rqq");
  EXPECT_EQ(selected(), (std::vector<uint16_t>{10, 11}));
  run("fc0.02\rqq");
  EXPECT_EQ(selected(), (std::vector<uint16_t>{10}));
  run("fc-1\rqq");  // negative: no criterion
  EXPECT_EQ(selected().size(), 5u);
  run("fl11\rqq");  // reached through 11
  EXPECT_EQ(selected(), (std::vector<uint16_t>{10}));
  run("ff1\rqq");  // flow at least 1: 11 carries 10's route (the root's flow is 0xFFFF)
  EXPECT_EQ(selected(), (std::vector<uint16_t>{11, 12}));
  run("ff99\rqq");  // above the node count: refused, no criterion
  EXPECT_EQ(selected().size(), 5u);
}

TEST_F(ConditionTest, KeysOfTheNetworkEditorDoNothingInTheConditionEditor) {
  w.net().routeRoot = 12;
  std::string out = run("fadeim5\ror5\r+-][\x1b^%\x07\x7f" "qq");
  EXPECT_EQ(current(), 10);  // the empty condition was applied
  EXPECT_EQ(w.net().routeRoot, 12);
  EXPECT_EQ(out.find("Node #? "), std::string::npos);
  EXPECT_EQ(out.find("New Node # ? "), std::string::npos);
  EXPECT_EQ(out.find("Delete"), std::string::npos);
  EXPECT_FALSE(w.net().has(NetStatus::Modified));
  for (NodeRecord& node : w.net().nodes) EXPECT_EQ(node.state & NodeState::Changed, 0);
}

TEST_F(ConditionTest, TheConditionStaysForTheStayAndFThenQAppliesItAgain) {
  run("fnharbor\rq" "e12\r" "fq" "q");
  EXPECT_EQ(selected(), (std::vector<uint16_t>{10, 11, 13}));
  EXPECT_EQ(current(), 10);
  // The selection replaces a subscriber list and clears its number.
  w.net().selectionSub = 44;
  run("fqq");
  EXPECT_EQ(w.net().selectionSub, 0);
}

TEST_F(ConditionTest, AHugeMinimumCostKeepsTheLowSixteenBitsOfItsCents) {
  // 1e9 dollars are 100,000,000,000 cents, 59392 in 16 bits: nobody's route costs that much.
  run("fc1e9\rqq");
  EXPECT_TRUE(selected().empty());
  // 1e30 and 1e38 dollars are multiples of 65536 cents: no criterion; 1e39 is not a
  // single-precision number and is ignored.
  for (const char* text : {"1e30", "1e38", "1e39", "1e300"}) {
    SCOPED_TRACE(text);
    run(std::string("fc") + text + "\rqq");
    EXPECT_EQ(selected().size(), 5u);
  }
}

TEST(ConditionMatch, NameContainsComparesLettersWithoutCase) {
  EXPECT_TRUE(nameContains("Harbor Lights", "LIGHT"));
  EXPECT_TRUE(nameContains("abc", ""));
  EXPECT_FALSE(nameContains("ab", "abc"));
  EXPECT_FALSE(nameContains("Harbor", "harbour"));
  EXPECT_TRUE(nameContains("x{y", "X{Y"));
}

}  // namespace
}  // namespace karv::editor
