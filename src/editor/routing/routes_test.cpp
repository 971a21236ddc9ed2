#include "editor/routing/routes.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tests/support/baseline.h"
#include "tests/support/netgen.h"

namespace karv::editor {
namespace {

using netgen::OneNetwork;

// The callout entries that connections from the own node create carry option R; most tests
// want the root's connections usable as first hops.
void clearCalloutOptions(OneNetwork& w) {
  for (CalloutRecord* entry : w.net().callouts) entry->options = 0;
}

void route(OneNetwork& w, uint16_t root) {
  computeRoutes(w.state, 0, *w.find(root));
}

struct Fields {
  uint16_t hops, cost, via, firstHop, flow;
  uint8_t serverHops;
};

void expectFields(OneNetwork& w, uint16_t number, Fields f) {
  const NodeRecord* n = w.find(number);
  SCOPED_TRACE(::testing::Message() << "node " << number);
  EXPECT_EQ(n->hops, f.hops);
  EXPECT_EQ(n->cost, f.cost);
  EXPECT_EQ(n->via, f.via);
  EXPECT_EQ(n->firstHop, f.firstHop);
  EXPECT_EQ(n->flow, f.flow);
  EXPECT_EQ(n->serverHops, f.serverHops);
}

TEST(ComputeRoutes, DirectRouteKeptAgainstACheaperLookingDetour) {
  // Rates 9600 without modem flags: link speed 2400 everywhere.
  OneNetwork w(1);
  w.node(1);
  w.node(2);
  w.node(3);
  w.connect(1, 2, 1.00f);
  w.connect(1, 3, 0.10f);
  w.connect(3, 2, 0.10f);
  clearCalloutOptions(w);
  w.console.clearOutput();
  route(w, 1);
  // 2: trunc(100 x 170.66667 / 2400 / 100 + 0.999998) = 1; the detour offers about 100.71
  // against 100, so 2 keeps its direct route.
  expectFields(w, 2, {1, 1, 1, 2, 0, 0});
  expectFields(w, 3, {1, 1, 1, 3, 0, 0});
  expectFields(w, 1, {100, 0, 0, 1, 0xFFFF, 0});
  EXPECT_EQ(w.net().routeRoot, 1);
  EXPECT_EQ(w.console.output(),
            "Analyzing TESTNET connections.\nSorting\rAnalyzing pass 0\rAnalyzing pass 1\r"
            "Calculating Traffic Flow\r");
}

// The offer is rounded to single precision before the cost is taken from it: 225.00 at 300
// bits per second offers 12800.00025, kept as 12800, so the cost is 128 (not 129). The
// reference must agree, since it is what the random networks are checked against.
TEST(ComputeRoutes, OfferIsKeptInSinglePrecisionBeforeTheCostIsTaken) {
  struct Case {
    float dollars;
    uint16_t cost;
  };
  for (Case c : {Case{225.00f, 128}, Case{281.25f, 160}, Case{225.01f, 129}}) {
    OneNetwork w(1);
    w.node(1, 300);
    w.node(2, 300);
    w.connect(1, 2, c.dollars);
    clearCalloutOptions(w);
    baseline::Network b = baseline::snapshot(w.state, 0, 0.0f);
    route(w, 1);
    baseline::computeRoutes(b, 1);
    SCOPED_TRACE(c.dollars);
    EXPECT_EQ(w.find(2)->cost, c.cost);
    EXPECT_EQ(baseline::find(b, 2)->cost, c.cost);
  }
}

TEST(ComputeRoutes, SecondCallForTheSameRootDoesNothing) {
  OneNetwork w(1);
  w.node(1);
  w.node(2);
  w.connect(1, 2, 1.00f);
  clearCalloutOptions(w);
  route(w, 1);
  w.find(2)->cost = 1234;
  w.console.clearOutput();
  route(w, 1);
  EXPECT_EQ(w.console.output(), "");
  EXPECT_EQ(w.find(2)->cost, 1234);
  // A change to the connections makes the routes stale again.
  w.connect(2, 1, 1.00f);
  route(w, 1);
  EXPECT_EQ(w.find(2)->cost, 1);
}

TEST(ComputeRoutes, HopCountsAloneForType1AndForNoCostAccounting) {
  for (int variant = 0; variant < 2; ++variant) {
    OneNetwork w(1, variant == 0 ? 1 : 0);
    if (variant == 1) w.state.settings.options |= NoCostAccounting;
    for (uint16_t n = 1; n <= 5; ++n) w.node(n);
    w.connect(1, 2, 5.00f);
    w.connect(2, 3, 5.00f);
    w.connect(1, 4, 0.01f);
    w.connect(4, 5, 0.01f);
    w.connect(5, 3, 0.01f);
    clearCalloutOptions(w);
    route(w, 1);
    SCOPED_TRACE(variant);
    // The expensive two-hop route wins over the cheap three-hop one; every cost is 0.
    expectFields(w, 3, {2, 0, 2, 2, 0, 0});
    expectFields(w, 5, {2, 0, 4, 4, 0, 0});
    expectFields(w, 2, {1, 0, 1, 2, 1, 0});
  }
}

TEST(ComputeRoutes, AmongEqualRoutesOfOnePassTheOneThroughMoreServersWins) {
  struct Case {
    uint16_t serverNode;
    uint16_t expectedVia;
    uint8_t expectedServerHops;
  };
  // Node 4 is first reached from 2 (expanded first); 3 replaces that route only when it is a
  // server and 2 is not.
  for (Case c : {Case{3, 3, 1}, Case{2, 2, 1}, Case{0, 2, 0}}) {
    OneNetwork w(1, 1);
    for (uint16_t n = 1; n <= 4; ++n) w.node(n);
    if (c.serverNode != 0) w.find(c.serverNode)->flags |= NodeFlag::Network_Server;
    w.connect(1, 2, 1.00f);
    w.connect(1, 3, 1.00f);
    w.connect(2, 4, 1.00f);
    w.connect(3, 4, 1.00f);
    clearCalloutOptions(w);
    route(w, 1);
    SCOPED_TRACE(c.serverNode);
    EXPECT_EQ(w.find(4)->via, c.expectedVia);
    EXPECT_EQ(w.find(4)->serverHops, c.expectedServerHops);
    EXPECT_EQ(w.find(4)->firstHop, c.expectedVia);
  }
}

TEST(ComputeRoutes, BiasWeighsExtraHopsOnlyInTheComparison) {
  // Rates 300: link speed 300. Direct 1-2 at 4.50 offers h = 256 (cost 3); the detour
  // 1-3-4-2 at 0.10 a hop offers h = 205.69 two hops longer, weighed with one bias step.
  struct Case {
    float bias;
    uint16_t via, hops, cost;
  };
  for (Case c : {Case{0.0f, 4, 3, 3}, Case{0.25f, 4, 3, 3}, Case{1.0f, 1, 1, 3}}) {
    OneNetwork w(1);
    for (uint16_t n = 1; n <= 4; ++n) w.node(n, 300);
    w.connect(1, 2, 4.50f);
    w.connect(1, 3, 0.10f);
    w.connect(3, 4, 0.10f);
    w.connect(4, 2, 0.10f);
    clearCalloutOptions(w);
    w.state.status.setConnectionBias(c.bias);
    route(w, 1);
    SCOPED_TRACE(c.bias);
    EXPECT_EQ(w.find(2)->via, c.via);
    EXPECT_EQ(w.find(2)->hops, c.hops);
    EXPECT_EQ(w.find(2)->cost, c.cost);
    EXPECT_EQ(w.find(4)->cost, 2);
  }
}

TEST(ComputeRoutes, WithABiasARouteFoundEarlierInTheSamePassStays) {
  // In pass 1, node 2 offers 5 an expensive route before 3 offers a cheap one. The cheap one
  // arrives in the same pass, where the level difference is 65535 in 16 bits: with any bias
  // it cannot win.
  for (float bias : {0.0f, 0.25f}) {
    OneNetwork w(1);
    for (uint16_t n = 1; n <= 5; ++n) w.node(n, 300);
    w.connect(1, 2, 0.10f);
    w.connect(1, 3, 0.10f);
    w.connect(2, 5, 5.00f);
    w.connect(3, 5, 0.10f);
    clearCalloutOptions(w);
    w.state.status.setConnectionBias(bias);
    route(w, 1);
    SCOPED_TRACE(bias);
    EXPECT_EQ(w.find(5)->via, bias == 0.0f ? 3 : 2);
    EXPECT_EQ(w.find(5)->cost, bias == 0.0f ? 2 : 4);
  }
}

TEST(ComputeRoutes, UnusableConnections) {
  OneNetwork w(1);
  for (uint16_t n = 1; n <= 7; ++n) w.node(n);
  w.connect(1, 2, -1.00f);  // withdrawn
  w.connect(1, 3, 1.00f);   // to a deleted node
  w.find(3)->state |= NodeState::Deleted;
  w.connect(1, 4, 1.00f);  // first hop refused by option R
  w.connect(1, 5, 1.00f);
  w.connect(5, 4, 1.00f);  // ... but 4 is reached through 5 in pass 1
  w.connect(5, 6, 1.00f);
  w.connect(6, 2, 1.00f);
  clearCalloutOptions(w);
  w.net().callouts.find(4)->options = CalloutOption::R;
  route(w, 1);
  expectFields(w, 3, {0xFFFF, 0, 0, 0, 0, 0});
  expectFields(w, 4, {2, 2, 5, 5, 0, 0});
  expectFields(w, 2, {3, 3, 6, 5, 0, 0});
  expectFields(w, 5, {1, 1, 1, 5, 3, 0});
  expectFields(w, 7, {0xFFFF, 0, 0, 0, 0, 0});
  // Without the callout entry 4 is a direct neighbour.
  w.net().callouts.find(4)->options = 0;
  w.net().routeRoot = 0;
  route(w, 1);
  expectFields(w, 4, {1, 1, 1, 4, 0, 0});
}

TEST(ComputeRoutes, TerminalNodeIsReachedButRelaysNothingExceptAsRoot) {
  OneNetwork w(1);
  for (uint16_t n = 1; n <= 3; ++n) w.node(n);
  w.find(2)->flags |= NodeFlag::Terminal_Node;
  w.connectBoth(1, 2, 1.00f);
  w.connectBoth(2, 3, 1.00f);
  clearCalloutOptions(w);
  route(w, 1);
  expectFields(w, 2, {1, 1, 1, 2, 0, 0});
  expectFields(w, 3, {0xFFFF, 0, 0, 0, 0, 0});
  // As the root it is expanded like any other.
  route(w, 2);
  expectFields(w, 1, {1, 1, 2, 1, 0, 0});
  expectFields(w, 3, {1, 1, 2, 3, 0, 0});
  expectFields(w, 2, {100, 0, 0, 2, 0xFFFF, 0});
}

TEST(TrafficFlow, ChainFlowsFirstHopsAndAverage) {
  OneNetwork w(1);
  for (uint16_t n = 1; n <= 4; ++n) w.node(n);
  w.connect(1, 2, 1.00f);
  w.connect(2, 3, 1.00f);
  w.connect(3, 4, 1.00f);
  clearCalloutOptions(w);
  route(w, 1);
  expectFields(w, 2, {1, 1, 1, 2, 2, 0});
  expectFields(w, 3, {2, 2, 2, 2, 1, 0});
  expectFields(w, 4, {3, 3, 3, 2, 0, 0});
  // trunc(100 x 6 / 3) = 200.
  expectFields(w, 1, {200, 0, 0, 1, 0xFFFF, 0});
}

TEST(TrafficFlow, OnlyTheRoot) {
  OneNetwork w(1);
  w.node(1);
  w.node(2);  // unreachable
  route(w, 1);
  expectFields(w, 1, {0, 0, 0, 1, 0xFFFF, 0});
  expectFields(w, 2, {0xFFFF, 0, 0, 0, 0, 0});
}

TEST(TrafficFlow, AverageOfOneOneAndTwoHopsIs133) {
  OneNetwork w(1);
  for (uint16_t n = 1; n <= 4; ++n) w.node(n);
  w.connect(1, 2, 1.00f);
  w.connect(1, 3, 1.00f);
  w.connect(3, 4, 1.00f);
  clearCalloutOptions(w);
  route(w, 1);
  EXPECT_EQ(w.find(1)->hops, 133);
  EXPECT_EQ(w.find(3)->flow, 1);
  EXPECT_EQ(w.find(4)->firstHop, 3);
}

// Free connections between servers can close a route into a loop: 2 is reached from the root
// (cost 1), 5 from 2 over a free connection (cost 1); in pass 2, 4 offers 2 a route within
// the same cent (cost stays 1, level 3), and then 5 ties with it through one more server and
// takes it. 2 and 5 now name each other as predecessor.
TEST(TrafficFlow, RouteLoopWalksAreBoundedByTheNodeCount) {
  OneNetwork w(1);
  for (uint16_t n = 1; n <= 5; ++n) w.node(n, 2400);
  w.find(2)->flags |= NodeFlag::Network_Server;
  w.connect(1, 2, 1.00f);
  w.connect(1, 3, 0.00f);
  w.connect(2, 5, 0.00f);
  w.connect(3, 4, 0.00f);
  w.connect(4, 2, 0.50f);
  w.connect(5, 2, 0.00f);
  clearCalloutOptions(w);
  route(w, 1);
  EXPECT_EQ(w.find(2)->via, 5);
  EXPECT_EQ(w.find(5)->via, 2);
  // Walks: from 2 five steps 5,2,5,2,5; from 5 five steps 2,5,2,5,2; from 4 over 3 to 1.
  expectFields(w, 2, {3, 1, 5, 2, 5, 1});
  expectFields(w, 5, {2, 1, 2, 5, 5, 1});
  expectFields(w, 3, {1, 0, 1, 3, 1, 0});
  expectFields(w, 4, {2, 0, 3, 3, 0, 0});
  // Hops 3 + 1 + 2 + 2 over 4 reached nodes.
  expectFields(w, 1, {200, 0, 0, 1, 0xFFFF, 0});
}

TEST(ComputeRoutes, BiasOutsideZeroToOneIsTakenAsTheNearestBound) {
  OneNetwork w(1);
  struct Case {
    float stored, used;
  };
  for (Case c : {Case{-3.0f, 0.0f}, Case{7.5f, 1.0f}, Case{0.5f, 0.5f},
                 Case{std::numeric_limits<float>::quiet_NaN(), 0.0f}}) {
    w.state.status.setConnectionBias(c.stored);
    EXPECT_EQ(routeBias(w.state), c.used);
  }
}

}  // namespace
}  // namespace karv::editor
