#include "editor/routing/routes.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "editor/core/console.h"
#include "editor/core/state.h"
#include "editor/nodedb/loadsave.h"
#include "editor/routing/linkspeed.h"

namespace karv::editor {
namespace {

constexpr uint16_t kUnreached = 0xFFFF;
// From this pass on the level lists no longer tell every node of the level (level 0xFFFF is
// also the mark of unreached nodes), so such a pass scans the whole table.
constexpr uint32_t kScanFromPass = 0xFFFF;

// Route phase: fills hops, cost, via and serverHops of every node from root.
class RoutePhase {
 public:
  RoutePhase(EditorState& state, unsigned net, NodeRecord& root)
      : state_(state),
        ns_(state.network(net)),
        root_(root),
        hopOnly_(routesByHops(state, net)),
        biasTerm_(static_cast<long double>(routeBias(state)) * static_cast<long double>(kHundred)),
        queued_(65536, 0) {}

  void run() {
    for (NodeRecord& node : ns_.nodes) {
      node.firstHop = node.number;
      node.cost = kUnreached;
      node.hops = kUnreached;
      node.serverHops = 0;
      node.via = 0;
      node.flow = 0;
    }
    root_.hops = 0;
    root_.cost = 0;

    // Level 0 is the root alone.
    std::vector<NodeRecord*> level;
    if (ns_.nodes.find(root_.number) == &root_) level.push_back(&root_);

    uint32_t pass = 0;
    do {
      state_.out().print("Analyzing pass %u\r", pass);
      changed_ = 0;
      moved_.clear();
      if (pass < kScanFromPass) {
        for (NodeRecord* node : level) visit(*node, pass);
      } else {
        for (NodeRecord& node : ns_.nodes) visit(node, pass);
      }
      // The nodes moved to level pass + 1, ascending, are the next pass's candidates.
      std::sort(moved_.begin(), moved_.end(),
                [](const NodeRecord* a, const NodeRecord* b) { return a->number < b->number; });
      level.swap(moved_);
      ++pass;
    } while (changed_ != 0);
  }

 private:
  // Expands node s in pass i if it is (still) at level i.
  void visit(NodeRecord& s, uint32_t i) {
    if (s.hops != i) return;
    if (i != 0 && s.hasFlag(NodeFlag::Terminal_Node)) return;
    const unsigned t = s.serverHops + (s.hasFlag(NodeFlag::Network_Server) ? 1u : 0u);
    const auto targets = s.slotNodes();
    const auto costs = s.slotCosts();
    for (unsigned k = 0; k < targets.size(); ++k) {
      const int16_t slotCost = costs[k];
      if (slotCost < 0) continue;
      NodeRecord* target = ns_.nodes.find(targets[k]);
      if (target == nullptr || target->isDeleted()) continue;
      if (i == 0) {
        // A neighbour whose callout entry has option R is not a first hop.
        const CalloutRecord* entry = ns_.callouts.find(target->number);
        if (entry != nullptr && (entry->options & CalloutOption::R) != 0) continue;
      }
      float h = 0.0f;
      float g = 0.0f;
      if (!hopOnly_) {
        const uint32_t speed = linkSpeed(s, *target);
        h = static_cast<float>(
            static_cast<long double>(slotCost) * static_cast<long double>(kLinkCostScale) /
                static_cast<long double>(speed) +
            static_cast<long double>(s.cost) * static_cast<long double>(kHundred));
        // Levels between target and the new route, in 16 bits without sign: i + 1 for an
        // unreached target, 65535 for one reached earlier in this same pass.
        const uint16_t d = static_cast<uint16_t>(i - target->hops);
        g = static_cast<float>(static_cast<long double>(d) * biasTerm_ +
                               static_cast<long double>(h));
      }
      const float m = static_cast<float>(target->cost) * kHundred;
      const bool better = m > g;
      const bool tie = m == g && target->serverHops < t && target->hops == i + 1;
      if (!better && !tie) continue;

      const long double rounded = static_cast<long double>(h) / static_cast<long double>(kHundred) +
                                  static_cast<long double>(kCostRoundUp);
      target->cost = static_cast<uint16_t>(static_cast<int64_t>(rounded));
      target->via = s.number;
      target->hops = static_cast<uint16_t>(i + 1);
      target->serverHops = static_cast<uint8_t>(t);
      ++changed_;
      if (queued_[target->number] != i + 1) {
        queued_[target->number] = i + 1;
        moved_.push_back(target);
      }
    }
  }

