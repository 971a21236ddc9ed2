/*
 * Applies a pending-update store to one network while holding each framed update to what its
 * sender may change. applyUpdateStore makes one SenderGate per framed update and hands it to
 * applyUpdateText, which puts node and connection entries to the gate as it applies them. The gate
 * settles the sender's role when it is built, collects refusals while entries are judged, and
 * writes them out in report(), so report() has to come last. Text without a frame gets no gate.
 */
#include "editor/exchange/trust.h"

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/filenames.h"
#include "common/format.h"
#include "common/records.h"
#include "common/timeservice.h"
#include "editor/core/console.h"
#include "editor/core/files.h"
#include "editor/core/state.h"
#include "editor/exchange/store.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"

namespace karv::editor {
namespace {

// report() recognises the guarded reasons by comparing pointers, not text, so a refusal must pass
// one of these constants itself; an equal literal written elsewhere may have another address.
const char* const kOutsideRegion = "outside the sender's region";
const char* const kMovesOut = "a move out of the sender's region";
const char* const kMovesIn = "a move into the sender's region";
const char* const kCoordinatorFlag = "a change of the network coordinator flag";
const char* const kDeletesOwn = "would delete this system's own node";
const char* const kOwnUnreachable = "would make this system's own node unreachable";
const char* const kTakesFlag = "would take the flag from the network coordinator";

// A node that the routing files hold and the saved lists keep: not deleted, named, with a phone.
bool listedAndDialable(const NodeRecord& node) {
  return !node.isDeleted() && node.name[0] != '\0' && node.phone[0] != 0;
}

bool liveTarget(const NetworkState& ns, uint16_t target) {
  const NodeRecord* node = ns.nodes.find(target);
  return node != nullptr && !node->isDeleted();
}

// Live connections of node out of it (to nodes that are there and not deleted).
unsigned liveConnections(const NetworkState& ns, const NodeRecord& node) {
  // Target 0 marks an empty slot and a negative cost a withdrawn connection; a cost of 0 still
  // counts as live.
  unsigned count = 0;
  auto targets = node.slotNodes();
  auto costs = node.slotCosts();
  for (size_t k = 0; k < targets.size(); ++k) {
    if (targets[k] != 0 && costs[k] >= 0 && liveTarget(ns, targets[k])) ++count;
  }
  return count;
}

// The gate of one directive's data: its sender's role, and what it refused.
class SenderGate : public UpdateGate {
 public:
  // The role is read from the node table once, here, and kept for the whole update. The
  // coordinator test comes before the flag test, so a network coordinator that also has the
  // GroupCoordinator flag is not limited to its region. The update is held by reference and must
  // outlive the gate.
  SenderGate(EditorState& state, unsigned net, const StoredUpdate& update)
      : state_(state), net_(net), update_(update) {
    const NetworkState& ns = state.states[net];
    own_ = state.record(net).nodeNumber();
    const uint16_t sender = update.fromNode;
    if (sender == 0) return;
    if (sender == ns.networkCoordinator) {
      role_ = Role::Network;
      return;
    }
    const NodeRecord* node = ns.nodes.find(sender);
    if (node != nullptr && node->hasFlag(NodeFlag::GroupCoordinator)) {
      role_ = Role::Region;
      region_ = node->region;
    }
  }

