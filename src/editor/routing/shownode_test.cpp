#include "editor/routing/shownode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "editor/routing/routes.h"
#include "platform/file.h"
#include "tests/fixture/tempdir.h"
#include "tests/support/netgen.h"

namespace karv::editor {
namespace {

using netgen::OneNetwork;

const char kTableHead[] =
    "\nNode #   Cost  From Speed Flow Phone Number System Name\n"
    "------   ----  ---- ----- ---- ------------ -----------\n";

// Root 1 - 2 - 3 - 4 at 1.00, 0.50 and 0.25 (the last one way), 3 to the deleted node 9, and a
// withdrawn connection from 3 to 1 (never listed).
class ShowNodeTest : public ::testing::Test {
 protected:
  ShowNodeTest() {
    for (uint16_t n : {1, 2, 3, 4, 9}) w.node(n);
    w.find(9)->state |= NodeState::Deleted;
    // connectBoth sets a cost in both directions, connect only from the first node to the second.
    // So node 4 has no connection back to 3.
    w.connectBoth(1, 2, 1.00f);
    w.connectBoth(2, 3, 0.50f);
    w.connect(3, 4, 0.25f);
    w.connect(3, 1, -1.00f);
    w.connect(3, 9, 0.30f);
    for (CalloutRecord* entry : w.net().callouts) entry->options = 0;
    // Must follow the connections and the deletion: nodes or links added later have no part in the
    // stored routes.
    computeRoutes(w.state, 0, *w.find(1));
    w.console.clearOutput();
  }
  // The number must belong to an existing node, since the result of find is dereferenced.
  std::string show(uint16_t number, std::string_view note = "") {
    return nodeDisplay(w.state, 0, *w.find(number), note);
  }

