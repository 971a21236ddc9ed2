// The routing engine against the reference transcription (tests/support/baseline.h) on seeded
// random networks: every routing field of every node and every byte of the routing files must
// agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "editor/routing/routes.h"
#include "editor/routing/routingfiles.h"
#include "tests/fixture/tempdir.h"
#include "tests/support/baseline.h"
#include "tests/support/netgen.h"

namespace karv::editor {
namespace {

using netgen::OneNetwork;

struct Coverage {
  unsigned networks = 0;
  unsigned withLoops = 0;       // some route chain closes into a loop
  unsigned withUnreached = 0;   // some node stays unreachable
  unsigned withDeepRoutes = 0;  // some node 4 or more hops away
  unsigned withRetakes = 0;     // some node ends on a longer route than its first one
  unsigned hopOnly = 0;
  unsigned terminalRelays = 0;  // a Terminal_Node reached with slots of its own
  unsigned calloutSkips = 0;    // a root neighbour with option R
};

// True when following via links from some reachable node never ends.
bool hasLoop(baseline::Network& b) {
  for (baseline::Node& n : b.nodes) {
    baseline::Node* q = &n;
    size_t steps = 0;
    while (q != nullptr && q->via != 0 && steps <= b.nodes.size()) {
      q = baseline::find(b, q->via);
      ++steps;
    }
    if (steps > b.nodes.size()) return true;
  }
  return false;
}

// Compares the routing fields and slot order of every node; returns the number of nodes.
void expectSameFields(OneNetwork& w, baseline::Network& b, uint32_t seed, const char* what) {
  auto it = b.nodes.begin();
  for (const NodeRecord& n : w.net().nodes) {
    ASSERT_NE(it, b.nodes.end());
    const baseline::Node& r = *it++;
    ASSERT_EQ(n.number, r.number);
    SCOPED_TRACE(::testing::Message() << what << " seed " << seed << " node " << n.number);
    EXPECT_EQ(n.hops, r.hops);
    EXPECT_EQ(n.cost, r.cost);
    EXPECT_EQ(n.via, r.via);
    EXPECT_EQ(n.serverHops, r.serverHops);
    EXPECT_EQ(n.firstHop, r.firstHop);
    EXPECT_EQ(n.flow, r.flow);
    EXPECT_TRUE(std::equal(r.slotNodes.begin(), r.slotNodes.end(), n.slotNodes().begin()));
    EXPECT_TRUE(std::equal(r.slotCosts.begin(), r.slotCosts.end(), n.slotCosts().begin()));
  }
  EXPECT_EQ(it, b.nodes.end());
  EXPECT_EQ(w.net().routeRoot, b.routeRoot);
}

void note(Coverage& c, OneNetwork& w, baseline::Network& b, uint16_t root) {
  ++c.networks;
  if (hasLoop(b)) ++c.withLoops;
  bool unreached = false, deep = false, terminal = false, skip = false;
  for (const baseline::Node& n : b.nodes) {
    if (n.hops == 0xFFFF) unreached = true;
    if (n.number != root && n.hops != 0xFFFF && n.hops >= 4) deep = true;
    if (n.number != root && n.hops != 0xFFFF && (n.flags & NodeFlag::Terminal_Node) != 0 &&
        !n.slotNodes.empty()) {
      terminal = true;
    }
  }
  const NodeRecord* r = w.find(root);
  for (uint16_t t : r->slotNodes()) {
    const CalloutRecord* e = w.net().callouts.find(t);
    if (t != 0 && e != nullptr && (e->options & CalloutOption::R) != 0) skip = true;
  }
  c.withUnreached += unreached;
  c.withDeepRoutes += deep;
  c.terminalRelays += terminal;
  c.calloutSkips += skip;
}

// A hop count larger than the plain breadth-first distance means a later, cheaper route
// replaced an earlier one.
bool hasRetake(OneNetwork& w, uint16_t root) {
  std::vector<uint16_t> queue{root};
  std::vector<int> bfs(65536, -1);
  bfs[root] = 0;
  for (size_t at = 0; at < queue.size(); ++at) {
    const NodeRecord* s = w.find(queue[at]);
    if (at != 0 && s->hasFlag(NodeFlag::Terminal_Node)) continue;
    for (unsigned k = 0; k < s->slotCount; ++k) {
      const NodeRecord* t = w.find(s->slotNodes()[k]);
      if (t == nullptr || t->isDeleted() || s->slotCosts()[k] < 0 || bfs[t->number] >= 0) continue;
      bfs[t->number] = bfs[s->number] + 1;
      queue.push_back(t->number);
    }
  }
  for (const NodeRecord& n : w.net().nodes) {
    if (n.number != root && n.hops != 0xFFFF && bfs[n.number] >= 0 && n.hops > bfs[n.number]) {
      return true;
    }
  }
  return false;
}

std::string randomContactFile(std::mt19937& rng, OneNetwork& w) {
  std::string bytes;
  for (const NodeRecord& n : w.net().nodes) {
    if (rng() % 3 != 0) continue;
    std::string record(34, '\0');
    record[0] = static_cast<char>(n.number & 0xFF);
    record[1] = static_cast<char>(n.number >> 8);
    for (size_t k = 2; k < 34; ++k) record[k] = static_cast<char>(rng());
    bytes += record;
  }
  if (rng() % 4 == 0) bytes += "odd";  // a partial record at the end
  return bytes;
}

TEST(RoutingEquivalence, SameFieldsAndFilesAsTheReferenceOnRandomNetworks) {
  constexpr uint32_t kSeeds = 400;
  const float kBiases[] = {0.0f, 0.25f, 1.0f, 0.13f};
  Coverage coverage;
  karv::testing::TempDir dir;
  std::filesystem::create_directory(dir / "NET");
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    const uint8_t type = seed % 5 == 0 ? 1 : 0;
    OneNetwork w(1, type, "NET\\");
    uint16_t root = netgen::generate(w, seed, netgen::optionsFor(seed));
    w.state.status.setConnectionBias(kBiases[seed % 4]);
    if (seed % 7 == 3) w.state.settings.options |= NoCostAccounting;
    if (routesByHops(w.state, 0)) ++coverage.hopOnly;

    std::mt19937 rng(seed);
    const std::string oldContact = randomContactFile(rng, w);
    dir.write("NET/CONTACT.NET", oldContact);

    baseline::Network b = baseline::snapshot(w.state, 0, routeBias(w.state));
    computeRoutes(w.state, 0, *w.find(root));
    writeRoutingFiles(w.state, 0);
    baseline::computeRoutes(b, root);
    expectSameFields(w, b, seed, "own node");
    note(coverage, w, b, root);
    coverage.withRetakes += hasRetake(w, root);

    baseline::Files f = baseline::routingFiles(b, oldContact);
    EXPECT_EQ(dir.read("NET/BBSDATA.ALT"), f.alt) << "seed " << seed;
    EXPECT_EQ(dir.read("NET/BBSDATA.IND"), f.ind) << "seed " << seed;
    EXPECT_EQ(dir.read("NET/BBSDATA.NET"), f.net) << "seed " << seed;
    EXPECT_EQ(dir.read("NET/BBSDATA.REG"), f.reg) << "seed " << seed;
    EXPECT_EQ(dir.read("NET/BBSDATA.ROU"), f.rou) << "seed " << seed;
    EXPECT_EQ(dir.read("NET/CONTACT.NET"), f.contact) << "seed " << seed;

    // The node editor routes from other nodes too: a second root of the same network.
    uint16_t other = 0;
    size_t skip = rng() % w.net().nodes.size();
    for (const NodeRecord& n : w.net().nodes) {
      if (skip-- == 0) other = n.number;
    }
    computeRoutes(w.state, 0, *w.find(other));
    baseline::computeRoutes(b, other);
    expectSameFields(w, b, seed, "other root");
    note(coverage, w, b, other);
    if (HasFailure()) break;
  }
  std::printf(
      "coverage: %u networks, %u with route loops, %u with unreachable nodes, %u with routes "
      "of 4+ hops, %u with replaced routes, %u routed by hops, %u with Terminal_Node relays "
      "reached, %u with a root neighbour marked R\n",
      coverage.networks, coverage.withLoops, coverage.withUnreached, coverage.withDeepRoutes,
      coverage.withRetakes, 2 * coverage.hopOnly, coverage.terminalRelays, coverage.calloutSkips);
  // The generator must reach the cases the comparison is for (loops: the next test).
  EXPECT_GT(coverage.withRetakes, 0u);
  EXPECT_GT(coverage.withUnreached, coverage.networks / 10);
  EXPECT_GT(coverage.withDeepRoutes, coverage.networks / 10);
  EXPECT_GT(coverage.terminalRelays, coverage.networks / 10);
  EXPECT_GT(coverage.calloutSkips, coverage.networks / 20);
}

}  // namespace
}  // namespace karv::editor

namespace karv::editor {
namespace {

// Free connections between servers with bias 0 let a route tie back through its own
// successor; these networks make such loops common, so the bounded walk is compared often.
TEST(RoutingEquivalence, SameFieldsOnLoopProneNetworks) {
  constexpr uint32_t kSeeds = 1500;
  unsigned loops = 0;
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    OneNetwork w;
    netgen::Options o = netgen::optionsFor(seed);
    o.nodes = 50 + seed % 150;
    o.degree = 2;
    o.zeroCost = 0.3;
    o.server = 0.5;
    o.withdrawn = 0.02;
    o.deleted = 0.0;
    o.calloutR = 0.1;
    uint16_t root = netgen::generate(w, seed + 100000, o);
    baseline::Network b = baseline::snapshot(w.state, 0, 0.0f);
    computeRoutes(w.state, 0, *w.find(root));
    baseline::computeRoutes(b, root);
    expectSameFields(w, b, seed, "loop-prone");
    loops += hasLoop(b);
    if (HasFailure()) break;
  }
  std::printf("loop-prone: %u of %u networks with route loops\n", loops, kSeeds);
  EXPECT_GE(loops, 10u);
}

}  // namespace
}  // namespace karv::editor