  // The guards for the own node and the coordinator's flag run before the region rules and bind
  // the Network role too. A null before means the entry adds a node.
  bool allowNode(const NodeRecord* before, const NodeRecord& after) override {
    const NetworkState& ns = state_.states[net_];
    if (role_ == Role::None) return refuse(after.number, nullptr);
    if (after.number == own_ && before != nullptr) {
      if (!before->isDeleted() && after.isDeleted()) return refuse(after.number, kDeletesOwn);
      // Only the step from dialable to not dialable is refused, so an own node that already lacks
      // a name or phone can still be edited.
      if (listedAndDialable(*before) && !listedAndDialable(after)) {
        return refuse(after.number, kOwnUnreachable);
      }
    }
    const bool flagBefore = before != nullptr && before->hasFlag(NodeFlag::NetworkCoordinator);
    const bool flagAfter = after.hasFlag(NodeFlag::NetworkCoordinator);
    // The sender is compared with the coordinator the table names now, so that coordinator may
    // give up its own flag while other senders cannot take it.
    if (before != nullptr && before->number == ns.networkCoordinator && flagBefore && !flagAfter &&
        update_.fromNode != ns.networkCoordinator) {
      return refuse(after.number, kTakesFlag);
    }
    if (role_ == Role::Region) {
      // With region_ 2, a node going from region 1 to 2 is a move in, while one that stays in 1 is
      // simply outside.
      if (before != nullptr && before->region != region_) {
        return refuse(after.number, after.region == region_ ? kMovesIn : kOutsideRegion);
      }
      // An existing node that gets here was in the sender's region, so a different region now is a
      // move out; a new node was never inside.
      if (after.region != region_) {
        return refuse(after.number, before != nullptr ? kMovesOut : kOutsideRegion);
      }
      if (flagBefore != flagAfter) return refuse(after.number, kCoordinatorFlag);
    }
    return true;
  }

  bool allowConnections(uint16_t source, const NodeRecord* before, uint8_t region,
                        std::span<const ConnectionChange> changes) override {
    const NetworkState& ns = state_.states[net_];
    if (role_ == Role::None) return refuse(source, nullptr);
    // The stored region decides when there is a record; the region argument serves only a source
    // without one.
    if (role_ == Role::Region && (before != nullptr ? before->region : region) != region_) {
      return refuse(source, kOutsideRegion);
    }
    // A source without a record has no stored connection to lose, so neither guard below applies.
    if (before == nullptr) return true;
    if (source == own_ && leavesNoConnection(*before, changes)) {
      return refuse(source, kOwnUnreachable);
    }
    if (!before->isDeleted() && withdrawsLastWayIn(ns, source, changes)) {
      return refuse(source, kOwnUnreachable);
    }
    return true;
  }

  void skippedLeadingLines(unsigned lines) override { leading_ += lines; }

  // The refusals of this update: listed in MERIDOX.LOG, the guarded ones shown on the screen.
  void report() {
    if (refused_.empty() && leading_ == 0 && !senderRefused_) return;
    const std::string name = state_.record(net_).name();
    const std::string when = time_text_local(update_.date);
    std::string entry;
    if (senderRefused_) {
      entry = format(
          "\r\n===> Update from %u@%u.%s [%s] (%u) refused: the sender is not a coordinator\r\n",
          unsigned{update_.fromUser}, unsigned{update_.fromNode}, name.c_str(), when.c_str(),
          unsigned{update_.minorType});
    } else {
      entry = format("\r\n===> Update from %u@%u.%s [%s] (%u) partly refused:\r\n",
                     unsigned{update_.fromUser}, unsigned{update_.fromNode}, name.c_str(),
                     when.c_str(), unsigned{update_.minorType});
      for (const auto& [node, reason] : refused_) {
        entry += format("@%u: %s\r\n", unsigned{node}, reason);
      }
    }
    // Skipped lines alone also produce an entry: the "partly refused" heading followed by just
    // this count.
    if (leading_ > 0) {
      entry += format("lines before the first entry skipped: %u\r\n", leading_);
    }
    std::string path = messageLogPath(state_.configuration.textDirectory());
    // appendWhole reports a failed write itself but leaves a failed open to its caller, so only
    // that case is reported here.
    if (appendWhole(state_, path, entry) == AppendResult::OpenFailed) {
      reportWriteFailure(state_, path, "cannot be opened");
    }
    for (const auto& [node, reason] : refused_) {
      if (reason == kDeletesOwn || reason == kOwnUnreachable || reason == kTakesFlag) {
        state_.out().print("\aUpdate from @%u refused for @%u: %s\n", unsigned{update_.fromNode},
                           unsigned{node}, reason);
      }
    }
  }