  EditorState& state_;
  NetworkState& ns_;
  NodeRecord& root_;
  const bool hopOnly_;
  const long double biasTerm_;  // bias x 100
  uint64_t changed_ = 0;
  std::vector<NodeRecord*> moved_;
  std::vector<uint32_t> queued_;  // per node number: 1 + the pass that last moved it
};

// Traffic-flow phase. Every reachable node s walks its route back (q = s.via, q.via, ...),
// adding 1 to the flow of each node on the way and taking as first hop the last one whose
// predecessor is the root. The via links form a graph in which every node has at most one
// successor, so the walks are computed together: a chain that ends gives each node on it
// the number of walks that pass it (the reachable nodes behind it), and the first hop is
// carried down from the end of the chain. Zero-cost connections can close a chain into a
// loop; a walk is bounded by the number of nodes in the table, so one that enters a loop
// goes round it until the bound and adds to the loop's nodes whole rounds plus one arc.
class FlowPhase {
 public:
  FlowPhase(EditorState& state, unsigned net, NodeRecord& root)
      : state_(state), ns_(state.network(net)), root_(root) {}

  void run() {
    state_.out().write("Calculating Traffic Flow\r");
    collect();
    classify();
    countWalks();

    float sum = 0.0f;
    unsigned reached = 0;
    for (NodeRecord* s : order_) {
      if (s->hops == kUnreached) {
        s->cost = 0;
        s->firstHop = 0;
        continue;
      }
      sum += static_cast<float>(s->hops);
      if (s->via != 0) ++reached;
    }
    root_.flow = 0xFFFF;
    root_.hops = 0;
    if (reached != 0) {
      const long double average =
          static_cast<long double>(kHundred) * static_cast<long double>(sum) / reached;
      root_.hops = static_cast<uint16_t>(static_cast<int64_t>(average));
    }
  }

 private:
  static constexpr int32_t kNone = -1;

  void collect() {
    order_.reserve(ns_.nodes.size());
    for (NodeRecord& node : ns_.nodes) order_.push_back(&node);
    std::vector<int32_t> position(65536, kNone);
    for (size_t x = 0; x < order_.size(); ++x) {
      position[order_[x]->number] = static_cast<int32_t>(x);
    }
    successor_.resize(order_.size());
    for (size_t x = 0; x < order_.size(); ++x) {
      uint16_t via = order_[x]->via;
      successor_[x] = via == 0 ? kNone : position[via];
    }
  }

  // Finds the loops, and for every other node its distance to the end of its chain or to
  // the loop the chain runs into.
  void classify() {
    const size_t n = order_.size();
    std::vector<uint8_t> colour(n, 0);  // 0 not seen, 1 on the current path, 2 done
    depth_.assign(n, 0);
    entry_.assign(n, kNone);
    loopOf_.assign(n, kNone);
    loopPos_.assign(n, 0);
    std::vector<int32_t> path;
    for (size_t start = 0; start < n; ++start) {
      if (colour[start] != 0) continue;
      path.clear();
      int32_t x = static_cast<int32_t>(start);
      while (x != kNone && colour[x] == 0) {
        colour[x] = 1;
        path.push_back(x);
        x = successor_[x];
      }
      if (x != kNone && colour[x] == 1) {
        // The path ran into itself: the part from x on is a loop, in successor order.
        size_t from = path.size();
        while (path[from - 1] != x) --from;
        --from;
        Loop loop;
        loop.nodes.assign(path.begin() + static_cast<std::ptrdiff_t>(from), path.end());
        loop.arcs.assign(loop.nodes.size() + 1, 0);
        const int32_t id = static_cast<int32_t>(loops_.size());
        for (size_t j = 0; j < loop.nodes.size(); ++j) {
          int32_t y = loop.nodes[j];
          loopOf_[y] = id;
          loopPos_[y] = static_cast<int32_t>(j);
          entry_[y] = y;
          colour[y] = 2;
        }
        loops_.push_back(std::move(loop));
        path.resize(from);
      }
      for (size_t k = path.size(); k-- > 0;) {
        int32_t y = path[k];
        int32_t next = successor_[y];
        if (next != kNone) {
          depth_[y] = loopOf_[next] != kNone ? 1 : depth_[next] + 1;
          entry_[y] = entry_[next];
        }
        colour[y] = 2;
      }
    }
  }

