#include "editor/routing/routes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "editor/core/console.h"
#include "editor/core/state.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "editor/routing/linkspeed.h"

namespace karv::editor {
namespace {

// The route cost of a node not reached (yet): the highest there is.
constexpr uint16_t kUnreachedCost = 0xFFFF;
// From this pass on the level lists no longer tell every node of the level (level 0xFFFF is
// also the mark of unreached nodes), so such a pass scans the whole table.
constexpr uint32_t kScanFromPass = 0xFFFF;

// One computeRoutes. While it runs, the routing fields live in arrays indexed by the nodes'
// places in the table (1 for the lowest node number, 0 for none), so they are sized by the
// nodes present, not by the number space; a place ascends with the node number, so every
// order the computation keeps is the order of node numbers. The results are stored into the
// node records, as node numbers, at the end.
class RouteComputation {
 public:
  RouteComputation(EditorState& state, unsigned net, NodeRecord& root)
      : state_(state),
        ns_(state.network(net)),
        root_(root),
        rootInTable_(ns_.nodes.find(root.number) == &root),
        limit_(ns_.nodes.size() + 1),
        hopOnly_(routesByHops(state, net)),
        biasTerm_(static_cast<long double>(routeBias(state)) * static_cast<long double>(kHundred)) {
  }

  void run() {
    gather();
    routePhase();
    state_.out().write("Calculating Traffic Flow\r");
    flowPhase();
    store();
  }

 private:
  static constexpr uint8_t kPresent = 0x01;
  static constexpr uint8_t kDeleted = 0x02;
  static constexpr uint8_t kServer = 0x04;
  static constexpr uint8_t kTerminal = 0x08;

  // The table as arrays, and each node's usable slots (cost not negative, target present and
  // not deleted) in slot order with their cost and link speed.
  void gather() {
    record_.assign(limit_, nullptr);
    info_.assign(limit_, 0);
    ends_.resize(limit_);
    numbers_.reserve(ns_.nodes.size());
    numberOf_.assign(limit_, 0);
    placeOf_.assign(65536, 0);
    size_t slots = 0;
    for (NodeRecord& node : ns_.nodes) {
      const auto n = static_cast<uint16_t>(numbers_.size() + 1);
      numbers_.push_back(n);
      numberOf_[n] = node.number;
      placeOf_[node.number] = n;
      if (&node == &root_) rootPlace_ = n;
      record_[n] = &node;
      info_[n] = kPresent | (node.isDeleted() ? kDeleted : 0) |
                 (node.hasFlag(NodeFlag::Network_Server) ? kServer : 0) |
                 (node.hasFlag(NodeFlag::Terminal_Node) ? kTerminal : 0);
      ends_[n] = {node.rate, node.flags, node.flags2};
      slots += node.slotCount;
    }

    // The usable slots, and the free connections (the first slot of `from` naming `to` costs
    // 0) to or from a modem network service, for the link speed.
    targets_.reserve(slots);
    costs_.reserve(slots);
    std::vector<uint32_t> freePairs;
    first_.assign(limit_ + 1, 0);
    uint32_t next = 0;
    for (uint16_t n : numbers_) {
      const NodeRecord& s = *record_[n];
      while (next <= n) first_[next++] = static_cast<uint32_t>(targets_.size());
      const auto nodes = s.slotNodes();
      const auto slotCosts = s.slotCosts();
      const bool service = (ends_[n].flags & NodeFlag::Modem_Network_Service) != 0;
      for (unsigned k = 0; k < nodes.size(); ++k) {
        const uint16_t t = placeOf_[nodes[k]];
        if (t == 0) continue;  // no such node
        const int16_t c = slotCosts[k];
        if (c == 0 && (service || (ends_[t].flags & NodeFlag::Modem_Network_Service) != 0) &&
            slotCostTo(s, nodes[k]) == 0) {
          freePairs.push_back(uint32_t{n} << 16 | t);
        }
        if (c < 0 || (info_[t] & kDeleted) != 0) continue;
        targets_.push_back(t);
        costs_.push_back(c);
      }
    }
    while (next <= limit_) first_[next++] = static_cast<uint32_t>(targets_.size());
    if (hopOnly_) return;

    std::sort(freePairs.begin(), freePairs.end());
    auto isFree = [&](uint16_t from, uint16_t to) {
      return std::binary_search(freePairs.begin(), freePairs.end(), uint32_t{from} << 16 | to);
    };
    speeds_.resize(targets_.size());
    for (uint16_t n : numbers_) {
      for (uint32_t k = first_[n]; k < first_[n + 1]; ++k) {
        const uint16_t t = targets_[k];
        speeds_[k] =
            linkSpeedOf(ends_[n], ends_[t], [&] { return !isFree(n, t) && !isFree(t, n); });
      }
    }
  }

