/*
 * Checks the DOT text of small generated networks by searching it for node lines, edges and notes,
 * without running Graphviz. Each test builds its nodes and connections first, then has the routes
 * computed from node 1, and only then asks for the picture, since the drawing reads the computed
 * route fields. Two small helpers pick a line out of the text and a colour out of a line.
 */
#include "map/graph.h"

#include <gtest/gtest.h>

#include <string>

#include "editor/nodedb/network_tables.h"
#include "editor/routing/routes.h"
#include "tests/support/netgen.h"

namespace karv::map {
namespace {

using editor::NodeFlag;
using editor::netgen::OneNetwork;

// Clears the options of every callout entry before computing, so that they are alike in all tests.
// Node 1 must exist, and nodes or connections added after this call are not in the routes.
void route(OneNetwork& w) {
  for (editor::CalloutRecord* entry : w.net().callouts) entry->options = 0;
  editor::computeRoutes(w.state, 0, *w.find(1));
}

// The text of the line that starts with start (after the indent), "" when there is none.
std::string lineOf(const std::string& dot, const std::string& start) {
  // Edges are indented by two spaces and node lines inside clusters by four, so both are tried.
  // The newline in front ties the match to a line's start; otherwise "n2 [" could match elsewhere.
  size_t at = dot.find("\n  " + start);
  if (at == std::string::npos) at = dot.find("\n    " + start);
  if (at == std::string::npos) return "";
  size_t begin = dot.find_first_not_of(' ', at + 1);
  return dot.substr(begin, dot.find('\n', begin) - begin);
}

std::string colourOf(const std::string& line) {
  // Meant for edge lines: in a node line the text also matches inside fillcolor. The 7 characters
  // taken are the # and six hex digits.
  size_t at = line.find("color=\"");
  return at == std::string::npos ? "" : line.substr(at + 7, 7);
}

TEST(NetworkMap, RegionsCoordinatorsRouteTreeAndUnreachableNodes) {
  OneNetwork w;
  w.node(1, 9600, NodeFlag::NetworkCoordinator);
  w.node(2, 9600, NodeFlag::GroupCoordinator).region = 2;
  w.node(3).region = 2;
  w.node(4, 9600, NodeFlag::AreaCoordinator);
  w.node(5).region = 2;  // no connection reaches it
  w.connectBoth(1, 2, 0.10f);
  w.connectBoth(2, 3, 0.10f);
  w.connectBoth(1, 4, 0.10f);
  w.connect(5, 1, 0.10f);  // 5 calls out, nobody calls 5
  route(w);
  std::string dot = networkDot(w.state, 0, {});

  // Searching backwards from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(dot.rfind("digraph \"TESTNET\" {\n", 0), 0u);
  EXPECT_NE(dot.find("TESTNET: routes from @1 Node 1 BBS\\n5 nodes, 4 reachable, 1 without a "
                     "route"),
            std::string::npos)
      << dot;
  // Region clusters hold their reachable nodes; the unreachable one stands apart.
  size_t region0 = dot.find("subgraph cluster_region_0 {");
  size_t region2 = dot.find("subgraph cluster_region_2 {");
  size_t apart = dot.find("subgraph cluster_unreachable {");
  ASSERT_NE(region0, std::string::npos);
  ASSERT_NE(region2, std::string::npos);
  ASSERT_NE(apart, std::string::npos);
  // Clusters are written in ascending region order with the unreachable one last, so comparing
  // positions is enough to show which cluster holds a node.
  EXPECT_TRUE(region0 < dot.find("n1 [") && dot.find("n4 [") < region2);
  EXPECT_TRUE(region2 < dot.find("n2 [") && dot.find("n3 [") < apart);
  EXPECT_GT(dot.find("n5 ["), apart);
  EXPECT_NE(lineOf(dot, "n5 [").find("no route"), std::string::npos);
  // Coordinators and the own node are marked.
  EXPECT_NE(lineOf(dot, "n1 [").find("network coordinator\\nthis system"), std::string::npos);
  EXPECT_NE(lineOf(dot, "n2 [").find("group coordinator"), std::string::npos);
  EXPECT_NE(lineOf(dot, "n4 [").find("area coordinator"), std::string::npos);
  EXPECT_NE(lineOf(dot, "n2 [").find("first hop"), std::string::npos);
  EXPECT_EQ(lineOf(dot, "n3 [").find("first hop"), std::string::npos);
  EXPECT_NE(lineOf(dot, "n3 [").find("2 hops, $0.02"), std::string::npos) << lineOf(dot, "n3 [");
  // The route tree: 3 hangs below 2, in 2's colour; 4 has a first hop of its own. An edge's
  // label counts the nodes reached through it.
  std::string to2 = lineOf(dot, "n1 -> n2 ");
  std::string to3 = lineOf(dot, "n2 -> n3 ");
  std::string to4 = lineOf(dot, "n1 -> n4 ");
  ASSERT_NE(to2, "");
  ASSERT_NE(to3, "");
  ASSERT_NE(to4, "");
  EXPECT_EQ(colourOf(to2), colourOf(to3));
  EXPECT_NE(colourOf(to2), colourOf(to4));
  // The edge to 2 carries 2 itself and 3 behind it, hence 2; the edge to 3 carries only 3.
  EXPECT_NE(to2.find("label=\"2\""), std::string::npos) << to2;
  EXPECT_NE(to3.find("label=\"1\""), std::string::npos) << to3;
  EXPECT_EQ(dot.find("-> n5"), std::string::npos);
  EXPECT_EQ(dot.find("more ["), std::string::npos);
  EXPECT_EQ(dot.substr(dot.size() - 2), "}\n");
}

TEST(NetworkMap, TheCapKeepsTheBusiestNodesWithTheirRoutes) {
  // A chain 1-2-3-4-5-6 and a spur 1-7: the busiest nodes are 2, 3, 4, ... in that order.
  OneNetwork w;
  for (uint16_t n = 1; n <= 7; ++n) w.node(n);
  for (uint16_t n = 1; n < 6; ++n) w.connectBoth(n, static_cast<uint16_t>(n + 1), 0.10f);
  w.connectBoth(1, 7, 0.10f);
  route(w);
  // Routes passing through 2, 3 and 4 number 4, 3 and 2, so a cap of 4 is filled by the own node
  // and these three. Nodes 5, 6 and 7 are left over, which is the 3 in the note.
  std::string dot = networkDot(w.state, 0, {4});
  for (const char* shown : {"n1 [", "n2 [", "n3 [", "n4 ["}) {
    EXPECT_NE(dot.find(shown), std::string::npos) << shown;
  }
  // The edges are searched for as well, because an edge alone would bring a hidden node back into
  // the drawing.
  for (const char* hidden : {"n5 [", "n6 [", "n7 [", "-> n5", "-> n7"}) {
    EXPECT_EQ(dot.find(hidden), std::string::npos) << hidden;
  }
  EXPECT_NE(dot.find("label=\"3 more nodes not shown\""), std::string::npos);
  EXPECT_NE(dot.find("; the 4 busiest shown"), std::string::npos);
  // No cap draws everything.
  std::string all = networkDot(w.state, 0, {0});
  EXPECT_NE(all.find("n4 -> n5 "), std::string::npos);
  EXPECT_NE(all.find("n1 -> n7 "), std::string::npos);
  EXPECT_EQ(all.find("more ["), std::string::npos);
}

TEST(NetworkMap, AnyBytesInANameGiveAValidLabel) {
  OneNetwork w;
  editor::NodeRecord& odd = w.node(1);
  const char name[] = "A \"quoted\" \\ name\x1b[2J\xb0\x7f";
  // The range of the array includes its closing zero byte, so the copied name is terminated.
  std::copy(std::begin(name), std::end(name), odd.name);
  w.node(2);
  w.connectBoth(1, 2, 0.10f);
  route(w);
  std::string dot = networkDot(w.state, 0, {});
  // The escape byte, 0xb0 and 0x7f each become one question mark, while the printable "[2J" stays.
  EXPECT_NE(dot.find("@1\\nA \\\"quoted\\\" \\\\ name?[2J??"), std::string::npos) << dot;
  // Newlines between statements are the only control bytes allowed in the whole text.
  for (char c : dot) {
    unsigned char u = static_cast<unsigned char>(c);
    EXPECT_TRUE(c == '\n' || (u >= 0x20 && u < 0x7f)) << static_cast<int>(u);
  }
}

}  // namespace
}  // namespace karv::map
