#include "editor/nodedb/listfiles/connectlist.h"

#include <vector>

#include "common/textout.h"
#include "common/timeservice.h"
#include "editor/core/state.h"
#include "editor/nodedb/listfiles/listfile.h"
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

// A connection token as it is stored: the target (|t| modulo 65536) and the cost in cents
// (kWithdrawnCost for a negative t).
struct Connection {
  uint16_t target = 0;
  int16_t stored = 0;
};

// Reads one line of a connection list, token by token: "@n" makes node n current, "~n" sets
// the file's time, anything else is a connection of the current node (or nothing without
// one). A connection is read (readPlainConnection, or readConnection for the other forms),
// then stored as it is (base mode) or checked against the table first (update mode,
// applyUpdate).
class ConnectionLineReader {
 public:
  ConnectionLineReader(EditorState& state, unsigned net, NodeRecord* current, ListFileId which,
                       ListMode mode, ConnectionCursor& cursor)
      : state_(state),
        ns_(state.states[net]),
        net_(net),
        which_(which),
        mode_(mode),
        update_(mode != BaseMode),
        own_(state.networks[net].nodeNumber()),
        current_(current),
        cursor_(cursor) {}

  NodeRecord* read(std::string_view line) {
    const char* p = line.data();
    const char* const e = p + line.size();
    while (true) {
      p = skipBreaks(p, e);
      if (p >= e) break;
      Connection c;
      if (current_ != nullptr && readPlainConnection(p, e, c)) {
        take(c);
        continue;
      }
      const char* end = p;
      while (end < e && !isBreak(*end)) ++end;
      std::string_view token(p, static_cast<size_t>(end - p));
      p = end;
      if (token[0] == '@') {
        readNodeToken(token);
      } else if (token[0] == '~') {
        ns_.connectTime[which_.region()] = leadingNumber(token.substr(1));
      } else if (current_ != nullptr) {
        take(readConnection(token));
      }
    }
    return current_;
  }

 private:
  // "@n": node n becomes current, made when absent (unless connection lists may not make
  // nodes); a node made by a region file gets the file's region.
  void readNodeToken(std::string_view token) {
    auto n = static_cast<uint16_t>(leadingNumber(token.substr(1)));
    current_ = nullptr;
    cursor_.node = nullptr;
    if (n == 0) return;
    NodeRecord* node = ns_.nodes.find(n);
    if (node == nullptr) {
      // Spill files name only nodes that existed, so they always create them.
      if (mode_ != RestoreMode && state_.settings.has(NoNodesFromConnections)) return;
      node = addNode(state_, net_, n);
      if (update_) node->state |= NodeState::Added;
      if (which_.placesNodes()) node->region = which_.region();
    }
    if (mode_ == RestoreMode) {
      node->state |= NodeState::ConnectionsChanged;
      ns_.markModified();
    }
    current_ = node;
    if (!update_ && hasNoConnection(*node)) cursor_ = ConnectionCursor{node, 0, 0};
  }

  // The usual connection token in one pass: digits, then its end, or "=" and an amount of
  // the plain form (up to five whole digits and up to two decimals, at least one digit; what
  // follows up to the token's end is ignored, as plainCents does). False (p unmoved) for
  // anything else, which is read the general way.
  static bool readPlainConnection(const char*& p, const char* e, Connection& c) {
    if (!isDigit(*p)) return false;
    size_t n = digitRun(p, e);
    uint32_t digits = digitsValue(p, n);
    const char* q = p + n;
    if (static_cast<int32_t>(digits) < 0) return false;
    uint32_t cents = 0;
    if (q < e && !isBreak(*q)) {
      if (*q != '=') return false;
      const char* r = q + 1;
      size_t whole = digitRun(r, e);
      if (whole > 5) return false;
      cents = digitsValue(r, whole);
      r += whole;
      size_t decimals = 0;
      if (r < e && *r == '.') {
        ++r;
        decimals = digitRun(r, e);
        if (decimals > 2) return false;
        for (size_t k = 0; k < decimals; ++k) cents = cents * 10 + static_cast<uint32_t>(r[k] - '0');
        r += decimals;
      }
      if (whole + decimals == 0) return false;
      for (; decimals < 2; ++decimals) cents *= 10;
      while (r < e && !isBreak(*r)) ++r;
      q = r;
    }
    p = q;
    c = Connection{static_cast<uint16_t>(digits),
                   static_cast<int16_t>(cents < 32767 ? cents : 32767)};
    return true;
  }