  // Route phase: hops, cost, via and serverHops of every node. Pass i expands the nodes at
  // level i, ascending, each one's slots in slot order.
  void routePhase() {
    route_.assign(limit_, Route{});
    moved_.assign((limit_ + 63) / 64, 0);
    std::vector<uint16_t> level;
    if (rootInTable_) {
      route_[rootPlace_].hops = 0;
      route_[rootPlace_].cost = 0;
      level.push_back(static_cast<uint16_t>(rootPlace_));
    }
    uint32_t pass = 0;
    do {
      state_.out().print("Analyzing pass %u\r", pass);
      changed_ = 0;
      if (pass < kScanFromPass) {
        for (uint16_t n : level) visit(n, pass);
      } else {
        for (uint16_t n : numbers_) visit(n, pass);
      }
      // The nodes moved to level pass + 1, ascending, are the next pass's candidates.
      level.clear();
      for (size_t word = 0; word < moved_.size(); ++word) {
        for (uint64_t bits = moved_[word]; bits != 0; bits &= bits - 1) {
          level.push_back(static_cast<uint16_t>(word * 64 + std::countr_zero(bits)));
        }
        moved_[word] = 0;
      }
      ++pass;
    } while (changed_ != 0);
  }

  // Expands node s in pass i if it is (still) at level i.
  void visit(uint16_t s, uint32_t i) {
    Route* const route = route_.data();
    if (route[s].hops != i) return;
    if (i != 0 && (info_[s] & kTerminal) != 0) return;
    const unsigned t = route[s].serverHops + ((info_[s] & kServer) != 0 ? 1u : 0u);
    const uint16_t* const targets = targets_.data();
    const uint32_t* const speeds = speeds_.data();
    const int16_t* const costs = costs_.data();
    // s never takes a route from itself (its offer to itself is never below its own cost),
    // so its cost stays the same through the loop.
    const long double sCost =
        static_cast<long double>(route[s].cost) * static_cast<long double>(kHundred);
    const uint32_t end = first_[s + 1];
    for (uint32_t k = first_[s]; k < end; ++k) {
      const uint16_t target = targets[k];
      if (i == 0) {
        // A neighbour whose callout entry has option R is not a first hop.
        const CalloutRecord* entry = ns_.callouts.find(numberOf_[target]);
        if (entry != nullptr && (entry->options & CalloutOption::R) != 0) continue;
      }
      float h = 0.0f;
      float g = 0.0f;
      if (!hopOnly_) {
        // The offer is never below s's own cost (g >= h >= s.cost x 100, which a float holds
        // exactly), so a target that costs less already keeps its route.
        if (route[target].cost < route[s].cost) continue;
        h = static_cast<float>(static_cast<long double>(costs[k]) *
                                   static_cast<long double>(kLinkCostScale) /
                                   static_cast<long double>(speeds[k]) +
                               sCost);
        // Levels between target and the new route, in 16 bits without sign: i + 1 for an
        // unreached target, 65535 for one reached earlier in this same pass.
        const uint16_t d = static_cast<uint16_t>(i - route[target].hops);
        g = static_cast<float>(static_cast<long double>(d) * biasTerm_ +
                               static_cast<long double>(h));
      }
      const float m = static_cast<float>(route[target].cost) * kHundred;
      const bool better = m > g;
      const bool tie = m == g && route[target].serverHops < t && route[target].hops == i + 1;
      if (!better && !tie) continue;

      const long double rounded = static_cast<long double>(h) / static_cast<long double>(kHundred) +
                                  static_cast<long double>(kCostRoundUp);
      route[target].cost = static_cast<uint16_t>(static_cast<int64_t>(rounded));
      route[target].via = s;
      route[target].hops = static_cast<uint16_t>(i + 1);
      route[target].serverHops = static_cast<uint8_t>(t);
      ++changed_;
      moved_[target >> 6] |= uint64_t{1} << (target & 63);
    }
  }

