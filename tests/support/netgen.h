// Networks for the routing tests and benchmarks: a one-network editor state, and seeded
// random networks of several shapes built through the node database's own operations.
// Only the tests and the benchmarks include this header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/format.h"
#include "editor/core/console.h"
#include "editor/core/state.h"
#include "editor/nodedb/network_tables.h"
#include "editor/nodedb/services.h"

namespace karv::editor::netgen {

// An editor state with one network (index 0) named TESTNET, with the node database's services
// unless the caller lends others; no files (the world with a BBS tree is testing::World).
struct OneNetwork {
  explicit OneNetwork(uint16_t own = 1, uint8_t type = 0, const std::string& directory = "",
                 EditorServices services = nodeDatabaseServices())
      : state(console, std::move(services)) {
    NetworkRecord record;
    record.setType(type);
    record.setName("TESTNET");
    record.setDirectory(directory);
    record.setNodeNumber(own);
    state.networks.push_back(record);
    state.states.resize(1);
  }
  ~OneNetwork() { releaseNetwork(state, 0, false); }
  OneNetwork(const OneNetwork&) = delete;
  OneNetwork& operator=(const OneNetwork&) = delete;

  NetworkState& net() { return state.states[0]; }
  NodeRecord* find(uint16_t number) { return net().nodes.find(number); }

  // A node with a phone (area code 100) and the given rate and flags.
  NodeRecord& node(uint16_t number, uint32_t rate = 9600, uint16_t flags = 0) {
    NodeRecord* n = addNode(state, 0, number);
    n->rate = rate;
    n->flags = flags;
    n->phone[0] = 100;
    n->phone[1] = 555;
    n->phone[2] = number;
    std::string name = format("Node %u BBS", number);
    std::copy(name.begin(), name.end(), n->name);
    return *n;
  }
  // The connection from a to b at cost dollars (negative withdraws it).
  void connect(uint16_t a, uint16_t b, float dollars) {
    setConnection(state, 0, *find(a), b, dollars, 0);
  }
  void connectBoth(uint16_t a, uint16_t b, float dollars) {
    connect(a, b, dollars);
    connect(b, a, dollars);
  }

  ScriptedConsole console;
  EditorState state;
};

enum class Shape { Random, Chain, Star, Grid, Components, Tree };

struct Options {
  Shape shape = Shape::Random;
  unsigned nodes = 100;
  double degree = 3.0;         // connections per node (random and component shapes)
  bool sparseNumbers = false;  // node numbers spread over 1-65535 instead of 1..n
  double zeroCost = 0.15;      // share of free (0.00) connections
  double withdrawn = 0.08;     // share of withdrawn connections
  double oneWay = 0.3;         // share of connections without a reverse
  double server = 0.15;        // Network_Server nodes
  double terminal = 0.08;      // Terminal_Node nodes
  double mns = 0.08;           // Modem_Network_Service nodes
  double deleted = 0.04;       // Deleted nodes
  double phoneless = 0.04;     // nodes without a phone
  double calloutR = 0.3;       // callout entries with option R
  double oddSlots = 0.02;      // slots freed or aimed at missing nodes
};

// Options for seed: shapes, sizes and shares vary from seed to seed.
inline Options optionsFor(uint32_t seed) {
  std::mt19937 rng(seed * 2654435761u + 17);
  Options o;
  o.shape = static_cast<Shape>(rng() % 6);
  o.nodes = 2 + rng() % 180;
  o.degree = 1.0 + (rng() % 50) / 10.0;
  o.sparseNumbers = rng() % 3 == 0;
  if (rng() % 4 == 0) {
    // Many free connections between servers: ties and their loops.
    o.zeroCost = 0.6;
    o.server = 0.5;
  }
  return o;
}

// Fills the world's network: nodes with random modems, roles and states, connections of the
// chosen shape with random costs, callout entries with random options; own node and root is
// one of the nodes (returned).
inline uint16_t generate(OneNetwork& world, uint32_t seed, const Options& o) {
  std::mt19937 rng(seed);
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };

  std::vector<uint16_t> numbers(o.nodes);
  if (o.sparseNumbers) {
    std::vector<uint16_t> all(65535);
    std::iota(all.begin(), all.end(), uint16_t{1});
    std::shuffle(all.begin(), all.end(), rng);
    std::copy_n(all.begin(), o.nodes, numbers.begin());
  } else {
    std::iota(numbers.begin(), numbers.end(), uint16_t{1});
    std::shuffle(numbers.begin(), numbers.end(), rng);
  }

