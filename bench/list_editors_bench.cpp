// The list editors' files at their largest: an alias file of 100,000 addresses (8 networks,
// systems of 1 to 4 addresses, lines in random order) loaded, sorted and saved as "L" and "S"
// do it, and a subscriber list of all 65,535 nodes of a network loaded (in random and in
// ascending order), written and refreshed; each against the I/O floor, the same bytes read
// and written through the same file layer (DOS text mode, whole-file replacement) with no
// parsing or formatting.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "editor/editors/alias_table.h"
#include "editor/exchange/refresh.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "platform/file.h"
#include "tests/fixture/world.h"

namespace {

using namespace karv;
using namespace karv::editor;
using karv::testing::World;

constexpr unsigned kAliases = 100000;
constexpr unsigned kNodes = 65535;
const char* const kNetworks[] = {"KARVNET", "CASCADE", "TIDEWATER", "NORTHLINK",
                                 "ALPHA",   "beta",    "GammaNet",  "DELTA"};

double fastest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

// One world for the run: network 0 has nodes 1-65535; DATA\ALIASES.NET, NET0\N1.NET (every
// node, random order) and NET0\N2.NET (every node, ascending) are written once.
World& world() {
  static World* w = [] {
    auto* made = new World(1, 1);
    EditorState& s = made->state;
    s.configuration.setDataDirectory("DATA\\");
    for (const char* name : {"KARVNET", "CASCADE", "TIDEWATER", "NORTHLINK"}) {
      NetworkRecord record;
      record.setName(name);
      s.networks.push_back(record);
    }
    s.states.resize(s.networks.size());
    for (unsigned n = 1; n <= kNodes; ++n) {
      NodeRecord* node = addNode(s, 0, static_cast<uint16_t>(n));
      std::snprintf(node->name, sizeof node->name, "KARV System number %u", n);
    }
    std::mt19937 rng(1996);
    // Alias lines: each system's addresses in distinct networks.
    // Every address distinct: in each network the node numbers are a shuffled 1-65535.
    std::vector<std::vector<uint16_t>> free(8);
    for (auto& numbers : free) {
      for (unsigned n = 1; n <= kNodes; ++n) numbers.push_back(static_cast<uint16_t>(n));
      std::shuffle(numbers.begin(), numbers.end(), rng);
    }
    std::vector<std::string> lines;
    unsigned made_entries = 0;
    while (made_entries < kAliases) {
      unsigned count = std::min<unsigned>(1 + rng() % 4, kAliases - made_entries);
      unsigned first = rng() % 8;
      std::string line;
      for (unsigned i = 0; i < count; ++i) {
        unsigned network = (first + i) % 8;
        char token[48];
        std::snprintf(token, sizeof token, "@%u.%s ", unsigned{free[network].back()},
                      kNetworks[network]);
        free[network].pop_back();
        line += token;
      }
      lines.push_back(line);
      made_entries += count;
    }
    std::string alias;
    for (const std::string& line : lines) alias += line + "\n";
    made->writeText("DATA/ALIASES.NET", alias);
    std::vector<unsigned> numbers(kNodes);
    std::iota(numbers.begin(), numbers.end(), 1u);
    std::string ascending;
    for (unsigned n : numbers) ascending += std::to_string(n) + "\n";
    std::shuffle(numbers.begin(), numbers.end(), rng);
    std::string shuffled;
    for (unsigned n : numbers) shuffled += std::to_string(n) + "\n";
    made->writeText("NET0/N1.NET", shuffled);
    made->writeText("NET0/N2.NET", ascending);
    return made;
  }();
  return *w;
}

void readAliases(World& w) {
  clearAliases(w.state);
  readListFile(w.state, 0, ListKind::Alias, "DATA\\ALIASES.NET", ListFileId::loose(), false,
               BaseMode);
}

void BM_AliasLoad(benchmark::State& bench) {
  World& w = world();
  for (auto _ : bench) readAliases(w);
  bench.counters["entries"] = aliasTable(w.state).entries();
  bench.counters["systems"] = aliasTable(w.state).systems;
}
BENCHMARK(BM_AliasLoad)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics(
    "min", fastest);

void BM_AliasSort(benchmark::State& bench) {
  World& w = world();
  for (auto _ : bench) {
    bench.PauseTiming();
    readAliases(w);
    w.console.clearOutput();
    bench.ResumeTiming();
    sortAliases(w.state, nullptr);
  }
}
BENCHMARK(BM_AliasSort)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics(
    "min", fastest);

// "L" then "S": read, sort, renumber and write the file whole.
void BM_AliasLoadSortSave(benchmark::State& bench) {
  World& w = world();
  for (auto _ : bench) {
    readAliases(w);
    platform::File out;
    out.open("DATA\\SORTED.NET", platform::Mode::Replace, true);
    std::string text;
    sortAliases(w.state, &text);
    out.write(text);
    out.close();
    w.console.clearOutput();
  }
  bench.counters["MB"] = static_cast<double>(platform::fileSize("DATA\\SORTED.NET")) / 1e6;
}
BENCHMARK(BM_AliasLoadSortSave)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);