  // Traffic-flow phase. Every reachable node s walks its route back (q = s.via, q.via, ...),
  // adding 1 to the flow of each node on the way and taking as first hop the last one whose
  // predecessor is the root. The via links form a graph in which every node has at most one
  // successor, so the walks are counted together: a chain that ends gives each node on it
  // the number of walks that pass it (the reachable nodes behind it), and the first hop is
  // carried down from the end of the chain. Zero-cost connections can close a chain into a
  // loop; a walk is bounded by the number of nodes in the table, so one that enters a loop
  // goes round it until the bound and adds to the loop's nodes whole rounds plus one arc.
  void flowPhase() {
    firstHop_.resize(limit_);
    flow_.assign(limit_, 0);
    for (uint16_t n : numbers_) firstHop_[n] = n;
    classify();
    countWalks();

    float sum = 0.0f;
    unsigned reached = 0;
    for (uint16_t n : numbers_) {
      if (route_[n].hops == kUnreachedHops) {
        route_[n].cost = 0;
        firstHop_[n] = 0;
        continue;
      }
      sum += static_cast<float>(route_[n].hops);
      if (route_[n].via != 0) ++reached;
    }
    uint16_t average = 0;
    if (reached != 0) {
      const long double mean =
          static_cast<long double>(kHundred) * static_cast<long double>(sum) / reached;
      average = static_cast<uint16_t>(static_cast<int64_t>(mean));
    }
    if (rootInTable_) {
      flow_[rootPlace_] = kRootFlow;
      route_[rootPlace_].hops = average;
    } else {
      root_.flow = kRootFlow;
      root_.hops = average;
      root_.cost = 0;
    }
  }

  // The node named by n's via, 0 when there is none.
  uint16_t successor(uint16_t n) const {
    const uint16_t v = route_[n].via;
    return (info_[v] & kPresent) != 0 ? v : 0;
  }
  bool isStart(uint16_t n) const { return route_[n].hops != kUnreachedHops; }

  // Finds the loops, and for every other node its distance to the end of its chain or to
  // the loop the chain runs into.
  void classify() {
    std::vector<uint8_t> colour(limit_, 0);  // 0 not seen, 1 on the current path, 2 done
    depth_.assign(limit_, 0);
    entry_.assign(limit_, 0);
    loopOf_.assign(limit_, kNoLoop);
    loopPos_.assign(limit_, 0);
    std::vector<uint16_t> path;
    for (uint16_t start : numbers_) {
      if (colour[start] != 0) continue;
      path.clear();
      uint16_t x = start;
      while (x != 0 && colour[x] == 0) {
        colour[x] = 1;
        path.push_back(x);
        x = successor(x);
      }
      if (x != 0 && colour[x] == 1) {
        // The path ran into itself: the part from x on is a loop, in successor order.
        size_t from = path.size() - 1;
        while (path[from] != x) --from;
        Loop loop;
        loop.nodes.assign(path.begin() + static_cast<std::ptrdiff_t>(from), path.end());
        loop.arcs.assign(loop.nodes.size() + 1, 0);
        for (size_t j = 0; j < loop.nodes.size(); ++j) {
          const uint16_t y = loop.nodes[j];
          loopOf_[y] = static_cast<int32_t>(loops_.size());
          loopPos_[y] = static_cast<uint32_t>(j);
          entry_[y] = y;
          colour[y] = 2;
        }
        loops_.push_back(std::move(loop));
        path.resize(from);
      }
      for (size_t k = path.size(); k-- > 0;) {
        const uint16_t y = path[k];
        const uint16_t next = successor(y);
        if (next != 0) {
          depth_[y] = loopOf_[next] != kNoLoop ? 1 : depth_[next] + 1;
          entry_[y] = entry_[next];
        }
        colour[y] = 2;
      }
    }
  }