  OneNetwork w;
};

TEST_F(ShowNodeTest, NodeWithARouteAndItsConnections) {
  // Node 3 is two hops out by way of 2, and its flow of 1 counts node 4, whose route passes it.
  // Three of its four connections are listed: 4 shows -1.00 for the missing way back, the deleted
  // 9 shows as unknown, and the withdrawn one to 1 is skipped.
  EXPECT_EQ(show(3, "New York"),
            std::string("\rSystem:  Node 3 BBS  @3.TESTNET\n"
                        "Phone :  100-555-0003  (New York)\n"
                        "Rate  :  9600\n"
                        "Modem :  Standard\n"
                        "AC N #:  @1\n"
                        "Cost  :  0.02  1\n"
                        "Hops  :  2 (0)\n"
                        "\nPath  :  3-2-1-\b \n") +
                kTableHead +
                "@2    :  0.50  0.50  2400    2 100-555-0002 Node 2 BBS\n"
                "@4    :  0.25 -1.00  2400    0 100-555-0004 Node 4 BBS\n"
                "@9    :  0.30  ?.??  ???? ???? ?\?\?-?\?\?-???? <<<Unknown System>>>\n\a");
}

TEST_F(ShowNodeTest, RootShowsTheAverageHopsAndIsFlowMinusOneForItsNeighbours) {
  // Nodes 2, 3 and 4 are one, two and three hops away, so the average is (1 + 2 + 3) / 3 = 2.00.
  // The flow of 2 beside node 2 stands for nodes 3 and 4.
  EXPECT_EQ(show(1), std::string("\rSystem:  Node 1 BBS  @1.TESTNET\n"
                                 "Phone :  100-555-0001\n"
                                 "Rate  :  9600\n"
                                 "Modem :  Standard\n"
                                 "AC N #:  @1\n"
                                 "Hops  :  2.00\n") +
                         kTableHead + "@2    :  1.00  1.00  2400    2 100-555-0002 Node 2 BBS\n");
  EXPECT_NE(show(2).find("@1    :  1.00  1.00  2400   -1 100-555-0001 Node 1 BBS\n"),
            std::string::npos);
}

TEST_F(ShowNodeTest, NoCostAccountingShowsTheFlowAlone) {
  // Set after the routes were computed, so it changes the display alone: the cost goes, while the
  // flow, hops and path of node 2 stay.
  w.state.settings.options |= NoCostAccounting;
  EXPECT_NE(show(2).find("AC N #:  @1\nFlow  :  2\nHops  :  1 (0)\n\nPath  :  2-1-\b \n"),
            std::string::npos);
}

TEST_F(ShowNodeTest, FlagsRegistrationCoordinatorsAndStatus) {
  // Added after the routes were computed and connected to nothing, so the block has no cost, hops
  // or path lines.
  NodeRecord& n = w.node(20, 14400);
  n.flags = NodeFlag::Network_Server | NodeFlag::BBS_Front_End | NodeFlag::Modem_Network_Service |
            NodeFlag::Terminal_Node | NodeFlag::V32bis;
  n.state |= NodeState::Deleted;
  n.region = 7;
  // The registration number is signed, and a negative one is shown with its sign.
  n.registration = -42;
  std::strcpy(n.alias, "TWENTY");
  // Shares region 7 but is no coordinator, so the region line has to pass it over and name 17.
  w.node(15).region = 7;
  w.node(17).region = 7;
  w.find(17)->flags |= NodeFlag::GroupCoordinator;
  w.find(4)->flags |= NodeFlag::Network_Server;
  // A deleted node stops after the routing lines: no connection table.
  EXPECT_EQ(show(20),
            "\rSystem:  Node 20 BBS  @20.TESTNET\n"
            "Alias :  TWENTY\n"
            "Phone :  100-555-0020\n"
            "Rate  :  14400\n"
            "Modem :  V.32bis \n"
            "Flags :  Network_Server BBS_Front_End Modem_Network_Service \n"
            "KARV #:  -42\n"
            "Region:  7 (@17)\n"
            "AC N #:  @1\n"
            "Server:  @4\n"
            "Status:  Deleted Terminal_Node \n");
  // With the coordinator's flag gone, the region is shown without an address.
  w.find(17)->flags = 0;
  EXPECT_NE(show(20).find("Region:  7\nAC N #"), std::string::npos);
}

TEST(ModemText, TypeBitsAndWords) {
  struct Case {
    uint16_t flags, flags2;
    const char* text;
  };
  // Most flags are given as plain numbers, so the table also pins down the bit values: 0x0004 is
  // USR_HST, 0x0008 Hayes_Series_V and 0x0020 V.32. Thus 0x0024 is the pair shown as USR_DS, while
  // 0x000C joins two types that have no common name.
  const Case cases[] = {
      {0x0024, NodeFlag2::ISDN, "USR_DS ISDN "},
      {0x000C, 0, "<Unknown>"},
      {0x0000, 0, "Standard"},
      {0x002C, 0, "<Unknown>"},
      {0x0008, 0, "Hayes_Series_V "},
      {0x0020, 0, "V.32 "},
      {0x0028 | 0x8000 | 0x1000, 0, "Hayes_Ultra V.34 FAX "},
      {0x0004 | 0x4000 | 0x0040 | 0x0002 | 0x0400, 0,
       "USR_HST V.FC V.32bis Telebit_PEP Compucom_CSP "},
      {0x0000, NodeFlag2::ISDN, "ISDN "},
      {NodeFlag::Network_Server | NodeFlag::Terminal_Node, 0, "Standard"},
  };
  for (const Case& c : cases) EXPECT_EQ(modemText(c.flags, c.flags2), c.text) << c.flags;
}

TEST(ShowNode, AverageOfOneOneAndTwoHopsShowsAs133) {
  OneNetwork w(1);
  for (uint16_t n = 1; n <= 4; ++n) w.node(n);
  w.connect(1, 2, 1.00f);
  w.connect(1, 3, 1.00f);
  w.connect(3, 4, 1.00f);
  for (CalloutRecord* entry : w.net().callouts) entry->options = 0;
  computeRoutes(w.state, 0, *w.find(1));
  EXPECT_NE(nodeDisplay(w.state, 0, *w.find(1), "").find("\nHops  :  1.33\n"), std::string::npos);
}

TEST(ShowNode, ConditionModeShowsTheThresholds) {
  OneNetwork w(1);
  // A coordinator of the condition's region is not looked up for a condition.
  NodeRecord& coordinator = w.node(1, 9600, NodeFlag::GroupCoordinator);
  coordinator.region = 9;
  w.net().status |= NetStatus::ConditionMode;
  NodeRecord condition;
  condition.phone[0] = 100;
  condition.phone[1] = 200;
  condition.phone[2] = 300;
  condition.firstHop = 5;
  condition.via = 6;
  condition.hops = 2;
  condition.flow = 3;
  condition.cost = 150;
  condition.region = 9;
  const std::string head =
      "\rSystem:  \n"
      "Alias :  \n"
      "Phone :  100 200-300 \n"
      "Rate  :  0\n"
      "Modem :  Standard\n"
      "Region:  9\n"
      "AC N #:  @1\n"
      "Status:  Normal\n"
      "First@:  5\n"
      "Path @:  6\n"
      "Hops  :  2\n"
      "Flow>=:  3\n";
  EXPECT_EQ(nodeDisplay(w.state, 0, condition, ""), head + "Cost>=:  1.50\n");
  w.state.settings.options |= NoCostAccounting;
  EXPECT_EQ(nodeDisplay(w.state, 0, condition, ""), head);
}

TEST(ShowNode, NodeNumberZeroIsNamedByItsAlias) {
  OneNetwork w(1);
  NodeRecord node;
  std::strcpy(node.name, "Somewhere");
  std::strcpy(node.alias, "ELSEWHER");
  EXPECT_TRUE(
      nodeDisplay(w.state, 0, node, "")
          .starts_with(
              "\rSystem:  Somewhere  @ELSEWHER.TESTNET\nPhone :  000-000-0000\nRate  :  0\n"));
}

TEST(ShowNode, ToTheScreenOrToAFile) {
  OneNetwork w(1);
  w.node(1);
  const std::string block = nodeDisplay(w.state, 0, *w.find(1), "");
  showNode(w.state, 0, w.find(1), true, w.console, "");
  EXPECT_EQ(w.console.output(), "\f" + block);
  w.console.clearOutput();
  showNode(w.state, 0, nullptr, true, w.console, "");
  EXPECT_EQ(w.console.output(), "");

  karv::testing::TempDir dir;
  platform::File file;
  ASSERT_TRUE(file.open("REPLY.TXT", platform::Mode::Write));
  EXPECT_TRUE(showNode(w.state, 0, w.find(1), true, file, ""));
  file.close();
  EXPECT_EQ(dir.read("REPLY.TXT"), block);
  EXPECT_EQ(w.console.output(), "\f");
}

TEST(ShowNode, PathOfARouteLoopEndsAtTheNodeCount) {
  OneNetwork w(1);
  for (uint16_t n = 1; n <= 3; ++n) w.node(n);
  w.find(2)->via = 3;
  w.find(3)->via = 2;
  const std::string text = nodeDisplay(w.state, 0, *w.find(2), "");
  EXPECT_NE(text.find("\nPath  :  2-3-2-3-\b \n"), std::string::npos) << text;
}

}  // namespace
}  // namespace karv::editor
