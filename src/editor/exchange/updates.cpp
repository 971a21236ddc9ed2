#include "editor/exchange/updates.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "common/appender.h"
#include "common/filenames.h"
#include "common/format.h"
#include "common/packet.h"
#include "common/records.h"
#include "common/textout.h"
#include "editor/core/console.h"
#include "editor/core/files.h"
#include "editor/core/feedback.h"
#include "editor/core/state.h"
#include "editor/exchange/send.h"
#include "editor/exchange/store.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "platform/file.h"

namespace karv::editor {
namespace {

// Connections per line of a connection change entry; keeps every line far below the list
// readers' line length, so no token is ever split.
constexpr unsigned kConnectionsPerLine = 12;

// Which nodes this system may speak for, worked out once per change file.
struct Jurisdiction {
  bool everyNode = false;  // the network coordinator
  bool found = false;      // the own node is in the table
  uint16_t own = 0;
  uint8_t region = 0;  // ownRegion
  bool regionCoordinator = false;
  bool areaCoordinator = false;
  uint16_t area = 0;  // the own node's area code

  // The region test comes before the coordinator roles, so an area coordinator of region 2 with
  // area code 206 does not hold a 206 node of region 5. When the own node is not in the table,
  // only the network coordinator holds anything.
  bool holds(const NodeRecord& node) const {
    if (everyNode) return true;
    if (!found || node.region != region) return false;
    return node.number == own || regionCoordinator || (areaCoordinator && node.phone[0] == area);
  }
};

// For the network coordinator this returns early with found still false, which is enough because
// holds asks everyNode first. The same return keeps a missing own record from being dereferenced
// below.
Jurisdiction jurisdictionOf(const EditorState& state, unsigned net) {
  const NetworkState& ns = state.states[net];
  Jurisdiction j;
  j.everyNode = ns.has(NetStatus::IsCoordinator);
  j.own = state.record(net).nodeNumber();
  j.region = ns.ownRegion;
  const NodeRecord* own = ns.nodes.find(j.own);
  if (j.everyNode || own == nullptr) return j;
  j.found = true;
  j.area = own->phone[0];
  j.regionCoordinator =
      findCoordinator(state, net, ns.ownRegion, NodeFlag::GroupCoordinator, false) == j.own;
  j.areaCoordinator =
      findCoordinator(state, net, j.area, NodeFlag::AreaCoordinator, false) == j.own;
  return j;
}

void appendNodeEntry(const NodeRecord& node, std::string& out) {
  out.push_back('@');
  textout::decimal(out, node.number);
  out.push_back(' ');
  size_t roles = out.size();
  appendRoleMarks(node, out);
  if (out.size() > roles) out.push_back(' ');
  appendPhone(node, out);
  out.append(" #");
  textout::decimal(out, node.rate);
  out.append(" '");
  out.append(asRead(ListText::NodeAlias, node.aliasText()));
  out.append("' [");
  out.append(std::to_string(node.registration));
  out.append(" :");
  textout::decimal(out, node.region);
  out.push_back(' ');
  appendFlagCharacters(node, out);
  out.append(" \"");
  out.append(asRead(ListText::NodeName, node.nameText()));
  out.append("\"\n");
}

// Writes connections in slot order and skips empty slots (target 0). A node without connections
// still gets its line, such as "@20".
void appendConnectionEntry(const NodeRecord& node, std::string& out) {
  out.push_back('@');
  textout::decimal(out, node.number);
  auto targets = node.slotNodes();
  auto costs = node.slotCosts();
  unsigned onLine = 0;
  for (size_t k = 0; k < targets.size(); ++k) {
    if (targets[k] == 0) continue;
    // The break comes before the thirteenth connection, not after the twelfth, so no empty
    // continuation line can follow. 30 connections give lines of 12, 12 and 6.
    if (onLine == kConnectionsPerLine) {
      out.append("\n\t");
      onLine = 0;
    } else {
      out.push_back(' ');
    }
    // A negative cost marks a withdrawn connection and is written without an amount, as -30. Zero
    // is a real cost and takes the other branch.
    if (costs[k] < 0) {
      out.push_back('-');
      textout::decimal(out, targets[k]);
    } else {
      textout::decimal(out, targets[k]);
      out.push_back('=');
      textout::dollars(out, costs[k]);
    }
    ++onLine;
  }
  out.push_back('\n');
}

}  // namespace

void appendChangeEntry(const NodeRecord& node, int kind, std::string& out) {
  if (kind == kNodeChanges) {
    appendNodeEntry(node, out);
  } else {
    appendConnectionEntry(node, out);
  }
}

namespace {

// Writes the change file of one kind at path; the nodes it holds go into nodes. False, shown
// naming the file, when it could not be created or written whole.
bool writeChangeFile(EditorState& state, unsigned net, int kind, const std::string& path,
                     bool progress, std::vector<uint16_t>& nodes) {
  if (progress) state.out().print("Writing file:  %s\t\r", path.c_str());
  platform::File file;
  if (!file.open(path, platform::Mode::Write, true)) {
    state.noteFailedWrite();
    reportUnwritten(state, path, file.errorText());
    return false;
  }
  ListStream out(file);
  const Jurisdiction jurisdiction = jurisdictionOf(state, net);
  const uint8_t mark = kind == kNodeChanges ? NodeState::Changed : NodeState::ConnectionsChanged;
  for (const NodeRecord& node : state.states[net].nodes) {
    if ((node.state & mark) == 0 || !jurisdiction.holds(node)) continue;
    appendChangeEntry(node, kind, out.text());
    out.check();
    state.currentMethod = 0;
    nodes.push_back(node.number);
  }
  if (out.close()) return true;
  state.noteFailedWrite();
  reportUnwritten(state, path, file.errorText());
  return false;
}

// What the feedback of one command came to, told once at its end.
struct FeedbackRun {
  FeedbackFailures failures;
  unsigned unsent = 0;      // nodes whose feedback message could not be queued
  bool sendFailed = false;  // after the first, no more are tried
};

// The outbound pending file held for one command: every packet the command puts there goes
// into one appender and is written a batch at a time (when the batch is full and when the
// command asks), instead of an open, a lock, a journal record and a close per packet. A
// packet handed over is only queued; whether it reached the file is known at the next
// write, so the command asks failed() after each send and lost() for how many went with a
// write that failed.
class HeldOutbound {
 public:
  HeldOutbound(EditorState& state, unsigned net)
      : state_(state),
        path_(outboundPath(state.record(net).directory(), state.instance)),
        previous_(std::move(state.queueSink)) {
    state_.queueSink = [this](const std::string& where, const PacketHeader& header,
                              const uint16_t* list, std::string_view body) {
      if (where != path_) return previous_ && previous_(where, header, list, body);
      take(header, list, body);
      return true;
    };
  }
  ~HeldOutbound() {
    flush();
    state_.queueSink = std::move(previous_);
  }
  HeldOutbound(const HeldOutbound&) = delete;
  HeldOutbound& operator=(const HeldOutbound&) = delete;