  void countWalks() {
    const size_t n = order_.size();
    const uint64_t bound = n;
    // Nodes by depth, deepest first, so that every node is done before its successor.
    std::vector<int32_t> byDepth(n);
    {
      std::vector<size_t> first(n + 1, 0);
      for (size_t x = 0; x < n; ++x) ++first[depth_[x] + 1];
      for (size_t d = 1; d <= n; ++d) first[d] += first[d - 1];
      for (size_t x = 0; x < n; ++x) byDepth[first[depth_[x]]++] = static_cast<int32_t>(x);
    }

    // Walks through each node that is not on a loop: the reachable nodes behind it.
    std::vector<uint64_t> behind(n, 0);
    for (size_t k = n; k-- > 0;) {
      int32_t y = byDepth[k];
      int32_t next = successor_[y];
      if (next == kNone || loopOf_[next] != kNone || loopOf_[y] != kNone) continue;
      behind[next] += behind[y] + (isStart(y) ? 1 : 0);
    }
    // First hop carried down each chain that ends: the node nearest the end whose
    // predecessor is the root.
    std::vector<int32_t> lastToRoot(n, kNone);
    for (size_t k = 0; k < n; ++k) {
      int32_t y = byDepth[k];
      if (entry_[y] != kNone) continue;
      int32_t next = successor_[y];
      if (next != kNone && lastToRoot[next] != kNone) {
        lastToRoot[y] = lastToRoot[next];
      } else if (order_[y]->via == root_.number) {
        lastToRoot[y] = y;
      }
    }

    for (size_t s = 0; s < n; ++s) {
      if (!isStart(static_cast<int32_t>(s))) continue;
      int32_t next = successor_[s];
      if (next == kNone) continue;
      if (entry_[s] == kNone) {
        if (lastToRoot[next] != kNone) order_[s]->firstHop = order_[lastToRoot[next]]->number;
        continue;
      }
      // The walk reaches a loop after `tail` nodes off it and spends the rest of the bound
      // going round from the node where it enters.
      uint64_t tail;
      int32_t enter;
      if (loopOf_[s] != kNone) {
        tail = 0;
        enter = next;
      } else {
        tail = static_cast<uint64_t>(depth_[s]) - 1;
        enter = entry_[s];
      }
      Loop& loop = loops_[loopOf_[enter]];
      const uint64_t length = loop.nodes.size();
      const uint64_t steps = bound - tail;
      loop.rounds += steps / length;
      const uint64_t arc = steps % length;
      const uint64_t at = static_cast<uint64_t>(loopPos_[enter]);
      if (arc == 0) continue;
      loop.arcs[at] += 1;
      if (at + arc <= length) {
        loop.arcs[at + arc] -= 1;
      } else {
        loop.arcs[length] -= 1;
        loop.arcs[0] += 1;
        loop.arcs[at + arc - length] -= 1;
      }
    }

    for (size_t y = 0; y < n; ++y) {
      if (loopOf_[y] == kNone) addFlow(*order_[y], behind[y]);
    }
    for (const Loop& loop : loops_) {
      int64_t arcs = 0;
      for (size_t j = 0; j < loop.nodes.size(); ++j) {
        arcs += loop.arcs[j];
        addFlow(*order_[loop.nodes[j]], loop.rounds + static_cast<uint64_t>(arcs));
      }
    }
  }

  bool isStart(int32_t x) const { return order_[x]->hops != kUnreached; }

  // Flow is a 16-bit counter: adding n wraps as n single steps would.
  static void addFlow(NodeRecord& node, uint64_t n) {
    node.flow = static_cast<uint16_t>(node.flow + static_cast<uint16_t>(n));
  }

  struct Loop {
    std::vector<int32_t> nodes;  // in successor order
    std::vector<int64_t> arcs;   // difference array of the partial rounds
    uint64_t rounds = 0;         // whole rounds, the same for every node of the loop
  };

  EditorState& state_;
  NetworkState& ns_;
  NodeRecord& root_;
  std::vector<NodeRecord*> order_;  // the table, ascending
  std::vector<int32_t> successor_;  // position of the node named by via, or kNone
  std::vector<int32_t> depth_;      // steps to the end of the chain or to its loop
  std::vector<int32_t> entry_;      // loop node the chain runs into (itself on a loop)
  std::vector<int32_t> loopOf_;
  std::vector<int32_t> loopPos_;
  std::vector<Loop> loops_;
};

}  // namespace

float routeBias(const EditorState& state) {
  float bias = state.status.connectionBias();
  if (std::isnan(bias) || bias < 0.0f) return 0.0f;
  if (bias > 1.0f) return 1.0f;
  return bias;
}

bool routesByHops(const EditorState& state, unsigned net) {
  return state.record(net).type() != 0 || state.settings.has(NoCostAccounting);
}

void computeRoutes(EditorState& state, unsigned net, NodeRecord& root) {
  NetworkState& ns = state.network(net);
  if (ns.routeRoot == root.number) return;
  std::string name = state.record(net).name();
  state.out().print("Analyzing %s connections.\n", name.c_str());
  sortConnections(state, net, false);
  RoutePhase(state, net, root).run();
  FlowPhase(state, net, root).run();
  ns.routeRoot = root.number;
}

}  // namespace karv::editor
