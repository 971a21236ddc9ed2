// The network exchange on a generated network of 65,535 nodes, each against the I/O floor of
// the same bytes read and written through the same file layer with nothing else done:
//   DirectivePass   a queue of 10,000 directives of mixed kinds worked through (stores,
//                   log, local mail, replies); floor: the queue read, the produced bytes
//                   written once
//   ApplyUpdate     one update changing 20,000 nodes and their connections, read and saved;
//                   floor: the update files read, the saved lists written
//   IssueUpdate     "U" with every node Changed and ConnectionsChanged: both change files,
//                   65,535 feedback files and their messages, the broadcasts to 65,534 nodes;
//                   floor: the same files and outbound bytes written
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/packet.h"
#include "editor/exchange/directives.h"
#include "editor/exchange/updates.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "platform/file.h"
#include "tests/fixture/world.h"

namespace {

using namespace karv;
using namespace karv::editor;
using karv::testing::World;

// KARV_BENCH_NODES makes the network smaller (to see how a cost grows with it); the
// connections shrink in proportion.
unsigned nodeCount() {
  // Read once, so the size cannot change during a run. An unset variable or text without a number
  // gives 0, and anything outside 16 to 65535 falls back to the full network: "8000" gives 8000,
  // "15" gives 65535.
  static const unsigned count = [] {
    const char* text = std::getenv("KARV_BENCH_NODES");
    unsigned long n = text != nullptr ? std::strtoul(text, nullptr, 10) : 0;
    return n >= 16 && n <= 65535 ? static_cast<unsigned>(n) : 65535u;
  }();
  return count;
}
const unsigned kNodes = nodeCount();
// The product needs 64 bits: 200,000 times 65,535 is about 13.1 billion. With 8000 nodes the
// result is 24,414 connections, about three per node at either size. It must stay below kNodes,
// which has to be initialized first.
const unsigned kConnections = static_cast<unsigned>(200000ull * kNodes / 65535);
constexpr unsigned kDirectives = 10000;
constexpr unsigned kUpdatedNodes = 20000;

// Built on the first call and then shared by all the benchmarks, which change both its state and
// its files. The lists saved at the end are what reload() reads back.
World& world() {
  static World* w = [] {
    auto* made = new World(1, 1);
    EditorState& s = made->state;
    std::filesystem::create_directories(made->dir / "TEXT");
    std::filesystem::create_directories(made->dir / "DATA");
    s.configuration.setTextDirectory("TEXT\\");
    s.configuration.setDataDirectory("DATA\\");
    std::mt19937 rng(1996);
    for (unsigned n = 1; n <= kNodes; ++n) {
      NodeRecord* node = addNode(s, 0, static_cast<uint16_t>(n));
      node->rate = 9600;
      // Node 1 is the coordinator, and mixedQueue() sends the node and connection directives from
      // it.
      node->flags = n == 1 ? NodeFlag::NetworkCoordinator : NodeFlag::V32;
      node->phone[0] = static_cast<uint16_t>(200 + rng() % 800);
      node->phone[1] = static_cast<uint16_t>(rng() % 1000);
      node->phone[2] = static_cast<uint16_t>(rng() % 10000);
      std::snprintf(node->name, sizeof node->name, "KARV System number %u", n);
    }
    unsigned links = 0;
    // Walks the nodes in a circle, n % kNodes + 1 turning the last number back into 1, and tries
    // one random target at each stop. A target that is the node itself or already connected (cost
    // 0 or more) is skipped without being counted, so links counts distinct connections. Even at
    // 16 nodes only 48 of 240 possible pairs are wanted, so the loop finds enough free ones.
    for (unsigned n = 1; links < kConnections; n = n % kNodes + 1) {
      NodeRecord* node = findRecord(s.states[0].nodes, static_cast<uint16_t>(n));
      auto target = static_cast<uint16_t>(1 + rng() % kNodes);
      if (target == n || connectionCost(s, 0, static_cast<uint16_t>(n), target) >= 0) continue;
      // Costs run from 0.00 to 9.99 in steps of a hundredth.
      setConnection(s, 0, *node, target, static_cast<float>(rng() % 1000) / 100.0f, 0);
      ++links;
    }
    saveNetwork(s, 0, false);
    return made;
  }();
  return *w;
}

// The "min" statistic over the repetitions. The vector must not be empty, since the result of
// min_element is dereferenced.
double fastest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

// Brings network 0 back to what its files hold and drops changes made only in memory. editNode is
// looked up after the load because the old node table is gone by then, and the console is cleared
// so that its kept output does not grow from round to round.
void reload(World& w) {
  releaseNetwork(w.state, 0, false);
  w.state.states[0] = NetworkState();
  loadNetwork(w.state, 0, false);
  w.state.network(0).editNode = findRecord(w.state.network(0).nodes, 1);
  w.console.clearOutput();
}

// A file that does not open gives an empty string, so a store that a pass did not write simply
// counts as no bytes.
std::string readAll(const std::string& path) {
  platform::File in;
  std::string bytes;
  if (!in.open(path, platform::Mode::Read)) return bytes;
  char chunk[1 << 16];
  size_t n;
  while ((n = in.read(chunk, sizeof chunk)) > 0) bytes.append(chunk, n);
  return bytes;
}

// The mode follows the use: Write for inputs and "U" files, Append for the stores and the outbound
// file, Replace for the saved lists.
void writeAll(const std::string& path, const std::string& bytes, platform::Mode mode) {
  platform::File out;
  out.open(path, mode);
  out.write(bytes);
  out.close();
}

// Empties the directory but keeps it. With the error code a missing directory yields no entries
// instead of an exception.
void removeAll(const char* dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::filesystem::remove(entry.path(), ec);
  }
}