  // Any other connection token: "t" or "t=dollars", t a signed number.
  static Connection readConnection(std::string_view token) {
    ConnectionChange c = readConnectionToken(token);
    return Connection{c.target, c.cents};
  }

  // A connection of the current node: stored as it is in base mode, applied as a change in
  // update mode.
  void take(Connection c) {
    if (update_) {
      applyUpdate(c);
    } else {
      store(c, 0);
    }
  }

  // An update changes only what differs: a connection that names no node (0, or 0 modulo
  // 65536) or that already holds the cost changes nothing and marks nothing; any other
  // stamps the current node's region with the time and marks the network Modified.
  void applyUpdate(Connection c) {
    if (c.target == 0) return;
    if (connectionCost(state_, net_, current_->number, c.target) == c.stored) return;
    ns_.connectTime[current_->region] = time_now();
    ns_.markModified();
    store(c, 1);
  }

  void store(Connection c, int reported) {
    if (appendInOrder(c, reported)) return;
    if (cursor_.node == current_) cursor_.node = nullptr;
    if (setConnectionCents(state_, net_, *current_, c.target, c.stored, reported) == nullptr &&
        ns_.nodes.find(c.target) != nullptr) {
      countLost();
    }
  }

  // A node being filled in base mode whose connections have come in ascending order cannot
  // hold the next, higher target yet: it goes into the next slot without a search. This does
  // what setConnection does for such a target (no callout entry is involved: neither end is
  // the own node). False when the connection must take the general way.
  bool appendInOrder(Connection c, int reported) {
    NodeRecord* node = current_;
    if (cursor_.node != node || reported != 0 || c.target <= cursor_.lastTarget ||
        c.target == node->number || node->number == own_ || c.target == own_) {
      return false;
    }
    if (!ns_.nodes.index().contains(c.target)) return true;
    if (cursor_.appended == node->slotCount && !growConnections(state_, net_, *node)) {
      countLost();
      return true;
    }
    node->slotNodes()[cursor_.appended] = c.target;
    node->slotCosts()[cursor_.appended] = c.stored;
    ns_.status &= static_cast<uint8_t>(~NetStatus::ConnectionsSorted);
    ns_.routeRoot = 0;
    node->state &= static_cast<uint8_t>(~NodeState::ConnectionsSorted);
    ++cursor_.appended;
    cursor_.lastTarget = c.target;
    return true;
  }

  // The target exists, so the node's 248 slots are all taken: count what is lost.
  void countLost() {
    auto& ignored = ns_.ignoredConnections;
    if (ignored.empty() || ignored.back().first != current_->number) {
      ignored.emplace_back(current_->number, 0);
    }
    ++ignored.back().second;
  }

  EditorState& state_;
  NetworkState& ns_;
  unsigned net_;
  ListFileId which_;
  ListMode mode_;
  bool update_;
  uint16_t own_;
  NodeRecord* current_;
  ConnectionCursor& cursor_;
};

}  // namespace

NodeRecord* readConnectionLine(EditorState& state, unsigned net, NodeRecord* current,
                               std::string_view line, ListFileId which, ListMode mode,
                               ConnectionCursor& cursor) {
  return ConnectionLineReader(state, net, current, which, mode, cursor).read(line);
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

ConnectionChange readConnectionToken(std::string_view token) {
  auto v = static_cast<int32_t>(leadingNumber(token));
  float dollars = 0.0f;
  size_t eq = token.find('=');
  if (eq != std::string_view::npos) dollars = leadingDollars(token.substr(eq + 1));
  int16_t cents = v < 0 ? centsFromDollars(-1.0f) : centsFromDollars(dollars);
  int64_t magnitude = v < 0 ? -int64_t{v} : int64_t{v};
  return ConnectionChange{static_cast<uint16_t>(magnitude), cents};
}

}  // namespace karv::editor
