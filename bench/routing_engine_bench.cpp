// The routing engine on large networks: the route and traffic-flow phases against the
// reference transcription at 20,000 nodes, and the whole "!" command (routes, flow and the
// six routing files) at 65,535 nodes against the cost of just writing files of those sizes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/nodedb/list_files.h"
#include "editor/routing/routes.h"
#include "editor/routing/routingfiles.h"
#include "platform/file.h"
#include "tests/fixture/tempdir.h"
#include "tests/support/baseline.h"
#include "tests/support/netgen.h"

namespace karv::editor {
namespace {

// About 7.5 connections per node: 500,000 at 65,535 nodes.
constexpr double kLinksPerNode = 4.5;

// The directory all networks of the run live in (the current directory).
karv::testing::TempDir& benchDirectory() {
  static karv::testing::TempDir dir;
  return dir;
}

// A generated network in directory NETn\. With `loaded`, it is saved to its list files and
// read back the way the editor loads a network, so its records lie in memory in the order
// loading leaves them; otherwise they lie in the random order in which the generator made
// them.
struct BigNetwork {
  BigNetwork(unsigned nodes, bool loaded, unsigned n)
      : directory("NET" + std::to_string(n)), world(1, 0, directory + "\\") {
    std::filesystem::create_directory(benchDirectory() / directory);
    netgen::Options o;
    o.shape = netgen::Shape::Random;
    o.nodes = nodes;
    o.degree = loaded ? kLinksPerNode * 1.18 : kLinksPerNode;  // loading drops withdrawn ones
    root = netgen::generate(world, 20240601u + nodes, o);
    world.state.status.setConnectionBias(0.25f);
    if (loaded) {
      saveNetwork(world.state, 0, false);
      releaseNetwork(world.state, 0, false);
      world.state.states[0] = NetworkState();
      loadNetwork(world.state, 0, false);
    }
    sortConnections(world.state, 0, false);
    for (const NodeRecord& node : world.net().nodes) {
      for (uint16_t t : node.slotNodes()) connections += t != 0;
    }
    world.console.clearOutput();
  }
  void route() {
    world.net().routeRoot = 0;
    computeRoutes(world.state, 0, *world.find(root));
    world.console.clearOutput();
  }
  void counters(benchmark::State& st) const {
    st.counters["nodes"] = static_cast<double>(world.state.states[0].nodes.size());
    st.counters["connections"] = static_cast<double>(connections);
  }

  std::string directory;
  netgen::OneNetwork world;
  uint16_t root = 0;
  size_t connections = 0;
};

BigNetwork& network(unsigned nodes, bool loaded = true) {
  static std::vector<std::pair<std::pair<unsigned, bool>, std::unique_ptr<BigNetwork>>> made;
  for (auto& [key, net] : made) {
    if (key == std::make_pair(nodes, loaded)) return *net;
  }
  benchDirectory();
  made.emplace_back(
      std::make_pair(nodes, loaded),
      std::make_unique<BigNetwork>(nodes, loaded, static_cast<unsigned>(made.size())));
  return *made.back().second;
}

void Routes(benchmark::State& st) {
  BigNetwork& net = network(static_cast<unsigned>(st.range(0)), st.range(1) != 0);
  for (auto _ : st) net.route();
  net.counters(st);
}
BENCHMARK(Routes)
    ->ArgNames({"nodes", "loaded"})
    ->Args({20000, 1})
    ->Args({65535, 1})
    ->Args({65535, 0})
    ->Unit(benchmark::kMillisecond);

void BaselineRoutes(benchmark::State& st) {
  BigNetwork& net = network(static_cast<unsigned>(st.range(0)));
  baseline::Network b = baseline::snapshot(net.world.state, 0, routeBias(net.world.state));
  for (auto _ : st) {
    b.routeRoot = 0;
    baseline::computeRoutes(b, net.root);
  }
  // Both must have found the same routes.
  net.route();
  auto it = b.nodes.begin();
  for (const NodeRecord& n : net.world.net().nodes) {
    const baseline::Node& r = *it++;
    if (n.hops != r.hops || n.cost != r.cost || n.via != r.via || n.flow != r.flow ||
        n.firstHop != r.firstHop || n.serverHops != r.serverHops) {
      st.SkipWithError("baseline and routing engine disagree");
      break;
    }
  }
  net.counters(st);
}
BENCHMARK(BaselineRoutes)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The six routing files from routes already computed.
void WriteRoutingFiles(benchmark::State& st) {
  BigNetwork& net = network(static_cast<unsigned>(st.range(0)));
  net.route();
  for (auto _ : st) writeRoutingFiles(net.world.state, 0);
  net.counters(st);
}
BENCHMARK(WriteRoutingFiles)->Arg(65535)->Unit(benchmark::kMillisecond);

// "!": routes and traffic flow from the own node, then the routing files.
void RouteAndWrite(benchmark::State& st) {
  BigNetwork& net = network(static_cast<unsigned>(st.range(0)));
  for (auto _ : st) {
    net.route();
    writeRoutingFiles(net.world.state, 0);
  }
  net.counters(st);
}
BENCHMARK(RouteAndWrite)->Arg(65535)->Unit(benchmark::kMillisecond);

// The floor: replacing six files of the same sizes with bytes already in memory.
void WriteFloor(benchmark::State& st) {
  BigNetwork& net = network(static_cast<unsigned>(st.range(0)));
  net.route();
  writeRoutingFiles(net.world.state, 0);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  for (const char* name :
       {"BBSDATA.ALT", "BBSDATA.IND", "BBSDATA.NET", "BBSDATA.REG", "BBSDATA.ROU", "CONTACT.NET"}) {
    std::vector<uint8_t> bytes;
    if (!platform::readFileBytes(net.directory + "\\" + name, bytes)) {
      st.SkipWithError("a routing file does not read");
      return;
    }
    files.emplace_back(net.directory + "\\FLOOR." + name, std::move(bytes));
  }
  size_t total = 0;
  for (auto _ : st) {
    total = 0;
    for (const auto& [path, bytes] : files) {
      if (!platform::replaceFileBytes(path, bytes.data(), bytes.size())) {
        st.SkipWithError("a routing file does not write");
        return;
      }
      total += bytes.size();
    }
  }
  st.counters["bytes"] = static_cast<double>(total);
}
BENCHMARK(WriteFloor)->Arg(65535)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace karv::editor

BENCHMARK_MAIN();