  // The walks of every reachable node counted together: along the chains that end, then
  // round the loops.
  void countWalks() {
    const std::vector<uint16_t> byDepth = nodesByDepth();
    const std::vector<uint64_t> behind = walksBehind(byDepth);
    const std::vector<uint16_t> lastToRoot = firstHopsDownChains(byDepth);
    for (uint16_t s : numbers_) {
      if (!isStart(s)) continue;
      const uint16_t next = successor(s);
      if (next == 0) continue;
      if (entry_[s] == 0) {
        if (lastToRoot[next] != 0) firstHop_[s] = lastToRoot[next];
      } else {
        walkIntoLoop(s, next);
      }
    }
    for (uint16_t y : numbers_) {
      if (loopOf_[y] == kNoLoop) addFlow(y, behind[y]);
    }
    for (const Loop& loop : loops_) {
      int64_t arcs = 0;
      for (size_t j = 0; j < loop.nodes.size(); ++j) {
        arcs += loop.arcs[j];
        addFlow(loop.nodes[j], loop.rounds + static_cast<uint64_t>(arcs));
      }
    }
  }

  // The nodes by depth, deepest last, so that every node comes after its successor.
  std::vector<uint16_t> nodesByDepth() const {
    const size_t n = numbers_.size();
    std::vector<uint16_t> byDepth(n);
    std::vector<uint32_t> first(n + 1, 0);
    for (uint16_t x : numbers_) ++first[depth_[x] + 1];
    for (size_t d = 1; d <= n; ++d) first[d] += first[d - 1];
    for (uint16_t x : numbers_) byDepth[first[depth_[x]]++] = x;
    return byDepth;
  }

  // The walks through each node that is not on a loop: the reachable nodes behind it.
  std::vector<uint64_t> walksBehind(const std::vector<uint16_t>& byDepth) const {
    std::vector<uint64_t> behind(limit_, 0);
    for (size_t k = byDepth.size(); k-- > 0;) {
      const uint16_t y = byDepth[k];
      const uint16_t next = successor(y);
      if (next == 0 || loopOf_[next] != kNoLoop || loopOf_[y] != kNoLoop) continue;
      behind[next] += behind[y] + (isStart(y) ? 1 : 0);
    }
    return behind;
  }

  // The first hop carried down each chain that ends: the node nearest the end whose
  // predecessor is the root.
  std::vector<uint16_t> firstHopsDownChains(const std::vector<uint16_t>& byDepth) const {
    std::vector<uint16_t> lastToRoot(limit_, 0);
    for (uint16_t y : byDepth) {
      if (entry_[y] != 0) continue;
      const uint16_t next = successor(y);
      if (next != 0 && lastToRoot[next] != 0) {
        lastToRoot[y] = lastToRoot[next];
      } else if (rootInTable_ && route_[y].via == rootPlace_) {
        lastToRoot[y] = y;
      }
    }
    return lastToRoot;
  }

