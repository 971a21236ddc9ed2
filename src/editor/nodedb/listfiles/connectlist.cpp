#include "editor/nodedb/listfiles/connectlist.h"

#include <vector>

#include "common/timeservice.h"
#include "editor/core/state.h"
#include "editor/nodedb/listfiles/listfile.h"
#include "editor/nodedb/listfiles/textout.h"
#include "editor/nodedb/listfiles/tokens.h"
#include "editor/nodedb/tables/network.h"
#include "editor/nodedb/tables/tableops.h"

namespace karv::editor {

using namespace tokens;

NodeRecord* readConnectionLine(EditorState& state, unsigned net, NodeRecord* current,
                               std::string_view line, ListFileId which, ListMode mode) {
  ConnectionCursor cursor;
  return readConnectionLine(state, net, current, line, which, mode, cursor);
}

namespace {

// True when none of the node's slots names a node.
bool hasNoConnection(const NodeRecord& node) {
  for (uint16_t t : node.slotNodes()) {
    if (t != 0) return false;
  }
  return true;
}

}  // namespace

NodeRecord* readConnectionLine(EditorState& state, unsigned net, NodeRecord* current,
                               std::string_view line, ListFileId which, ListMode mode,
                               ConnectionCursor& cursor) {
  NetworkState& ns = state.states[net];
  const bool update = mode != BaseMode;
  const uint16_t own = state.networks[net].nodeNumber();
  auto countLost = [&] {
    // The target exists, so the node's 248 slots are all taken: count what is lost.
    auto& ignored = ns.ignoredConnections;
    if (ignored.empty() || ignored.back().first != current->number) {
      ignored.emplace_back(current->number, 0);
    }
    ++ignored.back().second;
  };
  auto store = [&](uint16_t target, int16_t stored, int reported) {
    if (cursor.node == current && reported == 0 && target > cursor.lastTarget &&
        target != current->number && current->number != own && target != own) {
      // What setConnection does for a target the node cannot hold yet (no callout entry
      // is involved: neither end is the own node).
      if (ns.nodes.find(target) == nullptr) return;
      if (cursor.appended == current->slotCount && !growConnections(state, net, *current)) {
        countLost();
        return;
      }
      current->slotNodes()[cursor.appended] = target;
      current->slotCosts()[cursor.appended] = stored;
      ns.status &= static_cast<uint8_t>(~NetStatus::ConnectionsSorted);
      ns.routeRoot = 0;
      current->state &= static_cast<uint8_t>(~NodeState::ConnectionsSorted);
      ++cursor.appended;
      cursor.lastTarget = target;
      return;
    }
    if (cursor.node == current) cursor.node = nullptr;
    if (setConnectionCents(state, net, *current, target, stored, reported) == nullptr &&
        ns.nodes.find(target) != nullptr) {
      countLost();
    }
  };
  // In base mode a connection is stored once the next token has been read, so the look-up of
  // its target in the node index is already under way; nothing reads the table in between.
  bool pending = false;
  uint16_t pendingTarget = 0;
  int16_t pendingCost = 0;
  auto storePending = [&] {
    if (!pending) return;
    store(pendingTarget, pendingCost, 0);
    pending = false;
  };
  const char* p = line.data();
  const char* const e = p + line.size();
  while (true) {
    while (p < e && isBreak(*p)) ++p;
    if (p >= e) break;
    if (current != nullptr && isDigit(*p)) {
      // The usual token in one pass: digits, then its end, or "=" and an amount of the plain
      // form. Anything else is read the general way below.
      const char* q = p;
      uint32_t digits = 0;
      while (q < e && isDigit(*q)) {
        digits = digits * 10u + static_cast<uint32_t>(*q - '0');
        ++q;
      }
      int16_t stored = 0;
      bool plain = false;
      if (static_cast<int32_t>(digits) >= 0) {
        if (q == e || isBreak(*q)) {
          plain = true;
        } else if (*q == '=') {
          const char* end = q + 1;
          while (end < e && !isBreak(*end)) ++end;
          if (plainCents(std::string_view(q + 1, static_cast<size_t>(end - q - 1)), stored)) {
            plain = true;
            q = end;
          }
        }
      }
      if (plain) {
        p = q;
        auto target = static_cast<uint16_t>(digits);
        if (!update) {
          ns.nodes.index().prefetch(target);
          storePending();
          pending = true;
          pendingTarget = target;
          pendingCost = stored;
          continue;
        }
        if (target == 0) continue;
        if (connectionCost(state, net, current->number, target) == stored) continue;
        ns.connectTime[current->region] = time_now();
        ns.markModified();
        store(target, stored, 1);
        continue;
      }
    }
    storePending();
    const char* end = p;
    while (end < e && !isBreak(*end)) ++end;
    std::string_view token(p, static_cast<size_t>(end - p));
    p = end;
    if (token[0] == '@') {
      auto n = static_cast<uint16_t>(leadingNumber(token.substr(1)));
      current = nullptr;
      cursor.node = nullptr;
      if (n == 0) continue;
      NodeRecord* node = ns.nodes.find(n);
      if (node == nullptr) {
        // Spill files name only nodes that existed, so they always create them.
        if (mode != RestoreMode && state.settings.has(NoNodesFromConnections)) continue;
        node = addNode(state, net, n);
        if (update) node->state |= NodeState::Added;
        if (which.placesNodes()) node->region = which.region();
      }
      if (mode == RestoreMode) {
        node->state |= NodeState::ConnectionsChanged;
        ns.markModified();
      }
      current = node;
      if (!update && hasNoConnection(*node)) cursor = ConnectionCursor{node, 0, 0};
      continue;
    }
    if (token[0] == '~') {
      ns.connectTime[which.region()] = leadingNumber(token.substr(1));
      continue;
    }
    if (current == nullptr) continue;
    auto v = static_cast<int32_t>(leadingNumber(token));
    float dollars = 0.0f;
    size_t eq = token.find('=');
    if (eq != std::string_view::npos) dollars = leadingDollars(token.substr(eq + 1));
    int16_t stored = v < 0 ? centsFromDollars(-1.0f) : centsFromDollars(dollars);
    int64_t magnitude = v < 0 ? -int64_t{v} : int64_t{v};
    auto target = static_cast<uint16_t>(magnitude);
    if (update) {
      // A number that names no node (0, or 0 modulo 65536) changes nothing.
      if (target == 0) continue;
      if (connectionCost(state, net, current->number, target) == stored) continue;
      ns.connectTime[current->region] = time_now();
      ns.markModified();
    }
    store(target, stored, update ? 1 : 0);
  }
  storePending();
  return current;
}

bool writeConnectionList(EditorState& state, unsigned net, platform::File& stream, unsigned c) {
  if (!stream.isOpen()) return false;
  NetworkState& ns = state.states[net];
  ListStream out(stream);
  std::string& text = out.text();
  if (ns.connectTime[c % 256] != 0) {
    text.push_back('~');
    textout::decimal(text, ns.connectTime[c % 256]);
    text.push_back('\n');
  }
  const bool region = c >= 1 && c <= 255;
  // Region + 1 of every node that is there and not deleted, 0 for the others: the targets
  // are looked up once per connection, and this keeps those lookups in a small array.
  std::vector<uint16_t> live(65536, 0);
  for (const NodeRecord& node : ns.nodes) {
    if (!node.isDeleted()) live[node.number] = static_cast<uint16_t>(node.region + 1);
  }
  long group = -1;
  for (const NodeRecord& s : ns.nodes) {
    if (s.isDeleted()) continue;
    if (region && s.region != c) continue;
    unsigned units = 0;
    bool written = false;
    auto targets = s.slotNodes();
    auto costs = s.slotCosts();
    for (size_t k = 0; k < targets.size(); ++k) {
      if (targets[k] == 0 || costs[k] < 0) continue;
      uint16_t target = live[targets[k]];
      if (target == 0) continue;
      unsigned targetRegion = target - 1u;
      if (c == kBetweenRegions && targetRegion == s.region && s.region != 0) continue;
      if (region && targetRegion != s.region) continue;
      if (!written) {
        if (s.number / 50 != group) text.push_back('\n');
        text.push_back('@');
        textout::left(text, s.number, 7);
      } else if (units != 0) {
        text.push_back(' ');
      } else {
        text.append("\n\t");
      }
      textout::right(text, targets[k], 5);
      if (costs[k] != 0 || c == kWholeNetwork) {
        text.push_back('=');
        textout::dollars(text, costs[k]);
        units += 2;
      } else {
        units += 1;
      }
      if (units >= 12) units = 0;
      group = s.number / 50;
      written = true;
    }
    if (written) text.push_back('\n');
    out.check();
  }
  return out.close();
}

}  // namespace karv::editor
