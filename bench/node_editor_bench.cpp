// The node editor's keys that touch every node, on a 65,535-node network, each driven through
// the editor itself with keys ("F" criteria "Q" to apply a condition, "A" from a far node,
// Tab for the listing, "O" for the sort), against one plain pass over the node table.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>

#include "editor/core/abort.h"
#include "editor/editors/condition.h"
#include "editor/editors/node_editor.h"
#include "editor/nodedb/list_files.h"
#include "editor/routing/routes.h"
#include "tests/support/netgen.h"

namespace karv::editor {
namespace {

constexpr unsigned kNodes = 65535;

// Plays keys; the screens are thrown away.
class KeyConsole : public Console {
 public:
  void play(std::string keys) {
    keys_ = std::move(keys);
    next_ = 0;
  }
  int getKey() override {
    return next_ < keys_.size() ? static_cast<unsigned char>(keys_[next_++]) : -1;
  }
  void write(std::string_view text) override { written_ += text.size(); }
  size_t written() const { return written_; }

 private:
  std::string keys_;
  size_t next_ = 0;
  size_t written_ = 0;
};

struct Big {
  Big() {
    netgen::Options o;
    o.shape = netgen::Shape::Random;
    o.nodes = kNodes;
    o.degree = 4.5;
    own = netgen::generate(world, 20240601u, o);
    world.state.access = AccessLevel::Sysop;
    world.state.console = &console;
    sortConnections(world.state, 0, false);
    // The node farthest (in hops) from the own node.
    computeRoutes(world.state, 0, *world.find(own));
    far = own;
    unsigned most = 0;
    for (const NodeRecord& n : world.net().nodes) {
      if (n.hops != 0xFFFF && n.hops > most && n.number != own) {
        most = n.hops;
        far = n.number;
      }
    }
    farHops = most;
  }
  void edit(const std::string& keys) {
    console.play(keys + "q");
    nodeEditor(world.state, 0);
  }
  netgen::OneNetwork world;
  KeyConsole console;
  uint16_t own = 0;
  uint16_t far = 0;
  unsigned farHops = 0;
};

Big& big() {
  static Big b;
  return b;
}

// One pass over the table, reading a field of every node: the unit the others are measured in.
void BM_OnePassOverTheTable(benchmark::State& st) {
  Big& b = big();
  for (auto _ : st) {
    unsigned long sum = 0;
    for (const NodeRecord& n : b.world.net().nodes) sum += n.rate + n.name[0];
    benchmark::DoNotOptimize(sum);
  }
  st.counters["nodes"] = static_cast<double>(b.world.net().nodes.size());
}
BENCHMARK(BM_OnePassOverTheTable)->Unit(benchmark::kMillisecond);

// "F" "Q": the empty condition selects all 65,535 nodes.
void BM_ApplyEmptyCondition(benchmark::State& st) {
  Big& b = big();
  b.world.net().editNode = b.world.find(b.own);
  for (auto _ : st) b.edit("fq");
  st.counters["selected"] = b.world.net().selectionCount;
}
BENCHMARK(BM_ApplyEmptyCondition)->Unit(benchmark::kMillisecond);

// A name and a flag criterion: every node's name is searched.
void BM_ApplyNameAndFlagCondition(benchmark::State& st) {
  Big& b = big();
  b.world.net().editNode = b.world.find(b.own);
  for (auto _ : st) b.edit("fn 12\r!q");
  st.counters["selected"] = b.world.net().selectionCount;
}
BENCHMARK(BM_ApplyNameAndFlagCondition)->Unit(benchmark::kMillisecond);

// The applying step alone (no screens): matching every node and building the selection.
void BM_SelectMatchingNameAndFlag(benchmark::State& st) {
  Big& b = big();
  NodeRecord condition;
  std::memcpy(condition.name, " 12", 4);
  condition.flags = NodeFlag::V32;
  unsigned selected = 0;
  for (auto _ : st) selected = selectMatching(b.world.state, 0, condition);
  st.counters["selected"] = selected;
}
BENCHMARK(BM_SelectMatchingNameAndFlag)->Unit(benchmark::kMillisecond);

void BM_SelectMatchingFlag(benchmark::State& st) {
  Big& b = big();
  NodeRecord condition;
  condition.flags = NodeFlag::V32;
  unsigned selected = 0;
  for (auto _ : st) selected = selectMatching(b.world.state, 0, condition);
  st.counters["selected"] = selected;
}
BENCHMARK(BM_SelectMatchingFlag)->Unit(benchmark::kMillisecond);

void BM_SelectMatchingEverything(benchmark::State& st) {
  Big& b = big();
  NodeRecord condition;
  unsigned selected = 0;
  for (auto _ : st) selected = selectMatching(b.world.state, 0, condition);
  st.counters["selected"] = selected;
}
BENCHMARK(BM_SelectMatchingEverything)->Unit(benchmark::kMillisecond);

// One editor cycle that only redraws the current node (a key without a command): the
// display's coordinator look-ups walk the table.
void BM_OneCycleOfTheDisplay(benchmark::State& st) {
  Big& b = big();
  b.world.net().editNode = b.world.find(b.own);
  for (auto _ : st) b.edit("");
}
BENCHMARK(BM_OneCycleOfTheDisplay)->Unit(benchmark::kMillisecond);

// "A" from the node farthest from the own node (the routes go stale before every run).
void BM_RoutesFromAFarNode(benchmark::State& st) {
  Big& b = big();
  for (auto _ : st) {
    b.world.net().routeRoot = 0;
    b.world.net().editNode = b.world.find(b.far);
    b.edit("a");
  }
  st.counters["farHops"] = b.farHops;
}
BENCHMARK(BM_RoutesFromAFarNode)->Unit(benchmark::kMillisecond);

// Tab with all nodes selected: the listing of 65,535 entries.
void BM_ListingOfAllNodes(benchmark::State& st) {
  Big& b = big();
  b.edit("fq");
  for (auto _ : st) b.edit("\t");
}
BENCHMARK(BM_ListingOfAllNodes)->Unit(benchmark::kMillisecond);

// "+" and "E": constant time whatever the table's size.
void BM_NextNodeAndGoTo(benchmark::State& st) {
  Big& b = big();
  b.world.net().editNode = b.world.find(b.own);
  for (auto _ : st) b.edit("+e" + std::to_string(b.far) + "\r");
}
BENCHMARK(BM_NextNodeAndGoTo)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace karv::editor

BENCHMARK_MAIN();
