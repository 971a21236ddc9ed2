// The node editor ("E") of the built MERIDOX driven with keys from a pipe in small BBS trees:
// flag keys, field prompts and their bounds, connections, delete and restore, copies within
// and across networks, coordinator roles, the condition editor with the selection and its
// listing, user access, and the files "S" saves afterwards.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "tests/fixture/world.h"

namespace karv::testing {
namespace {

// Network ALPHA of the tree: the own node 100 (206-555-0100), 200 (206-555-0200, V.32), 300
// (503-555-0300) and 400 (206-555-0450, ISDN, region 7 coordinator), with connections
// 100-200 both ways and 300 -> 200 one way.
constexpr const char* kNodes =
    "@100     *206-555-0100 #14400  $              \"Own System\"\n"
    "@200     *206-555-0200 #9600   !              \"Second System\"\n"
    "@300     *503-555-0300 #2400                  \"Third System\"\n"
    "@400   % *206-555-0450 #9600   ;              \"Fourth Harbor\"\n";
constexpr const char* kConnections =
    "@100 200=1.25\n"
    "@200 100=1.50\n"
    "@300 200=0.75\n";

std::string after(const std::string& text, const std::string& marker) {
  size_t at = text.find(marker);
  return at == std::string::npos ? std::string() : text.substr(at + marker.size());
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The line of node n in a saved node list ("" when absent).
std::string nodeLine(const std::string& list, unsigned n) {
  std::string head = "@" + std::to_string(n) + " ";
  for (size_t at = 0; at < list.size();) {
    size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(at, end - at);
    if (line.compare(0, head.size(), head) == 0) return line;
    at = end + 1;
  }
  return "";
}

class NodeEditor : public ::testing::Test {
 protected:
  NodeEditor() { fresh(); }
  // A new tree whose network 0 is ALPHA with these lists.
  void fresh(const std::string& nodes = kNodes, const std::string& connections = kConnections) {
    owned = std::make_unique<World>(World::meridox);
    owned->addNetwork("ALPHA", World::kMeridoxNode, nodes, connections);
  }

  // Runs the editor with keys (then "Q"), saves with "S" when asked, quits; returns what
  // came after the log-in.
  std::string edit(const std::string& keys, bool save = true) {
    std::string all = "e" + keys + "q" + (save ? "s" : "") + "qy";
    RunOutput r = owned->run({}, all);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return after(r.output, "\nSysop access granted\n");
  }
  std::string nodeList() const { return owned->readText("NET0/BBSLIST.NET"); }
  std::string connectList() const { return owned->readText("NET0/CONNECT.NET"); }

  std::unique_ptr<World> owned;
};

TEST_F(NodeEditor, EveryFlagKeyFlipsItsBitAndTheRightOnesMakeTheRoutesStale) {
  struct Flag {
    char key;
    char token;  // the node-list character of the bit
    bool stale;
  };
  const Flag flags[] = {
      {'\\', '\\', false}, {'|', '|', true}, {'<', '<', true}, {'>', '>', true},
      {'!', '!', true},    {'$', '$', true}, {'=', '=', false}, {'/', '/', true},
      {'~', '+', true},    {'x', '?', false}, {'t', '_', true}, {'v', '~', true},
      {'y', '-', true},    {'j', ';', true},
  };
  for (const Flag& f : flags) {
    SCOPED_TRACE(std::string(1, f.key));
    fresh();
    // Routes from node 300, the flag, then "A" again: it computes only when they went stale.
    std::string keys = std::string("e300\ra") + f.key + "a";
    std::string out = edit(keys);
    std::string upper(1, static_cast<char>(std::toupper(static_cast<unsigned char>(f.key))));
    std::string second = after(out, "Network Editor: " + upper + "\n");
    ASSERT_FALSE(second.empty()) << out;
    EXPECT_EQ(second.find("Analyzing ALPHA connections.") != std::string::npos, f.stale);
    // Role tokens stand before the phone, modem tokens after the rate.
    std::string line = nodeLine(nodeList(), 300);
    std::string part = f.token == '+' ? line.substr(0, line.find('*')) : line.substr(line.find('#'));
    EXPECT_NE(part.find(f.token), std::string::npos) << line;
  }
}

TEST_F(NodeEditor, FieldPromptsKeepTheirBoundsAndIgnoreBadInput) {
  std::string out = edit(
      "e300\r"
      "b1000\r"           // not a multiple of 300
      "b2400\r"           // stored
      "p5035550399\r"     // no dashes: ignored
      "p509-555-0123\r"   // area 509, exchange 555, line 123
      "g0\r"              // out of range
      "g9\rn"             // a new region, not created
      "g9\ry"             // created
      "nA very long system name that goes past the limit\rHRB\r"
      "w+12345x\r");
  EXPECT_NE(out.find("Baud Rate? 1000\n\aInvalid Baud Rate\f"), std::string::npos) << out;
  EXPECT_NE(out.find("Region? 9\nCreate new Region? \f"), std::string::npos);
  EXPECT_EQ(count(out, "Create new Region? "), 2u);
  EXPECT_NE(out.find("Node Alias (9 Bytes)? HRB\n"), std::string::npos);
  // The last screen of node 300 before "Q".
  std::string last = out.substr(out.rfind("\f\rSystem:"));
  EXPECT_EQ(last.substr(0, last.find("\nNetwork Editor: Q")),
            "\f\rSystem:  A very long system name that goes past   @300.ALPHA\n"
            "Alias :  HRB\n"
            "Phone :  509-555-0123\n"
            "Rate  :  2400\n"
            "Modem :  Standard\n"
            "KARV #:  12345\n"
            "Region:  9\n"
            "AC N #:  @300\n"
            "\nNode #   Cost  From Speed Flow Phone Number System Name\n"
            "------   ----  ---- ----- ---- ------------ -----------\n"
            "@200  :  0.75 -1.00  2400    0 206-555-0200 Second System\n");
  EXPECT_EQ(nodeLine(nodeList(), 300),
            "@300     *509-555-0123 #2400   'HRB' [12345] :9 \"A very long system name that goes "
            "past \"");
}

TEST_F(NodeEditor, ConnectAndRemoveWithAndWithoutTheConnectionBack) {
  // 300 -> 400 at 1.10 and back at 0.90; 400 -> 100 at 2 and a withdrawal back (-1).
  edit("e300\rc400\r1.10\r.9\re400\rc100\r2\r-1\r");
  EXPECT_EQ(connectList(),
            "\n@100      200=1.25\n\n@200      100=1.50\n\n@300      200=0.75   400=1.10\n"
            "\n@400      100=2.00   300=0.90\n");
  // 300 has a connection back from 200? No: "R" asks nothing and withdraws 300 -> 200 only.
  // 100 -> 200 has one back: the question, answered Y, withdraws both.
  std::string out = edit("e300\rr200\re100\rr200\ry");
  EXPECT_EQ(count(out, "Delete reverse connection? "), 1u);
  EXPECT_NE(out.find("Node # ? 200\nDelete reverse connection? \f"), std::string::npos);
  EXPECT_EQ(connectList(), "\n@300      400=1.10\n\n@400      100=2.00   300=0.90\n");
}

TEST_F(NodeEditor, ANetworkNotOfTypeZeroConnectsAtNoCostWithoutAsking) {
  owned->addNetwork("ALPHA", World::kMeridoxNode, kNodes, kConnections);
  // Make ALPHA a type-1 network in NETWORKS.DAT (byte 0 of its record is the type).
  std::string networks = owned->read("DATA/NETWORKS.DAT");
  networks[0] = 1;
  networks.resize(100);
  owned->write("DATA/NETWORKS.DAT", networks);
  std::string out = edit("e300\rc400\r");
  EXPECT_NE(out.find("Connect to? 400\n\f"), std::string::npos) << out;
  EXPECT_EQ(out.find("Cost from"), std::string::npos);
  EXPECT_NE(connectList().find("@300      200=0.75   400=0.00\n\n@400      300=0.00\n"),
            std::string::npos)
      << connectList();
}

TEST_F(NodeEditor, DeleteTwiceRestores) {
  std::string out = edit("e300\rdydn");
  EXPECT_NE(out.find("Delete node 300? \f"), std::string::npos);
  EXPECT_NE(out.find("Status:  Deleted \n"), std::string::npos);
  // Answered N: nothing changes; the prompt is still the restore form.
  EXPECT_NE(out.find("Network Editor: D\nRestore node 300? "), std::string::npos);
  EXPECT_NE(nodeLine(nodeList(), 300).find(". *503"), std::string::npos) << nodeList();
  edit("e300\rdy");
  EXPECT_EQ(nodeLine(nodeList(), 300).find(". *503"), std::string::npos);
}

TEST_F(NodeEditor, CopyWithinTheNetworkBringsItsConnectionsAndTheOnesToIt) {
  std::string out = edit("e200\rm250\rn");
  EXPECT_NE(out.find("New Node # ? 250\nDelete node 200? \f\rSystem:  Second System  @250.ALPHA"),
            std::string::npos)
      << out;
  EXPECT_EQ(nodeLine(nodeList(), 250), "@250     *206-555-0200 #9600   !              \"Second System\"");
  EXPECT_EQ(connectList(),
            "\n@100      200=1.25   250=1.25\n\n@200      100=1.50\n\n@250      100=1.50\n"
            "\n@300      200=0.75   250=0.75\n");
  // A number that exists: refused, nothing changes.
  out = edit("e200\rm300\r");
  EXPECT_NE(out.find("\aNode @300.ALPHA already exists.\n"), std::string::npos);
}

TEST_F(NodeEditor, CopyIntoAnotherNetworkTakesTheNodeButNotItsConnections) {
  owned->addNetwork("BRAVO");
  std::string out = edit("e300\rm333\r1\ry", false);
  EXPECT_NE(out.find("New Node # ? 333\nSelect Network (0-1,<CR>=ALPHA): 1\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Reading file:  NET1\\BBSLIST.NET"), std::string::npos);
  // The question is for the node copied, which stays current (333 is no node of ALPHA).
  EXPECT_NE(out.find("Delete node 300? \f\rSystem:  Third System  @300.ALPHA"), std::string::npos);
  // Save both networks: BRAVO gains 333, ALPHA has 300 deleted.
  RunOutput r = owned->run({}, "ee300\rm333\r1\ryq" "s+sqy");
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(nodeLine(owned->readText("NET1/BBSLIST.NET"), 333),
            "@333     *503-555-0300 #2400                  \"Third System\"");
  EXPECT_NE(nodeLine(nodeList(), 300).find(". *503"), std::string::npos);
  EXPECT_EQ(owned->readText("NET1/CONNECT.NET").find("333"), std::string::npos);
}

TEST_F(NodeEditor, OnlyTheHolderOrTheNetworkCoordinatorHandsOnARole) {
  // Node 400 holds region 0's GroupCoordinator; this system (100) is the network coordinator
  // of ALPHA (the lowest node, no "&"): "%" on 300 moves the role.
  std::string out = edit("e300\r%");
  EXPECT_EQ(nodeLine(nodeList(), 400).find('%'), std::string::npos) << nodeList();
  EXPECT_NE(nodeLine(nodeList(), 300).find('%'), std::string::npos);
  // With 200 as network coordinator this system is neither the holder nor the coordinator.
  std::string nodes = kNodes;
  nodes.replace(nodes.find("@200   "), 7, "@200  &");
  fresh(nodes);
  edit("e300\r%\x07");
  EXPECT_NE(nodeLine(nodeList(), 400).find('%'), std::string::npos) << nodeList();
  EXPECT_EQ(nodeLine(nodeList(), 300).find('%'), std::string::npos);
  EXPECT_EQ(nodeLine(nodeList(), 300).find('&'), std::string::npos);
}

TEST_F(NodeEditor, ConditionEditorSelectsAndTheListingAndWalkShowTheSelection) {
  // Area 206 with V.32 or ISDN: 200 and 400; the walk goes 200 -> 400 -> 200.
  std::string out = edit("fp206\r\r\r!j\tq\t]][", false);
  EXPECT_NE(out.find("Condition Editor: P\nArea Code? 206\nLow End of Range? \nHigh End of "
                     "Range? \n\f\rSystem:  \nAlias :  \nPhone :  206 000-000 \n"),
            std::string::npos)
      << out;
  // Tab in the condition editor: no selection yet, so no listing; then the help section.
  EXPECT_NE(out.find("Condition Editor: \t\n\nHelp not available.\n"), std::string::npos);
  EXPECT_NE(out.find("Network Editor: \t\n\f\rNode Listing for Current Selection :\n\n"
                     " @200\t @400\t\n\n2 Nodes listed\n"),
            std::string::npos);
  std::vector<std::string> shown;
  for (const char* key : {"]", "]", "["}) {
    std::string rest = after(out, std::string("Network Editor: ") + key + "\n");
    shown.push_back(rest.substr(0, rest.find('\n')));
    out = rest;
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"\f\rSystem:  Fourth Harbor  @400.ALPHA",
                                             "\f\rSystem:  Second System  @200.ALPHA",
                                             "\f\rSystem:  Fourth Harbor  @400.ALPHA"}));
}

TEST_F(NodeEditor, AConditionNoNodeMeetsLeavesNoSelectionAndTheNodeBefore) {
  std::string out = edit("e300\rfnnowhere\rq\t", false);
  std::string rest = after(out, "Condition Editor: Q\n");
  EXPECT_EQ(rest.substr(0, rest.find('\n')), "\f\rSystem:  Third System  @300.ALPHA");
  EXPECT_NE(out.find("Network Editor: \t\n\nHelp not available.\n"), std::string::npos);
  EXPECT_EQ(out.find("Nodes listed"), std::string::npos);
}

TEST_F(NodeEditor, MovingPastTheEndsWraps) {
  std::string out = edit("e400\r+--", false);
  std::vector<std::string> shown;
  for (const char* key : {"+", "-", "-"}) {
    std::string rest = after(out, std::string("Network Editor: ") + key + "\n");
    shown.push_back(rest.substr(0, rest.find('\n')));
    out = rest;
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"\f\rSystem:  Own System  @100.ALPHA",
                                             "\f\rSystem:  Fourth Harbor  @400.ALPHA",
                                             "\f\rSystem:  Third System  @300.ALPHA"}));
}

