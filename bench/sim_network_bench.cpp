// One update round across a simulated network of 1,000 BBSes, each with its own tree and its
// own MERIDOX: the coordinator renames nodes and changes connections, issues the update and
// saves; the carrier delivers; every node runs "meridox -N", which applies the update, saves
// and routes (RouteAfterUpdate). The nodes run side by side, one process per core, as the
// BBSes of a network would. Reported: the round's wall time, and how many nodes converged (their
// lists equal the coordinator's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/format.h"
#include "tests/sim/sim_network.h"

namespace karv::testing {
namespace {

const std::string kBin = KARV_BIN_DIR;

template <typename Work>
void eachNode(const std::vector<uint16_t>& nodes, Work work) {
  std::atomic<size_t> next{0};
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (size_t i = next++; i < nodes.size(); i = next++) work(nodes[i]);
    });
  }
  for (std::thread& thread : pool) thread.join();
}

void BM_UpdateRound(benchmark::State& state) {
  const unsigned n = static_cast<unsigned>(state.range(0));
  std::vector<SimNode> nodes = generatedNetwork(n);
  SimNetwork net(kBin + "/meridox", kBin + "/culdrave", nodes, generatedLinks(nodes));
  std::string keys = "E";
  for (unsigned k = 2; k <= n; k += n / 20) {
    keys += format("E%u\rNRound Renamed %u\r\r", k, k);
    if (k + 3 <= n) keys += format("C%u\r0.30\r0.30\r", k + 3);
  }
  keys += "QUSQY";
  std::vector<uint16_t> receivers = net.treeNodes();
  receivers.erase(std::remove(receivers.begin(), receivers.end(), uint16_t{1}), receivers.end());
  std::atomic<size_t> failed{0};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    net.meridox(1, {}, keys);
    CarryCount carried = net.carry();
    eachNode(receivers, [&](uint16_t node) {
      if (net.meridox(node, {"-N"}).exitCode != 0) ++failed;
    });
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["packets_carried"] = static_cast<double>(carried.delivered);
  }
  std::map<uint16_t, std::string> reference = net.nodeLines(1);
  std::atomic<size_t> converged{0};
  eachNode(receivers, [&](uint16_t node) {
    if (net.nodeLines(node) == reference) ++converged;
  });
  state.counters["nodes"] = n;
  state.counters["converged"] = static_cast<double>(converged + 1);
  state.counters["failed_runs"] = static_cast<double>(failed.load());
}
BENCHMARK(BM_UpdateRound)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace karv::testing

BENCHMARK_MAIN();
