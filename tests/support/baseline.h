// The reference the tests and benchmarks hold the routing engine to: a direct, unhurried
// transcription of how the editor has always routed a network. The node table is a linked
// list in ascending order and every lookup walks it from the head; each pass of the route
// phase visits the whole table; every reachable node walks its route back node by node.
// Only the tests and the benchmarks include this header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "editor/core/state.h"
#include "editor/nodedb/network_tables.h"

namespace karv::editor::baseline {

// slotNodes and slotCosts run in parallel: slot k holds a target and its cost, so both must move
// together. A target of 0 marks a free slot, and the route phase skips a connection whose cost is
// negative.
struct Node {
  uint16_t number = 0;
  uint32_t rate = 0;
  uint16_t flags = 0;
  uint16_t flags2 = 0;
  int32_t registration = 0;
  uint16_t phone[3] = {};
  uint8_t region = 0;
  char name[40] = {};
  char alias[9] = {};
  uint8_t state = 0;
  std::vector<uint16_t> slotNodes;
  std::vector<int16_t> slotCosts;
  // Routing fields.
  uint16_t hops = 0;
  uint16_t flow = 0;
  uint8_t serverHops = 0;
  uint16_t firstHop = 0;
  // The node before this one on the route from the root; 0 for the root itself and for nodes that
  // were not reached.
  uint16_t via = 0;
  uint16_t cost = 0;
};

struct Callout {
  uint16_t number = 0;
  uint16_t options = 0;
};

struct Network {
  std::list<Node> nodes;        // ascending by number
  std::list<Callout> callouts;  // table order
  uint8_t type = 0;
  bool noCostAccounting = false;
  float bias = 0.0f;
  uint16_t ownNode = 0;
  uint16_t routeRoot = 0;
  bool connectionsSorted = false;
};

// A copy of network net as the editor holds it.
inline Network snapshot(const EditorState& state, unsigned net, float bias) {
  const NetworkState& ns = state.states[net];
  Network copy;
  for (const NodeRecord& r : ns.nodes) {
    Node n;
    n.number = r.number;
    n.rate = r.rate;
    n.flags = r.flags;
    n.flags2 = r.flags2;
    n.registration = r.registration;
    std::memcpy(n.phone, r.phone, sizeof n.phone);
    n.region = r.region;
    std::memcpy(n.name, r.name, sizeof n.name);
    std::memcpy(n.alias, r.alias, sizeof n.alias);
    n.state = r.state;
    n.slotNodes.assign(r.slotNodes().begin(), r.slotNodes().end());
    n.slotCosts.assign(r.slotCosts().begin(), r.slotCosts().end());
    n.hops = r.hops;
    n.flow = r.flow;
    n.serverHops = r.serverHops;
    n.firstHop = r.firstHop;
    n.via = r.via;
    n.cost = r.cost;
    copy.nodes.push_back(std::move(n));
  }
  for (const CalloutRecord* c : ns.callouts) copy.callouts.push_back({c->number, c->options});
  copy.type = state.record(net).type();
  copy.noCostAccounting = state.settings.has(NoCostAccounting);
  copy.bias = bias;
  copy.ownNode = state.record(net).nodeNumber();
  // A snapshot of a network already routed from some root brings those results along, and
  // computeRoutes returns at once when asked for the same root.
  copy.routeRoot = ns.routeRoot;
  copy.connectionsSorted = ns.has(NetStatus::ConnectionsSorted);
  return copy;
}

inline Node* find(Network& net, uint16_t number) {
  // 0 stands for a free slot or for no via, so it must find nothing; this is also what ends the
  // walk back at the root.
  if (number == 0) return nullptr;
  for (Node& n : net.nodes) {
    if (n.number == number) return &n;
  }
  return nullptr;
}

inline const Callout* findCallout(const Network& net, uint16_t number) {
  for (const Callout& c : net.callouts) {
    if (c.number == number) return &c;
  }
  return nullptr;
}

// Returns -100 for a missing node or connection. linkSpeed tests just for nonzero, so a missing
// connection counts there like one that costs something.
inline int16_t connectionCost(Network& net, uint16_t from, uint16_t to) {
  Node* n = find(net, from);
  if (n == nullptr) return -100;
  for (size_t k = 0; k < n->slotNodes.size(); ++k) {
    if (n->slotNodes[k] == to) return n->slotCosts[k];
  }
  return -100;
}

inline uint32_t linkSpeed(Network& net, const Node& a, const Node& b) {
  uint32_t r = a.rate;
  if (b.rate < r) r = b.rate;
  // computeRoutes divides by this speed, so it must not be 0.
  if (r == 0) r = 1;
  // When neither direction is free and either node has flag 0x0080, the speed drops: 9600 becomes
  // 2400, and 2400 becomes 1200.
  if (connectionCost(net, a.number, b.number) != 0 &&
      connectionCost(net, b.number, a.number) != 0 &&
      ((a.flags & 0x0080) != 0 || (b.flags & 0x0080) != 0)) {
    if (r > 1200) {
      if (r > 2400) {
        r = 2400;
      } else {
        r = 1200;
      }
    }
  }
  if (r <= 2400) return r;
  unsigned common = a.flags & b.flags;
  unsigned common2 = a.flags2 & b.flags2;
  // The order of these tests decides, as the first match wins: two nodes at 57600 sharing 0x4000
  // and 0x0004 get 28800, not 21600. Without a matching shared flag the result is 2400, however
  // high the rates.
  if (r >= 57600 && (common2 & 0x0001)) return 57600;
  if (r >= 115200 && (common & 0x0004)) return 33600;
  if (r >= 28800 && (common & (0x8000 | 0x4000))) return 28800;
  if (r >= 57600 && (common & 0x0004)) return 21600;
  if (r >= 19200 && (common & 0x0002)) return 19200;
  if (r >= 38400 && (common & 0x0004)) return 16800;
  if (r >= 14400 && (common & (0x0004 | 0x0040))) return 14400;
  if (r >= 9600 && (common & (0x0004 | 0x0008 | 0x0020 | 0x0400))) return 9600;
  return 2400;
}

// The slot sort of the connection tables: an exchange sort that leaves free slots in place.
inline void sortConnections(Network& net) {
  if (net.connectionsSorted) return;
  for (Node& n : net.nodes) {
    if ((n.state & NodeState::ConnectionsSorted) != 0) continue;
    for (size_t i = 0; i + 1 < n.slotNodes.size(); ++i) {
      for (size_t j = i + 1; j < n.slotNodes.size(); ++j) {
        // A free slot is never swapped: targets 9, 0, 4 become 4, 0, 9.
        if (n.slotNodes[j] == 0) continue;
        if (n.slotNodes[i] > n.slotNodes[j]) {
          std::swap(n.slotNodes[i], n.slotNodes[j]);
          std::swap(n.slotCosts[i], n.slotCosts[j]);
        }
      }
    }
    n.state |= NodeState::ConnectionsSorted;
  }
  // Slot order can decide between equal routes, so routes computed before the sort no longer
  // count.
  net.routeRoot = 0;
  net.connectionsSorted = true;
}

// Route phase and traffic-flow phase from the node numbered rootNumber. The flow walks are
// bounded by the number of nodes.
inline void computeRoutes(Network& net, uint16_t rootNumber) {
  Node* root = find(net, rootNumber);
  if (root == nullptr || net.routeRoot == rootNumber) return;
  sortConnections(net);
  bool hopOnly = net.type != 0 || net.noCostAccounting;
  for (Node& n : net.nodes) {
    n.firstHop = n.number;
    n.cost = 0xFFFF;
    n.hops = 0xFFFF;
    n.serverHops = 0;
    n.via = 0;
    n.flow = 0;
  }
  root->hops = 0;
  root->cost = 0;

  uint32_t i = 0;
  unsigned long changed;
  // Pass i expands the nodes now at i hops. An improved target gets i + 1 hops, so the next pass
  // expands it, even if an earlier one already had. A pass without a change ends the phase.
  do {
    changed = 0;
    for (Node& s : net.nodes) {
      if (s.hops != i) continue;
      // Such a node can be reached but passes nothing on, unless it is the root.
      if (i != 0 && (s.flags & 0x2000) != 0) continue;
      unsigned t = s.serverHops;
      if ((s.flags & 0x0800) != 0) t = s.serverHops + 1;
      for (size_t k = 0; k < s.slotNodes.size(); ++k) {
        if (s.slotCosts[k] < 0) continue;
        Node* target = find(net, s.slotNodes[k]);
        if (target == nullptr || (target->state & 0x08) != 0) continue;
        // Pass 0 expands the root, whose callout options can bar a direct connection; the target
        // may still be reached through other nodes.
        if (i == 0) {
          const Callout* c = findCallout(net, target->number);
          if (c != nullptr && (c->options & 0x0010) != 0) continue;
        }
        float h;
        float g;
        if (hopOnly) {
          // With both at 0, the first node to reach a target takes it and sets its cost to 0;
          // after that, just the tie rule below can change its via.
          h = 0;
          g = 0;
        } else {
          uint32_t speed = linkSpeed(net, s, *target);
          long double x = (long double)s.slotCosts[k] * (long double)170.66667 / speed;
          x += (long double)s.cost * (long double)100.0f;
          h = (float)x;
          // The 16-bit wrap shapes the result. An unreached target (0xFFFF hops) gives i + 1; one
          // at 3 hops seen in pass 5 gives 2; one already set in this pass gives 65535, so at a
          // bias of 0.01 its cost must exceed the new one by about 655 to be replaced.
          uint16_t d = (uint16_t)(i - target->hops);
          long double y = (long double)d * ((long double)net.bias * (long double)100.0f);
          g = (float)(y + (long double)h);
        }
        float m = (float)target->cost * 100.0f;
        // On a tie, the target changes over for fewer serverHops, provided its present route is
        // also i + 1 hops long. Otherwise the earlier route stays, so table and slot order matter.
        if (m > g || (m == g && target->serverHops < t && target->hops == i + 1)) {
          // Rounds up: from the root, a slot cost of 100 at speed 9600 gives h = 1.78 and is
          // stored as 1, while a free connection adds nothing.
          long double c = (long double)h / (long double)100.0f + (long double)0.999998;
          target->cost = (uint16_t)(long long)c;
          target->via = s.number;
          target->hops = (uint16_t)(i + 1);
          target->serverHops = (uint8_t)t;
          changed += 1;
        }
      }
    }
    i += 1;
  } while (changed != 0);

  float sum = 0;
  unsigned reached = 0;
  size_t bound = net.nodes.size();
  for (Node& s : net.nodes) {
    if (s.hops == 0xFFFF) {
      s.cost = 0;
      s.firstHop = 0;
      continue;
    }
    sum += s.hops;
    if (s.via != 0) reached += 1;
    // With root 1 and route 1-5-9, node 9 starts at 5, whose via is 1, so its firstHop is 5. A
    // direct neighbour keeps its own number from the reset above.
    Node* q = find(net, s.via);
    for (size_t steps = 0; q != nullptr && steps < bound; ++steps) {
      q->flow += 1;
      if (q->via == rootNumber) s.firstHop = q->number;
      q = find(net, q->via);
    }
  }
  root->flow = 0xFFFF;
  if (reached != 0) {
    // The root's hops now become the average distance times 100: nodes at 1, 2 and 2 hops give
    // 166. That is why routingFiles writes 0 for the own node.
    root->hops = (uint16_t)(long long)((long double)100.0f * (long double)sum / reached);
  } else {
    root->hops = 0;
  }
  net.routeRoot = rootNumber;
}

// The routing files as the network software reads them, and CONTACT.NET merged with the
// statistics of oldContact (the previous file, "" when there is none).
struct Files {
  // Except in contact, entry i of each string describes the same node, in 9, 2, 68, 4 and 2 bytes
  // for alt, ind, net, reg and rou. A node must therefore be skipped before anything is appended.
  // contact holds 34 bytes per neighbour, highest number first.
  std::string alt, ind, net, reg, rou, contact;
};

inline void append16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

inline Files routingFiles(const Network& net, std::string_view oldContact) {
  Files files;
  std::list<std::string> contacts;  // each added at the head
  for (const Node& n : net.nodes) {
    if ((n.state & 0x08) != 0 || n.phone[0] == 0) continue;
    char alias[9] = {};
    for (size_t k = 0; k < 9 && n.alias[k] != 0; ++k) alias[k] = n.alias[k];
    files.alt.append(alias, 9);
    append16(files.ind, n.number);
    uint32_t reg = static_cast<uint32_t>(n.registration);
    for (int k = 0; k < 4; ++k) files.reg.push_back(static_cast<char>(reg >> (8 * k)));
    uint16_t hops = n.number == net.ownNode ? 0 : n.hops;
    // Hop counts from 32768 up, including the 0xFFFF of an unreached node, give route 0.
    uint16_t route = static_cast<int16_t>(hops) < 0 ? 0 : n.firstHop;
    append16(files.rou, route);

    uint8_t record[68] = {};
    putU16(record, n.number);
    char phone[24];
    std::snprintf(phone, sizeof phone, "%03u-%03u-%04u", n.phone[0], n.phone[1], n.phone[2]);
    phone[12] = 0;  // the field holds 12 characters and the NUL
    std::memcpy(record + 2, phone, std::strlen(phone));
    // Stopping at 39 characters keeps byte 54 zero, so the name ends before the region at 55.
    for (size_t k = 0; k < 39 && n.name[k] != 0; ++k) record[15 + k] = n.name[k];
    record[55] = n.region;
    putU16(record + 56, n.rate > 65535 ? 65535 : static_cast<uint16_t>(n.rate));
    putU16(record + 58, n.flags);
    putU16(record + 60, route);
    putU16(record + 62, hops);
    putF32(record + 64, net.type != 0 ? 0.0f : static_cast<float>(n.cost / 100.0));
    files.net.append(reinterpret_cast<const char*>(record), sizeof record);
    if (hops == 1) {
      std::string c(34, '\0');
      c[0] = static_cast<char>(n.number & 0xFF);
      c[1] = static_cast<char>(n.number >> 8);
      contacts.push_front(c);
    }
  }
  // An old record replaces the blank one of the same node whole. Records of nodes that are no
  // longer neighbours are dropped, as is an incomplete tail; of duplicates, the last wins.
  for (size_t at = 0; at + 34 <= oldContact.size(); at += 34) {
    std::string_view old = oldContact.substr(at, 34);
    for (std::string& c : contacts) {
      if (c.compare(0, 2, old.substr(0, 2)) == 0) c.assign(old);
    }
  }
  for (const std::string& c : contacts) files.contact += c;
  return files;
}

}  // namespace karv::editor::baseline
