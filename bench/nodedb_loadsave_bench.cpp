// Loading and saving a large network in whole-network files (65,535 nodes, 500,000
// connections), against the I/O floor: reading and writing the same bytes through the same
// file layer (DOS text mode, whole-file replacement) with no parsing or formatting at all.
// The table memory per node is reported as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "platform/file.h"
#include "tests/fixture/world.h"

namespace {

using namespace karv;
using namespace karv::editor;
using karv::testing::World;

// The largest number a uint16_t holds, so node numbers run from 1 to 65535 and the casts below
// lose nothing; one more node would wrap to 0.
constexpr unsigned kNodes = 65535;
constexpr unsigned kConnections = 500000;

// The generated network, saved once into NET0\ of a world that lives for the whole run.
World& world() {
  // The lambda runs on the first call only, and later calls return the same object. Each benchmark
  // calls world() ahead of its timing loop, so generating the network is not timed.
  static World* w = [] {
    auto* made = new World(1, 1);
    EditorState& s = made->state;
    // A fixed seed gives the same draws in every run. Adding, dropping or reordering a draw below
    // changes the network and makes its timings incomparable with earlier ones.
    std::mt19937 rng(1996);
    const uint32_t rates[] = {2400, 9600, 14400, 19200, 28800, 33600, 57600, 115200};
    const uint16_t flagSets[] = {0, NodeFlag::V32, NodeFlag::V32bis | NodeFlag::V32,
                                 NodeFlag::V34 | NodeFlag::USR_HST, NodeFlag::VFC | NodeFlag::FAX};
    for (unsigned n = 1; n <= kNodes; ++n) {
      NodeRecord* node = addNode(s, 0, static_cast<uint16_t>(n));
      node->rate = rates[rng() % 8];
      node->flags = flagSets[rng() % 5];
      if (n % 500 == 0) node->flags |= NodeFlag::AreaCoordinator;
      node->phone[0] = static_cast<uint16_t>(200 + rng() % 800);
      node->phone[1] = static_cast<uint16_t>(rng() % 1000);
      node->phone[2] = static_cast<uint16_t>(rng() % 10000);
      node->registration = n % 3 == 0 ? static_cast<int32_t>(10000 + n) : 0;
      std::snprintf(node->name, sizeof node->name, "KARV System number %u", n);
      if (n % 4 == 0) std::snprintf(node->alias, sizeof node->alias, "AL%u", n);
    }
    unsigned made_connections = 0;
    // Walks the nodes in rounds, since 65535 % 65535 + 1 is 1 again. A step adds at most one
    // connection, so 500,000 of them take at least eight rounds (seven give at most 458,745).
    for (unsigned n = 1; made_connections < kConnections; n = n % kNodes + 1) {
      NodeRecord* node = findRecord(s.states[0].nodes, static_cast<uint16_t>(n));
      auto target = static_cast<uint16_t>(1 + rng() % kNodes);
      // Skips a node paired with itself and a pair that already has a cost, so the count covers
      // distinct connections only. The walk then moves on to the next node with a new draw.
      if (target == n || connectionCost(s, 0, static_cast<uint16_t>(n), target) >= 0) continue;
      // Costs run from 0.00 to 9.99 in steps of 0.01.
      setConnection(s, 0, *node, target, static_cast<float>(rng() % 1000) / 100.0f, 0);
      ++made_connections;
    }
    // The save has to come before the release: from here on the list files are the source every
    // load reads.
    saveNetwork(s, 0, false);
    releaseNetwork(s, 0, false);
    s.states[0] = NetworkState();
    return made;
  }();
  return *w;
}

// The machine is shared, so the repetitions also report their fastest run.
double fastest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

void freshState(World& w) {
  // Released while the old state still stands, because the assignment below overwrites what the
  // release works on.
  releaseNetwork(w.state, 0, false);
  w.state.states[0] = NetworkState();
  w.console.clearOutput();
}

void BM_LoadAndSave(benchmark::State& bench) {
  World& w = world();
  for (auto _ : bench) {
    // Not paused, so an iteration also pays for releasing the network that the one before it
    // loaded.
    freshState(w);
    loadNetwork(w.state, 0, false);
    saveNetwork(w.state, 0, true);
  }
  const NetworkState& ns = w.state.states[0];
  size_t slots = 0;
  for (const NodeRecord& node : ns.nodes) slots += node.slotCount;
  bench.counters["nodes"] = static_cast<double>(ns.nodes.size());
  bench.counters["slots"] = static_cast<double>(slots);
  // Takes four bytes per connection slot off the memory in use, leaving the share of the nodes:
  // with 1,000,000 slots, 4,000,000 bytes are left out.
  bench.counters["bytes_per_node"] =
      static_cast<double>(ns.memory.inUse() - slots * 4) / static_cast<double>(ns.nodes.size());
  bench.counters["charged_MB"] = static_cast<double>(ns.memory.charged()) / 1e6;
  bench.counters["record_bytes"] = sizeof(NodeRecord);
}
BENCHMARK(BM_LoadAndSave)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);