// --- (a) the directive pass.

std::string mixedQueue() {
  // Taken in turn by i % 10, so each kind gets 1000 of the 10,000 packets.
  static const uint16_t kinds[] = {0, 1, 2, 3, 9, 10, 11, 12, 14, 15};
  std::string queue;
  for (unsigned i = 0; i < kDirectives; ++i) {
    uint16_t minor = kinds[i % 10];
    // Kinds 0 and 2 carry lines in the form of the update files: i = 0 gives "@2 *206-555-0000"
    // and i = 2 gives "@4 5=1.00". The other kinds get 80 filler bytes.
    std::string body = minor == 0   ? format("@%u *206-555-%04u\r\n", 2 + i % 60000, i % 10000)
                       : minor == 2 ? format("@%u %u=1.00\r\n", 2 + i % 60000, 3 + i % 60000)
                                    : std::string(80, 'd');
    PacketHeader h;
    h.to_node = 1;
    // The other kinds come from different nodes, 2 + i, at most 10001.
    h.from_node = minor == 0 || minor == 2 ? 1 : static_cast<uint16_t>(2 + i);
    h.main_type = MainType::Directive;
    h.minor_type = minor;
    h.length = static_cast<uint32_t>(body.size());
    uint8_t raw[PacketHeader::kSize];
    h.encode(raw);
    queue.append(reinterpret_cast<const char*>(raw), sizeof raw);
    queue += body;
  }
  return queue;
}

// Clearing, measuring and the floor all go by this table. An output missing from it would survive
// from round to round and be left out of written_MB.
const char* const kStores[] = {"NET0\\BBSLIST.UPD", "NET0\\CONNECT.UPD", "NET0\\BBSLIST.REQ",
                               "NET0\\CONNECT.REQ", "TEXT\\MERIDOX.LOG", "NET0\\LOCAL.NET",
                               "DATA\\ALIASES.NET", "NET0\\P1.NET"};

void clearStores() {
  for (const char* f : kStores) (void)platform::removeFile(f);  // a store may not be there
}

// The network is reloaded once per repetition, while the stores and the queue are set up afresh
// for each round with the clock paused.
void BM_DirectivePass(benchmark::State& bench) {
  World& w = world();
  reload(w);
  const std::string queue = mixedQueue();
  size_t produced = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    clearStores();
    writeAll("NET0\\MERIDOX.DAT", queue, platform::Mode::Write);
    bench.ResumeTiming();
    processDirectives(w.state);
  }
  produced = 0;
  // Reads the sizes the last round left. max() turns a negative result from fileSize into 0, which
  // would otherwise become a huge size_t.
  for (const char* f : kStores) produced += static_cast<size_t>(std::max<int64_t>(0, platform::fileSize(f)));
  bench.counters["queue_MB"] = static_cast<double>(queue.size()) / 1e6;
  bench.counters["written_MB"] = static_cast<double>(produced) / 1e6;
}
BENCHMARK(BM_DirectivePass)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ComputeStatistics("min", fastest);

void BM_DirectivePassFloor(benchmark::State& bench) {
  World& w = world();
  const std::string queue = mixedQueue();
  // What the pass produces, taken from one real pass.
  clearStores();
  writeAll("NET0\\MERIDOX.DAT", queue, platform::Mode::Write);
  // The real pass runs untimed on a freshly loaded network with the stores cleared, so the bytes
  // kept below are those of one pass.
  reload(w);
  processDirectives(w.state);
  std::vector<std::string> produced;
  for (const char* f : kStores) produced.push_back(readAll(f));
  for (auto _ : bench) {
    bench.PauseTiming();
    clearStores();
    writeAll("NET0\\MERIDOX.DAT", queue, platform::Mode::Write);
    bench.ResumeTiming();
    benchmark::DoNotOptimize(readAll("NET0\\MERIDOX.DAT"));
    // produced has the same order as kStores, so index i pairs each file with its bytes.
    for (size_t i = 0; i < produced.size(); ++i) {
      writeAll(kStores[i], produced[i], platform::Mode::Append);
    }
    (void)platform::removeFile("NET0\\MERIDOX.DAT");  // written anew before the next round
  }
}
BENCHMARK(BM_DirectivePassFloor)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ComputeStatistics("min", fastest);