  // The walk of s (whose successor is next) reaches a loop after `tail` nodes off it and
  // spends the rest of the bound (the number of nodes) going round from the node where it
  // enters: whole rounds for every node of the loop, and one arc.
  void walkIntoLoop(uint16_t s, uint16_t next) {
    const uint64_t bound = numbers_.size();
    const bool onLoop = loopOf_[s] != kNoLoop;
    const uint64_t tail = onLoop ? 0 : static_cast<uint64_t>(depth_[s]) - 1;
    const uint16_t enter = onLoop ? next : entry_[s];
    Loop& loop = loops_[static_cast<size_t>(loopOf_[enter])];
    const uint64_t length = loop.nodes.size();
    const uint64_t steps = bound - tail;
    loop.rounds += steps / length;
    const uint64_t arc = steps % length;
    const uint64_t at = loopPos_[enter];
    if (arc == 0) return;
    loop.arcs[at] += 1;
    if (at + arc <= length) {
      loop.arcs[at + arc] -= 1;
    } else {
      loop.arcs[length] -= 1;
      loop.arcs[0] += 1;
      loop.arcs[at + arc - length] -= 1;
    }
  }

  // Flow is a 16-bit counter: adding c wraps as c single steps would.
  void addFlow(uint16_t n, uint64_t c) {
    flow_[n] = static_cast<uint16_t>(flow_[n] + static_cast<uint16_t>(c));
  }

  void store() {
    for (uint16_t n : numbers_) {
      NodeRecord& node = *record_[n];
      node.hops = route_[n].hops;
      node.cost = route_[n].cost;
      node.via = numberOf_[route_[n].via];
      node.serverHops = route_[n].serverHops;
      node.firstHop = numberOf_[firstHop_[n]];
      node.flow = flow_[n];
    }
  }

  static constexpr int32_t kNoLoop = -1;

  struct Loop {
    std::vector<uint16_t> nodes;  // in successor order
    std::vector<int64_t> arcs;    // difference array of the partial rounds
    uint64_t rounds = 0;          // whole rounds, the same for every node of the loop
  };

  EditorState& state_;
  NetworkState& ns_;
  NodeRecord& root_;
  const bool rootInTable_;
  const size_t limit_;  // the arrays by place hold the places below this
  uint32_t rootPlace_ = 0;  // the root's place when it is in the table
  const bool hopOnly_;
  const long double biasTerm_;  // bias x 100
  uint64_t changed_ = 0;

  // The table.
  std::vector<uint16_t> numbers_;   // the places 1..n, ascending
  std::vector<uint16_t> numberOf_;  // node number of each place; 0 for place 0
  std::vector<uint16_t> placeOf_;   // place of each node number; 0 when there is no such node
  std::vector<NodeRecord*> record_;
  std::vector<uint8_t> info_;
  std::vector<LinkEnd> ends_;
  // The usable slots of all nodes in node and slot order; node n's are first_[n] up to
  // first_[n + 1].
  std::vector<uint32_t> first_;
  std::vector<uint16_t> targets_;
  std::vector<int16_t> costs_;    // slot costs in cents
  std::vector<uint32_t> speeds_;  // link speeds (not when by hops)

  // Routing fields by place.
  struct Route {
    uint16_t hops = kUnreachedHops;
    uint16_t cost = kUnreachedCost;
    uint16_t via = 0;
    uint8_t serverHops = 0;
  };
  std::vector<Route> route_;
  std::vector<uint16_t> firstHop_, flow_;
  std::vector<uint64_t> moved_;  // nodes moved in this pass, one bit per place

  // Route chains.
  std::vector<uint32_t> depth_;  // steps to the end of the chain or to its loop
  std::vector<uint16_t> entry_;  // loop node the chain runs into (itself on a loop), or 0
  std::vector<int32_t> loopOf_;  // loop of a node on one, or kNoLoop
  std::vector<uint32_t> loopPos_;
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
  RouteComputation(state, net, root).run();
  ns.routeRoot = root.number;
}

}  // namespace karv::editor