 private:
  enum class Role { None, Region, Network };

  // Without a role one flag stands for the whole update, which keeps the null reason out of
  // refused_, where report() would format it as a string. The false result lets callers return the
  // refusal directly.
  bool refuse(uint16_t node, const char* reason) {
    if (role_ == Role::None) {
      senderRefused_ = true;
    } else {
      refused_.emplace_back(node, reason);
    }
    return false;
  }

  // Whether the changes leave the own node, which has a live connection now, with none.
  bool leavesNoConnection(const NodeRecord& node, std::span<const ConnectionChange> changes) {
    const NetworkState& ns = state_.states[net_];
    // An own node that already has no live connection has nothing to lose, so the change is let
    // through.
    if (liveConnections(ns, node) == 0) return false;
    // The changes are played out on a copy of the slots. If node 22 holds 20 and 21 at 100 each,
    // "-20 -21" turns both costs negative, no live slot remains and the entry is refused; "-20"
    // alone leaves 21 and passes.
    std::vector<std::pair<uint16_t, int16_t>> slots;
    auto targets = node.slotNodes();
    auto costs = node.slotCosts();
    for (size_t k = 0; k < targets.size(); ++k) {
      if (targets[k] != 0) slots.emplace_back(targets[k], costs[k]);
    }
    for (const ConnectionChange& change : changes) {
      if (change.target == 0 || change.target == node.number) continue;
      if (ns.nodes.find(change.target) == nullptr) continue;  // stored nowhere
      bool found = false;
      for (auto& slot : slots) {
        if (slot.first == change.target) {
          slot.second = change.cents;
          found = true;
          break;
        }
      }
      if (!found) slots.emplace_back(change.target, change.cents);
    }
    for (const auto& slot : slots) {
      if (slot.second >= 0 && liveTarget(ns, slot.first)) return false;
    }
    return true;
  }

  // Whether the changes withdraw the last live connection into the own node.
  bool withdrawsLastWayIn(const NetworkState& ns, uint16_t source,
                          std::span<const ConnectionChange> changes) {
    bool withdraws = false;
    for (const ConnectionChange& change : changes) {
      if (change.target == own_ && change.cents < 0) withdraws = true;
    }
    // Withdrawing a connection that does not exist takes no way in from the own node.
    if (!withdraws || source == own_ || connectionCost(state_, net_, source, own_) < 0) {
      return false;
    }
    // One other live node with a connection in is enough. If 20 and 21 both reach 22, withdrawing
    // 20's passes because 21 remains; withdrawing 21's afterwards finds no other and is refused.
    for (const NodeRecord& node : ns.nodes) {
      if (node.number == source || node.number == own_ || node.isDeleted()) continue;
      if (connectionCost(state_, net_, node.number, own_) >= 0) return false;
    }
    return true;
  }

  EditorState& state_;
  unsigned net_;
  const StoredUpdate& update_;
  uint16_t own_ = 0;
  Role role_ = Role::None;
  uint8_t region_ = 0;
  std::vector<std::pair<uint16_t, const char*>> refused_;
  bool senderRefused_ = false;  // with no role: the whole update
  unsigned leading_ = 0;
};

}  // namespace

void applyUpdateStore(EditorState& state, unsigned net, ListKind kind, const std::string& path) {
  std::optional<std::string> bytes = readWholeFile(state, path, false);
  if (!bytes) return;
  forEachStoredUpdate(*bytes, [&](const StoredUpdate& update) {
    if (!update.framed) {
      applyUpdateText(state, net, kind, update.data, nullptr);
      return;
    }
    // The gate is built only after the earlier updates have been applied, so a sender that lost
    // its coordinator flag to one of them has no role here.
    SenderGate gate(state, net, update);
    applyUpdateText(state, net, kind, update.data, &gate);
    gate.report();
  });
}

}  // namespace karv::editor