  // Writes what is gathered. False when this or an earlier write failed.
  bool flush() {
    if (failed_) return false;
    if (!out_.isOpen()) return true;
    const size_t pending = out_.pendingPackets();
    if (!out_.flush()) {
      failWith(pending);
      return false;
    }
    if (pending > 0) noteAppended(state_, path_);
    return true;
  }
  bool failed() const { return failed_; }
  // The packets lost to a failure since the last call: the one that failed and those that
  // were waiting in its batch.
  unsigned lost() { return std::exchange(lost_, 0u); }

 private:
  void take(const PacketHeader& header, const uint16_t* list, std::string_view body) {
    if (failed_) {
      ++lost_;
      return;
    }
    if (!out_.isOpen()) {
      if (!out_.open(path_)) {
        // As a queue that cannot be opened for one packet: counted, not shown.
        failed_ = true;
        ++lost_;
        state_.noteFailedWrite();
        return;
      }
    }
    const size_t pending = out_.pendingPackets();
    if (!out_.append(header, list, body.data())) {
      failWith(pending + 1);
      return;
    }
    if (out_.pendingPackets() <= pending) noteAppended(state_, path_);  // a batch went out
  }
  void failWith(size_t packets) {
    failed_ = true;
    lost_ += static_cast<unsigned>(packets);
    reportWriteFailure(state_, path_, out_.errorText());
  }