// The same bytes read whole and written whole again.
void ioFloor(benchmark::State& bench, const char* path, const char* target) {
  world();
  size_t bytes = 0;
  for (auto _ : bench) {
    platform::File in;
    in.open(path, platform::Mode::Read, true);
    std::string content;
    char chunk[1 << 16];
    size_t n;
    while ((n = in.read(chunk, sizeof chunk)) > 0) content.append(chunk, n);
    in.close();
    platform::File out;
    out.open(target, platform::Mode::Replace, true);
    out.write(content);
    out.close();
    bytes = content.size();
  }
  bench.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
void BM_AliasIoFloor(benchmark::State& bench) {
  ioFloor(bench, "DATA\\ALIASES.NET", "DATA\\COPY.NET");
}
BENCHMARK(BM_AliasIoFloor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics(
    "min", fastest);

void loadList(World& w, const char* sub) {
  selectionClear(w.state, 0);
  std::string text = sub;
  loadSubscriberList(w.state, 0, text);
}

void BM_SubscriberLoadRandomOrder(benchmark::State& bench) {
  World& w = world();
  for (auto _ : bench) loadList(w, "1");
  bench.counters["selected"] = w.state.states[0].selectionCount;
}
BENCHMARK(BM_SubscriberLoadRandomOrder)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);

void BM_SubscriberLoadAscending(benchmark::State& bench) {
  World& w = world();
  for (auto _ : bench) loadList(w, "2");
  bench.counters["selected"] = w.state.states[0].selectionCount;
}
BENCHMARK(BM_SubscriberLoadAscending)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);

// For comparison: the random-order list added line by line with selectionAdd, what the
// loader avoids.
void BM_SubscriberAddOneByOneRandomOrder(benchmark::State& bench) {
  World& w = world();
  for (auto _ : bench) {
    selectionClear(w.state, 0);
    readListFile(w.state, 0, ListKind::Subscriber, "NET0\\N1.NET", ListFileId::loose(), false,
                 BaseMode);
  }
  bench.counters["selected"] = w.state.states[0].selectionCount;
}
BENCHMARK(BM_SubscriberAddOneByOneRandomOrder)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ComputeStatistics("min", fastest);

void BM_SubscriberWrite(benchmark::State& bench) {
  World& w = world();
  loadList(w, "2");
  for (auto _ : bench) writeSubscriberList(w.state, 0, "NET0\\OUT.NET");
}
BENCHMARK(BM_SubscriberWrite)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics(
    "min", fastest);

// "P" over the two lists of every node (N1.NET, N2.NET): each read, then rewritten whole;
// twice the floor is its I/O.
void BM_SubscriberRefresh(benchmark::State& bench) {
  World& w = world();
  for (auto _ : bench) {
    refreshSubscriberLists(w.state, 0);
    w.console.clearOutput();
  }
  bench.counters["lists"] = 2;
}
BENCHMARK(BM_SubscriberRefresh)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);

void BM_SubscriberIoFloor(benchmark::State& bench) {
  ioFloor(bench, "NET0\\N2.NET", "NET0\\COPY.TXT");
}
BENCHMARK(BM_SubscriberIoFloor)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);

}  // namespace

BENCHMARK_MAIN();