void BM_Load(benchmark::State& bench) {
  World& w = world();
  for (auto _ : bench) {
    bench.PauseTiming();
    freshState(w);
    bench.ResumeTiming();
    loadNetwork(w.state, 0, false);
  }
  // The rate of the load over the list files it reads (bytes_per_second).
  int64_t listBytes = 0;
  for (const char* name : {"NET0\\BBSLIST.NET", "NET0\\CONNECT.NET", "NET0\\CALLOUT.NET"}) {
    // A negative size counts as zero, so it cannot lower the sum.
    listBytes += std::max<int64_t>(0, platform::fileSize(name));
  }
  bench.SetBytesProcessed(bench.iterations() * listBytes);
}
BENCHMARK(BM_Load)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);

void BM_Save(benchmark::State& bench) {
  World& w = world();
  freshState(w);
  // Loaded once outside the loop, so the iterations time saving alone, from the same tables.
  loadNetwork(w.state, 0, false);
  for (auto _ : bench) saveNetwork(w.state, 0, true);
}
BENCHMARK(BM_Save)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);

void BM_Release(benchmark::State& bench) {
  World& w = world();
  for (auto _ : bench) {
    bench.PauseTiming();
    freshState(w);
    loadNetwork(w.state, 0, false);
    bench.ResumeTiming();
    releaseNetwork(w.state, 0, false);
  }
}
// The count is fixed because a minimum time would count only the timed release, while every
// iteration also costs an untimed load.
BENCHMARK(BM_Release)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same bytes read and written through the file layer, nothing else.
void ioFloor(benchmark::State& bench, bool text) {
  // Called for its effect: the first call writes the list files read below.
  World& w = world();
  const char* files[] = {"NET0\\BBSLIST.NET", "NET0\\CONNECT.NET", "NET0\\CALLOUT.NET"};
  size_t bytes = 0;
  // Kept outside the loop so that later iterations can reuse the buffers' capacity.
  std::string content[3];
  for (auto _ : bench) {
    // Reset in each iteration, so the counter shows the bytes of one pass and not their sum.
    bytes = 0;
    for (int i = 0; i < 3; ++i) {
      platform::File in;
      in.open(files[i], platform::Mode::Read, text);
      content[i].clear();
      char chunk[1 << 16];
      size_t n;
      while ((n = in.read(chunk, sizeof chunk)) > 0) content[i].append(chunk, n);
      bytes += content[i].size();
    }
    // Writes back what was just read, so the next iteration finds the same content.
    for (int i = 0; i < 3; ++i) {
      platform::File out;
      out.open(files[i], platform::Mode::Replace, text);
      out.write(content[i]);
      out.close();
    }
  }
  bench.counters["MB"] = static_cast<double>(bytes) / 1e6;
  (void)w;
}
void BM_IoFloorText(benchmark::State& bench) {
  ioFloor(bench, true);
}
void BM_IoFloorBinary(benchmark::State& bench) {
  ioFloor(bench, false);
}
BENCHMARK(BM_IoFloorText)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_IoFloorBinary)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);

}  // namespace

BENCHMARK_MAIN();