  EditorState& state_;
  std::string path_;
  std::function<bool(const std::string&, const PacketHeader&, const uint16_t*,
                     std::string_view)>
      previous_;
  PacketAppender out_;
  bool failed_ = false;
  unsigned lost_ = 0;
};

// Appends the feedback text to each node's feedback file and sends the file to the node as a
// message (8/10). Called only once what the text tells of has gone out.
void giveFeedback(EditorState& state, unsigned net, const std::vector<uint16_t>& nodes,
                  std::string_view text, FeedbackRun& run, FeedbackFiles& files,
                  HeldOutbound& outbound) {
  if (text.empty()) return;
  for (uint16_t node : nodes) {
    if (run.sendFailed) {
      ++run.unsent;
      continue;
    }
    const std::string* body = files.write(node, text, run.failures);
    if (body == nullptr) continue;
    const bool refused =
        sendBytes(state, net, node, *body, MainType::Directive, Directive::SysopMessage) < 0;
    if (refused || outbound.failed()) {
      run.sendFailed = true;
      run.unsent += std::max(1u, outbound.lost());
    }
  }
}

// The end of a command's feedback: the last batch written (what it held counts as unsent when
// it cannot be), and the failures told.
void reportFeedback(EditorState& state, FeedbackRun& run, HeldOutbound& outbound) {
  if (!outbound.flush()) run.unsent += outbound.lost();
  reportFeedbackFailures(state, run.failures);
  if (run.unsent > 0) state.out().print("\aFeedback not sent to %u nodes.\n", run.unsent);
}

// Writes both change files, and only when both are whole sends them to destination (minor
// types nodeMinor and connectionMinor), then gives the feedback of the nodes whose changes
// went out. A destination of 0 with toNodeZero false sends nothing and gives no feedback.
void sendChanges(EditorState& state, unsigned net, uint16_t destination, bool toNodeZero,
                 uint16_t nodeMinor, uint16_t connectionMinor, std::string_view text,
                 const char* nodeWhat, const char* connectionWhat) {
  const std::string temp = state.configuration.tempDirectory();
  std::string nodes = nodeChangeFilePath(temp);
  std::string connections = connectionChangeFilePath(temp);
  std::vector<uint16_t> nodeList;
  std::vector<uint16_t> connectionList;
  if (!writeChangeFile(state, net, kNodeChanges, nodes, false, nodeList) ||
      !writeChangeFile(state, net, kConnectionChanges, connections, false, connectionList)) {
    state.out().print("\a%s not sent.\n", nodeWhat);
    return;
  }
  if (destination == 0 && !toNodeZero) return;
  HeldOutbound outbound(state, net);
  // Each change file is written out before any feedback tells of it.
  if (sendFile(state, net, destination, nodes, MainType::Directive, nodeMinor) < 0 ||
      !outbound.flush()) {
    state.out().print("\a%s not sent.\n", nodeWhat);
    return;
  }
  const bool connectionsSent =
      sendFile(state, net, destination, connections, MainType::Directive, connectionMinor) >= 0 &&
      outbound.flush();
  if (!connectionsSent) state.out().print("\a%s not sent.\n", connectionWhat);
  FeedbackRun run;
  FeedbackFiles files(state, net);
  giveFeedback(state, net, nodeList, text, run, files, outbound);
  if (connectionsSent) giveFeedback(state, net, connectionList, text, run, files, outbound);
  reportFeedback(state, run, outbound);
}

}  // namespace

void writeChanges(EditorState& state, unsigned net, int kind, const std::string& path,
                  bool progress, std::string_view feedback) {
  std::vector<uint16_t> nodes;
  writeChangeFile(state, net, kind, path, progress, nodes);
  FeedbackRun run;
  HeldOutbound outbound(state, net);
  FeedbackFiles files(state, net);
  giveFeedback(state, net, nodes, feedback, run, files, outbound);
  reportFeedback(state, run, outbound);
}

void issueUpdate(EditorState& state) {
  const unsigned net = state.currentNetwork;
  NetworkState& ns = state.states[net];
  const uint16_t own = state.record(net).nodeNumber();
  if (!ns.has(NetStatus::IsCoordinator) && ns.groupCoordinator != own) return;
  sortConnections(state, net, false);
  state.currentMethod = state.settings.defaultMethod;
  if (findRecord(ns.nodes, own) == nullptr) return;
  sendChanges(state, net, 0, true, Directive::NodeListUpdate, Directive::ConnectionUpdate,
              "Issued network update\n", "Network update", "Connection update");
}

void transmitRequests(EditorState& state) {
  const unsigned net = state.currentNetwork;
  NetworkState& ns = state.states[net];
  if (ns.has(NetStatus::IsCoordinator)) {
    issueUpdate(state);
    return;
  }
  state.currentMethod = 0;
  sortConnections(state, net, false);
  const uint16_t route = ns.requestRoute;
  std::string text = format("Sent requests to @%u for further approval\n", unsigned{route});
  // Without a node to route requests to, nothing is sent (node 0 would mean every node).
  sendChanges(state, net, route, false, Directive::NodeListRequest, Directive::ConnectionRequest,
              text, "Change requests", "Connection change requests");
}

}  // namespace karv::editor