// --- (b) applying one update of 20,000 nodes.

void writeBigUpdate() {
  // Covers nodes 2 to 20001. For n = 2 the lines are "@2 *206-555-0002 #14400 "Updated System 2""
  // and "@2 3=2.00 -4". n % 10000 keeps the last part of the phone number at four digits, so node
  // 12345 gets 2345.
  std::string nodes, links;
  for (unsigned n = 2; n < 2 + kUpdatedNodes; ++n) {
    nodes += format("@%u *206-555-%04u #14400 \"Updated System %u\"\r\n", n, n % 10000, n);
    links += format("@%u %u=2.00 -%u\r\n", n, n + 1, n + 2);
  }
  writeAll("NET0\\BBSLIST.UPD", nodes, platform::Mode::Write);
  writeAll("NET0\\CONNECT.UPD", links, platform::Mode::Write);
}

// Loading the network and writing the update files stay outside the time; only applyUpdates() is
// measured.
void BM_ApplyUpdate(benchmark::State& bench) {
  World& w = world();
  for (auto _ : bench) {
    bench.PauseTiming();
    reload(w);
    writeBigUpdate();
    bench.ResumeTiming();
    applyUpdates(w.state);
  }
}
BENCHMARK(BM_ApplyUpdate)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->ComputeStatistics("min", fastest);

void BM_ApplyUpdateFloor(benchmark::State& bench) {
  // Called only for its effect: when this benchmark runs alone, the lists read below exist because
  // world() saved them.
  world();
  const char* saved[] = {"NET0\\BBSLIST.NET", "NET0\\CONNECT.NET", "NET0\\CALLOUT.NET"};
  std::vector<std::string> bytes;
  for (const char* f : saved) bytes.push_back(readAll(f));
  for (auto _ : bench) {
    bench.PauseTiming();
    writeBigUpdate();
    bench.ResumeTiming();
    benchmark::DoNotOptimize(readAll("NET0\\BBSLIST.UPD"));
    benchmark::DoNotOptimize(readAll("NET0\\CONNECT.UPD"));
    for (size_t i = 0; i < bytes.size(); ++i) writeAll(saved[i], bytes[i], platform::Mode::Replace);
  }
}
BENCHMARK(BM_ApplyUpdateFloor)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->ComputeStatistics("min", fastest);

// --- (c) "U" with every node changed.

void markEverything(World& w) {
  // Sets the flags in memory only, so it has to follow reload(), which would replace the marked
  // nodes.
  for (NodeRecord& node : w.state.network(0).nodes) {
    node.state |= NodeState::Changed | NodeState::ConnectionsChanged;
  }
}

void BM_IssueUpdate(benchmark::State& bench) {
  World& w = world();
  for (auto _ : bench) {
    bench.PauseTiming();
    reload(w);
    markEverything(w);
    // Clears the feedback files of an earlier run, so that each round creates its files anew.
    removeAll("TEMP");
    (void)platform::removeFile("NET0\\P1.NET");  // missing before the first round
    bench.ResumeTiming();
    w.state.currentNetwork = 0;
    issueUpdate(w.state);
  }
  // P1.NET was removed before the round, so its size is the output of one "U".
  bench.counters["outbound_MB"] = static_cast<double>(platform::fileSize("NET0\\P1.NET")) / 1e6;
}
BENCHMARK(BM_IssueUpdate)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", fastest);

void BM_IssueUpdateFloor(benchmark::State& bench) {
  World& w = world();
  reload(w);
  markEverything(w);
  removeAll("TEMP");
  (void)platform::removeFile("NET0\\P1.NET");  // missing before the first round
  w.state.currentNetwork = 0;
  // One real "U", untimed, supplies the files. Their contents are held in memory so that the loop
  // below does nothing but write.
  issueUpdate(w.state);
  // The files "U" wrote: the change files, one feedback file per node, the outbound file.
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::directory_iterator("TEMP")) {
    // The host file name is joined to a DOS path because writeAll() goes through the same file
    // layer as the editor.
    std::string name = "TEMP\\" + entry.path().filename().string();
    files.emplace_back(name, readAll(name));
  }
  const std::string outbound = readAll("NET0\\P1.NET");
  // Counted before the loop and used only for the packets counter.
  const size_t messages = testing::parsePackets(outbound).size();
  for (auto _ : bench) {
    bench.PauseTiming();
    removeAll("TEMP");
    (void)platform::removeFile("NET0\\P1.NET");  // missing before the first round
    bench.ResumeTiming();
    for (const auto& [name, bytes] : files) writeAll(name, bytes, platform::Mode::Write);
    writeAll("NET0\\P1.NET", outbound, platform::Mode::Append);
  }
  bench.counters["files"] = static_cast<double>(files.size());
  bench.counters["packets"] = static_cast<double>(messages);
}
BENCHMARK(BM_IssueUpdateFloor)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", fastest);

}  // namespace

BENCHMARK_MAIN();