TEST_F(NodeEditor, UnderUserAccessNothingChangesAndTheChangingKeysAskNothing) {
  owned->write("CHAIN.TXT",
             "37\r\nline 2\r\nline 3\r\nline 4\r\nline 5\r\nline 6\r\nline 7\r\nline 8\r\n"
             "line 9\r\nline 10\r\nline 11\r\n0\r\nline 13\r\n");
  const std::string refused =
      "\\|<>!$=/~XTVYJ" "BSCDGZIM#NPRW^%\x07\x7f\x08";
  RunOutput r = owned->run({}, "ee300\r" + refused + "+-e999\r\x1b" "206\rao" "fq" "qqy",
                         {{"BBS", "KARV 3"}});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::string out = after(r.output, "\nUser access granted\n");
  for (const char* prompt : {"Baud Rate? ", "Connect to? ", "Region? ", "Node Name? ",
                             "Phone #? ", "Node # ? ", "New Node # ? ", "KARV Registration #? ",
                             "Delete node", "does not exist"}) {
    EXPECT_EQ(out.find(prompt), std::string::npos) << prompt;
  }
  // Every screen of node 300 is the same, and the moves and "A" worked.
  std::string screen = out.substr(out.find("\f\rSystem:  Third System"));
  screen = screen.substr(0, screen.find("Network Editor: "));
  // (once on arrival, after each refused key, back from 400 with "-", after "E" 999)
  EXPECT_EQ(count(out, screen), 1 + refused.size() + 2);
  EXPECT_NE(out.find("Network Editor: +\n\f\rSystem:  Fourth Harbor"), std::string::npos);
  EXPECT_NE(out.find("Node #? 999\n\f\rSystem:  Third System"), std::string::npos);
  EXPECT_NE(out.find("US Area Code? 206\n\f\rSystem:  Own System"), std::string::npos);
  EXPECT_NE(out.find("Analyzing ALPHA connections."), std::string::npos);
  EXPECT_EQ(owned->list("TEMP"), std::vector<std::string>{});
  EXPECT_EQ(owned->readText("NET0/BBSLIST.NET"), kNodes);
}

TEST_F(NodeEditor, AVersionRequestQueuesOnePacketAndNoneForTheOwnNode) {
  edit("i", false);  // the own node
  EXPECT_TRUE(owned->outbound("P1.NET").empty());
  edit("e300\ri", false);
  std::vector<Packet> packets = owned->outbound("P1.NET");
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].header.main_type, 8);
  EXPECT_EQ(packets[0].header.minor_type, 12);
  EXPECT_EQ(packets[0].header.to_node, 300);
  EXPECT_EQ(packets[0].body, "");
}

}  // namespace
}  // namespace karv::testing