  static const uint32_t kRates[] = {0,     300,   1200,  2400,  4800,  9600,
                                    14400, 19200, 28800, 38400, 57600, 115200};
  static const uint16_t kModemBits[] = {0x0002, 0x0004, 0x0008, 0x0020, 0x0040,
                                        0x0400, 0x4000, 0x8000, 0x1000};
  for (uint16_t number : numbers) {
    NodeRecord& n = world.node(number, kRates[pick(std::size(kRates))]);
    for (uint16_t bit : kModemBits) {
      if (chance(0.3)) n.flags |= bit;
    }
    if (chance(o.server)) n.flags |= NodeFlag::Network_Server;
    if (chance(o.terminal)) n.flags |= NodeFlag::Terminal_Node;
    if (chance(o.mns)) n.flags |= NodeFlag::Modem_Network_Service;
    if (chance(0.1)) n.flags2 |= NodeFlag2::ISDN;
    if (chance(o.deleted)) n.state |= NodeState::Deleted;
    n.phone[0] = chance(o.phoneless) ? 0 : static_cast<uint16_t>(200 + pick(800));
    n.phone[1] = static_cast<uint16_t>(pick(1000));
    n.phone[2] = static_cast<uint16_t>(pick(10000));
    n.region = static_cast<uint8_t>(pick(4));
    n.registration = chance(0.5) ? static_cast<int32_t>(rng()) : 0;
    std::string alias = format("A%u", static_cast<unsigned>(pick(100000)));
    std::fill(std::begin(n.alias), std::end(n.alias), '\0');
    std::copy_n(alias.begin(), std::min<size_t>(alias.size(), 8), n.alias);
  }
  uint16_t root = numbers[pick(numbers.size())];
  world.state.networks[0].setNodeNumber(root);

  auto cost = [&]() -> float {
    if (chance(o.withdrawn)) return -1.0f;
    if (chance(o.zeroCost)) return 0.0f;
    switch (pick(4)) {
      case 0:
        return 0.10f;
      case 1:
        return 1.00f;
      case 2:
        return 0.25f;
      default:
        return static_cast<float>(1 + pick(500)) / 100.0f;
    }
  };
  auto link = [&](size_t a, size_t b) {
    if (a == b) return;
    world.connect(numbers[a], numbers[b], cost());
    if (!chance(o.oneWay)) world.connect(numbers[b], numbers[a], cost());
  };

  const size_t n = numbers.size();
  switch (o.shape) {
    case Shape::Random:
      for (size_t a = 0; a < n; ++a) {
        for (double k = pick(1000) / 1000.0; k < o.degree; k += 1.0) link(a, pick(n));
      }
      break;
    case Shape::Chain:
      for (size_t a = 0; a + 1 < n; ++a) link(a, a + 1);
      for (size_t extra = 0; extra < n / 10; ++extra) link(pick(n), pick(n));
      break;
    case Shape::Star: {
      size_t centre = pick(n);
      for (size_t a = 0; a < n; ++a) link(centre, a);
      for (size_t extra = 0; extra < n / 5; ++extra) link(pick(n), pick(n));
      break;
    }
    case Shape::Grid: {
      size_t width = 1;
      while (width * width < n) ++width;
      for (size_t a = 0; a < n; ++a) {
        if ((a + 1) % width != 0 && a + 1 < n) link(a, a + 1);
        if (a + width < n) link(a, a + width);
      }
      break;
    }
    case Shape::Components: {
      size_t parts = 2 + pick(3);
      for (size_t a = 0; a < n; ++a) {
        for (double k = pick(1000) / 1000.0; k < o.degree; k += 1.0) {
          size_t b = pick(n);
          if (a % parts == b % parts) link(a, b);
        }
      }
      break;
    }
    case Shape::Tree:
      for (size_t a = 1; a < n; ++a) link(pick(a), a);
      break;
  }

  // Odd slots: a freed slot, or one naming a node that is not in the table.
  for (NodeRecord& node : world.net().nodes) {
    auto targets = node.slotNodes();
    for (size_t k = 0; k < targets.size(); ++k) {
      if (targets[k] == 0 || !chance(o.oddSlots)) continue;
      uint16_t missing = static_cast<uint16_t>(1 + pick(65535));
      targets[k] = world.find(missing) == nullptr && chance(0.5) ? missing : 0;
    }
  }

  // Callout entries for the root's neighbours (the connections made some) and a few others,
  // with random options.
  for (size_t extra = 0; extra < n / 8; ++extra) addCallout(world.state, 0, numbers[pick(n)]);
  for (CalloutRecord* entry : world.net().callouts) {
    entry->options = static_cast<uint16_t>(rng() & 0x01EF);
    if (chance(o.calloutR)) entry->options |= CalloutOption::R;
  }
  return root;
}

}  // namespace karv::editor::netgen
