/*
 * Runs the interactive node editor: a loop shows the current node, reads one key and carries out
 * its command until the key for leaving comes. The commands share a session and the network's
 * editNode pointer, which decides what is shown and edited. In condition mode that pointer refers
 * to a scratch record inside the session instead of a node of the table, so the commands usable in
 * both modes test the mode before they touch the network's own data. Most edits pass through
 * markNodeChanged, which checks access, marks the node for saving and drops stale routes.
 */
#include "editor/editors/node_editor.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/format.h"
#include "common/packet.h"
#include "common/timeservice.h"
#include "editor/core/console.h"
#include "editor/core/console_ops.h"
#include "editor/core/state.h"
#include "editor/editors/condition.h"
#include "editor/editors/listing.h"
#include "editor/editors/node_session.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "editor/nodedb/networks.h"
#include "editor/routing/routes.h"
#include "editor/routing/shownode.h"

namespace karv::editor {
namespace {

constexpr char kCtrlG = 7;
constexpr char kBackspace = 8;  // what the console delivers for the Backspace/DEL key
constexpr char kEscape = 27;
constexpr char kDelete = 127;

// Each entry holds a key, the bits it flips and whether the flip makes computed routes stale. The
// low 16 bits belong to flags and the high 16 to flags2, which is why the ISDN bit is shifted. A
// key that networkCommand handles itself would never reach this table from there.
constexpr FlagKey kFlagKeys[] = {
    {'\\', NodeFlag::BBS_Front_End, false},
    {'|', NodeFlag::Telebit_PEP, true},
    {'<', NodeFlag::USR_HST, true},
    {'>', NodeFlag::Hayes_Series_V, true},
    {'!', NodeFlag::V32, true},
    {'$', NodeFlag::V32bis, true},
    {'=', NodeFlag::Modem_Network_Service, false},
    {'/', NodeFlag::Compucom_CSP, true},
    {'~', NodeFlag::Network_Server, true},
    {'X', NodeFlag::FAX, false},
    {'T', NodeFlag::Terminal_Node, true},
    {'V', NodeFlag::VFC, true},
    {'Y', NodeFlag::V34, true},
    {'J', uint32_t{NodeFlag2::ISDN} << 16, true},
};

// True only when readNumber reports a number; callers must not use value otherwise, and they give
// up the command without a change.
bool askNumber(EditorState& state, const char* prompt, uint32_t low, uint32_t high,
               uint32_t& value) {
  state.out().write(prompt);
  return readNumber(state, low, high, value) != 0;
}

// The node numbered number of net becomes current when it exists; true when it did.
bool makeCurrent(NodeEditorSession& session, uint16_t number) {
  // On a failed lookup the current node stays as it was, so callers may try a number without
  // checking it first.
  NodeRecord* node = session.ns().nodes.find(number);
  if (node == nullptr) return false;
  session.ns().editNode = node;
  return true;
}

// Commands that need sysop access and a real current node (network-editor mode).
NodeRecord* editableNode(NodeEditorSession& session) {
  return session.sysop() ? session.node() : nullptr;
}

// Past the last node, or with no current node, this goes on at the first; an empty table leaves
// editNode alone.
void nextNode(NodeEditorSession& session) {
  NetworkState& ns = session.ns();
  NodeRecord* next = ns.editNode != nullptr ? ns.nodes.next(ns.editNode->number) : nullptr;
  if (next == nullptr) next = ns.nodes.first();
  if (next != nullptr) ns.editNode = next;
  session.computeRegionName();
}

void previousNode(NodeEditorSession& session) {
  NetworkState& ns = session.ns();
  NodeRecord* previous = ns.editNode != nullptr ? ns.nodes.previous(ns.editNode->number) : nullptr;
  if (previous == nullptr) previous = ns.nodes.last();
  if (previous != nullptr) ns.editNode = previous;
  session.computeRegionName();
}

// Steps the cursor round the selection. With three entries, forward from 2 gives 3 and wraps to 0;
// backward from 0 is first set to 3 and then lowered to 2. A cursor left beyond a selection that
// has since shrunk is brought back into range the same way. The cursor moves even when the
// selected number has no node; the current node then stays.
void walkSelection(NodeEditorSession& session, bool forward) {
  NetworkState& ns = session.ns();
  if (ns.selection.empty() || ns.selectionCount == 0) return;
  const uint16_t count = ns.selectionCount;
  if (forward) {
    ns.selectionCursor = static_cast<uint16_t>(ns.selectionCursor + 1);
    if (ns.selectionCursor >= count) ns.selectionCursor = 0;
  } else {
    if (ns.selectionCursor == 0 || ns.selectionCursor > count) ns.selectionCursor = count;
    ns.selectionCursor = static_cast<uint16_t>(ns.selectionCursor - 1);
  }
  makeCurrent(session, ns.selection[ns.selectionCursor]);
  session.computeRegionName();
}

// "E", "@": go to a node, creating it at sysop access when asked.
void goToNode(NodeEditorSession& session) {
  EditorState& state = session.state;
  NetworkState& ns = session.ns();
  uint32_t value = 0;
  if (!askNumber(state, "Node #? ", 1, 65535, value)) return;
  const auto number = static_cast<uint16_t>(value);
  if (makeCurrent(session, number)) {
    session.computeRegionName();
    return;
  }
  // Without sysop access an unknown number ends the command silently; creation is not offered.
  if (!session.sysop()) return;
  state.out().print("Node %u does not exist.  Create it? ", number);
  if (askYesNo(state, YesNo::Enter) != YesNoAnswer::Yes) return;
  NodeRecord* node = addNode(state, session.net, number);
  if (node == nullptr) return;
  ns.editNode = node;
  node->region = ns.ownRegion;
  node->state = NodeState::Added;
  ns.markModified();
  // The name still belongs to the node left behind and would be shown with the new one.
  session.regionName.clear();
}

// Esc: the coordinator of an area code.
void areaCoordinatorNode(NodeEditorSession& session) {
  uint32_t value = 0;
  if (!askNumber(session.state, "US Area Code? ", 200, 999, value)) return;
  uint16_t number = findCoordinator(session.state, session.net, static_cast<uint16_t>(value),
                                    NodeFlag::AreaCoordinator, true);
  if (makeCurrent(session, number)) session.computeRegionName();
}

// The digits of text from begin to end as a number; false unless there are 1 to end - begin
// of them and nothing else.
bool phonePart(const std::string& text, size_t begin, size_t end, uint16_t& part) {
  // The clamp lets the last part be shorter than four digits: in "206-555-1" the part from 8 to 12
  // becomes 8 to 9 and gives 1. At most four digits are passed in, so the value (9999 at most)
  // fits uint16_t.
  if (end > text.size()) end = text.size();
  if (begin >= end) return false;
  uint32_t value = 0;
  for (size_t i = begin; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  part = static_cast<uint16_t>(value);
  return true;
}

// A phone typed as area-exchange-line: three unsigned decimal numbers of at most 3, 3 and 4
// digits with the dashes at the 4th and 8th characters. A sign, a blank or a longer part
// would not fit the node list's fixed phone columns, so such a text changes nothing.
bool parsePhone(const std::string& text, uint16_t (&phone)[3]) {
  // Nine characters are three digits, a dash, three digits, a dash and one digit; twelve allow
  // four in the last part. The length test must come first, since it makes the reads at 3 and 7
  // valid.
  if (text.size() < 9 || text.size() > 12 || text[3] != '-' || text[7] != '-') return false;
  // Parsed into a local array, so a bad last part cannot leave the node with half a new number.
  uint16_t parts[3];
  if (!phonePart(text, 0, 3, parts[0]) || !phonePart(text, 4, 7, parts[1]) ||
      !phonePart(text, 8, 12, parts[2])) {
    return false;
  }
  std::copy(std::begin(parts), std::end(parts), phone);
  return true;
}

// A refused text ends the command without a message. A valid one marks the node even if it equals
// the old phone, and routes stay valid because they are not reported as stale.
void phoneCommand(NodeEditorSession& session) {
  NodeRecord* node = editableNode(session);
  if (node == nullptr) return;
  session.state.out().write("Phone #? ");
  // One key more than a phone has: a line number of five digits is held, and refused,
  // rather than cut to four by the line editor.
  std::string text = readLine(session.state, 13, false, false);
  if (!parsePhone(text, node->phone)) return;
  markNodeChanged(session.state, session.net, node, 0, false);
  session.regionName = lookupRegion(session.state, text);
}

// The text of a cost in dollars, asked or (routing by hops) "0"; empty when none was typed.
std::string costText(NodeEditorSession& session, uint16_t from, uint16_t to) {
  if (routesByHops(session.state, session.net)) return "0";
  session.state.out().print("Cost from %lu to %lu? ", static_cast<unsigned long>(from),
                            static_cast<unsigned long>(to));
  return readLine(session.state, 5, false, false);
}

// strtod reads a leading number and ignores the rest; text without one gives 0, a free connection.
// An empty text never gets here, as connectCommand stops on it.
float dollars(const std::string& text) {
  return static_cast<float>(std::strtod(text.c_str(), nullptr));
}

// Sets the connection in both directions, each with its own cost. The first is stored before the
// second is asked, so an empty answer to the second question leaves a connection one way only.
void connectCommand(NodeEditorSession& session) {
  NodeRecord* node = editableNode(session);
  if (node == nullptr) return;
  EditorState& state = session.state;
  uint32_t value = 0;
  if (!askNumber(state, "Connect to? ", 1, 65535, value)) return;
  const auto target = static_cast<uint16_t>(value);
  std::string cost = costText(session, node->number, target);
  if (cost.empty()) return;
  NodeRecord* other = setConnection(state, session.net, *node, target, dollars(cost), 1);
  if (other == nullptr) return;
  cost = costText(session, target, node->number);
  if (cost.empty()) return;
  setConnection(state, session.net, *other, node->number, dollars(cost), 1);
}

void removeCommand(NodeEditorSession& session) {
  NodeRecord* node = editableNode(session);
  if (node == nullptr) return;
  EditorState& state = session.state;
  uint32_t value = 0;
  if (!askNumber(state, "Node # ? ", 1, 65535, value)) return;
  const auto target = static_cast<uint16_t>(value);
  bool both = false;
  // The arguments run from target to this node, the reverse of the connection being removed. A
  // negative cost means there is none, and then the question is left out.
  if (connectionCost(state, session.net, target, node->number) >= 0) {
    state.out().write("Delete reverse connection? ");
    both = askYesNo(state, 0) == YesNoAnswer::Yes;
  }
  removeConnection(state, session.net, *node, target, both);
}

// The delete-or-restore question for the current node; afterwards node T becomes current.
void deleteOrRestore(NodeEditorSession& session) {
  // Works as a toggle: Yes flips the Deleted bit, so the same command deletes and restores. The
  // node record stays in the table and is only marked.
  EditorState& state = session.state;
  NetworkState& ns = session.ns();
  if (NodeRecord* node = ns.editNode) {
    state.out().print("%s node %lu? ", node->isDeleted() ? "Restore" : "Delete",
                      static_cast<unsigned long>(session.current));
    if (askYesNo(state, 0) == YesNoAnswer::Yes) {
      // The callout entry is flipped together with its node, so a restore brings back both.
      if (CalloutRecord* callout = findRecord(ns.callouts, session.current)) {
        callout->edited ^= CalloutEdited::Deleted;
      }
      node->state ^= NodeState::Deleted;
      markNodeChanged(state, session.net, node, 0, false);
    }
  }
  // Runs whatever the answer was. For a plain delete the target is the node itself; after a copy
  // it is the new number, which moves the editor on to the copy.
  makeCurrent(session, session.target);
}

// What a copy takes from the node copied, read before anything is allocated (making room in
// another network may release this one).
struct CopySource {
  NodeRecord fields;
  bool valid = false;
};

// Copies the current node to a new number, in this network or another, then offers to delete the
// original; a Yes there makes the copy a renumbering. Connections, routing fields and callout
// settings are copied only inside the same network, since they refer to that network's own nodes.
void copyCommand(NodeEditorSession& session) {
  NodeRecord* node = editableNode(session);
  if (node == nullptr) return;
  EditorState& state = session.state;
  const unsigned net = session.net;
  uint32_t value = 0;
  if (!askNumber(state, "New Node # ? ", 1, 65535, value)) return;
  const auto number = static_cast<uint16_t>(value);
  session.target = number;

  // Taken by value because loading another network or adding a node may make the pointer invalid.
  // The slot fields are cleared so that this copy does not refer to the original's connection
  // block.
  NodeRecord source = *node;
  source.slotBlock = nullptr;
  source.slotCount = 0;

  unsigned receiving = net;
  if (state.networks.size() > 1) receiving = selectNetwork(state, static_cast<uint16_t>(net));
  NetworkState& rs = state.network(receiving);
  if (receiving != net && !rs.has(NetStatus::Loaded)) loadNetwork(state, receiving, false);
  // An existing number is refused before anything is added, so a copy cannot overwrite a node.
  if (rs.nodes.find(number) != nullptr) {
    state.out().print("\aNode @%u.%s already exists.\n", number,
                      state.record(receiving).name().c_str());
    return;
  }
  NodeRecord* copy = addNode(state, receiving, number);
  if (copy == nullptr) return;
  copy->flags = source.flags;
  copy->flags2 = source.flags2;
  copy->registration = source.registration;
  std::memcpy(copy->name, source.name, sizeof copy->name);
  copy->rate = source.rate;
  std::memcpy(copy->phone, source.phone, sizeof copy->phone);
  copy->state |= NodeState::Added;
  markNodeChanged(state, receiving, copy, 0, true);

  NetworkState& ns = session.ns();
  node = ns.nodes.find(session.current);  // still there unless this network was released
  // Everything below needs the original's live slots, so it is looked up afresh; the old pointer
  // may no longer be good.
  if (receiving == net && node != nullptr) {
    copy->region = source.region;
    copy->via = source.via;
    copy->cost = source.cost;
    copy->firstHop = source.firstHop;
    copy->hops = source.hops;
    copy->flow = source.flow;
    // Slots hold cents while setConnection takes dollars: 125 becomes 1.25.
    for (unsigned i = 0; i < node->slotCount; ++i) {
      const uint16_t to = node->slotNodes()[i];
      const int16_t cents = node->slotCosts()[i];
      setConnection(state, net, *copy, to, static_cast<float>(cents) / 100.0f, 1);
    }
    ns.editNode = copy;
    // Gives each node that connects to the original a connection to the copy at the same cost.
    // Negative costs are passed over, as they stand for no connection.
    for (NodeRecord& x : ns.nodes) {
      for (unsigned i = 0; i < x.slotCount; ++i) {
        if (x.slotNodes()[i] != session.current || x.slotCosts()[i] < 0) continue;
        setConnection(state, net, x, number, static_cast<float>(x.slotCosts()[i]) / 100.0f, 1);
        // setConnection may change the slots of x, so the walk over them ends at the first match.
        break;
      }
    }
    CalloutRecord* to = findRecord(ns.callouts, number);
    CalloutRecord* from = findRecord(ns.callouts, session.current);
    // Callout settings are carried over only when both numbers already have an entry; none is
    // created here.
    if (to != nullptr && from != nullptr) {
      to->macro = from->macro;
      to->everyDays = from->everyDays;
      to->forceDays = from->forceDays;
      to->windowOpen = from->windowOpen;
      to->windowClose = from->windowClose;
      to->timesPerDay = from->timesPerDay;
      std::memcpy(to->password, from->password, sizeof to->password);
    }
    // Makes the original current again, which the test below relies on: the delete question is
    // about the original, not the copy.
    ns.editNode = node;
  }
  if (ns.editNode != nullptr && ns.editNode->number == session.current) {
    deleteOrRestore(session);
  } else {
    // Reached when the original is no longer current, for example after its network was released;
    // the new number is then looked up in this network.
    makeCurrent(session, session.target);
  }
}

// The own node is never asked, and without a send service the command does nothing.
void versionRequest(NodeEditorSession& session) {
  NodeRecord* node = editableNode(session);
  if (node == nullptr) return;
  EditorState& state = session.state;
  if (node->number == state.record(session.net).nodeNumber()) return;
  if (!state.services.send) return;
  state.services.send(state, session.net, node->number, std::string(), MainType::Directive,
                      Directive::VersionRequest, true);
}

// Del: the node's data and connections both go out with the next update.
void resendNode(NodeEditorSession& session) {
  NodeRecord* node = editableNode(session);
  if (node == nullptr || !session.ns().has(NetStatus::IsCoordinator)) return;
  node->state |= NodeState::Changed | NodeState::ConnectionsChanged;
  session.ns().markModified();
}

// Needs no sysop access, because it computes routes and edits no node.
void routesFromCurrent(NodeEditorSession& session) {
  NodeRecord* node = session.node();
  if (node == nullptr) return;
  session.state.out().write("\r");
  computeRoutes(session.state, session.net, *node);
}

// One key of network-editor mode; false when the key leaves the editor.
bool networkCommand(NodeEditorSession& session, char key) {
  // Letters must arrive in upper case, since no case here or in the flag table takes a small one.
  // Commands that edit check access themselves or are guarded at the call.
  EditorState& state = session.state;
  const unsigned net = session.net;
  switch (key) {
    case 'A':
      routesFromCurrent(session);
      break;
    case 'B':
    case 'S':
      rateCommand(session);
      break;
    case 'C':
      connectCommand(session);
      break;
    case 'D':
      if (editableNode(session) != nullptr) deleteOrRestore(session);
      break;
    case 'E':
    case '@':
      goToNode(session);
      break;
    case 'F':
      enterConditionEditor(session);
      break;
    case 'G':
    case 'Z':
      regionCommand(session);
      break;
    case 'I':
      versionRequest(session);
      break;
    case 'M':
    case '#':
      copyCommand(session);
      break;
    case 'N':
      nameCommand(session);
      break;
    case 'O':
      sortConnections(state, net, false);
      break;
    case 'P':
      phoneCommand(session);
      break;
    case 'Q':
      return false;
    case 'R':
      removeCommand(session);
      break;
    case 'W':
      registrationCommand(session);
      break;
    case '+':
      nextNode(session);
      break;
    case '-':
      previousNode(session);
      break;
    case ']':
      walkSelection(session, true);
      break;
    case '[':
      walkSelection(session, false);
      break;
    case '\t':
      listingCommand(session);
      break;
    case kEscape:
      areaCoordinatorNode(session);
      break;
    case '^':
      if (session.sysop()) assignCoordinator(state, net, NodeFlag::AreaCoordinator, true);
      break;
    case '%':
      if (session.sysop()) assignCoordinator(state, net, NodeFlag::GroupCoordinator, true);
      break;
    case kCtrlG:
      if (session.sysop()) {
        // Stricter than the two roles above: sysop access is not enough, the network must also be
        // one this system coordinates.
        assignCoordinator(state, net, NodeFlag::NetworkCoordinator,
                          session.ns().has(NetStatus::IsCoordinator));
      }
      break;
    case kDelete:
    case kBackspace:
      resendNode(session);
      break;
    case '?':
      showHelp(state, session.sysop() ? 3 : 4);
      break;
    default:
      // A key that is no flag either is ignored, and the editor simply shows the node again.
      flagCommand(session, key);
      break;
  }
  return true;
}

// Whatever way the editor is left (also when the program ends inside it), the current node
// is a real node again and ConditionMode is clear.
struct LeaveConditionMode {
  NodeEditorSession& session;
  // Without this, editNode would keep pointing at the session's condition record after the session
  // is gone.
  ~LeaveConditionMode() {
    NetworkState& ns = session.ns();
    if (ns.has(NetStatus::ConditionMode)) {
      ns.editNode = ns.savedEditNode;
      ns.status &= static_cast<uint8_t>(~NetStatus::ConditionMode);
    }
  }
};

}  // namespace

void NodeEditorSession::computeRegionName() {
  const NodeRecord* n = node();
  if (n == nullptr || conditionMode()) {
    regionName.clear();
    return;
  }
  // Zero padding keeps the area and exchange at three digits each, so 206 and 5 give "206-005".
  regionName = lookupRegion(state, format("%03u-%03u", n->phone[0], n->phone[1]));
}

const FlagKey* findFlagKey(char key) {
  for (const FlagKey& flag : kFlagKeys) {
    if (flag.key == key) return &flag;
  }
  return nullptr;
}

// Call this for each edit of a node. flip toggles flag bits, low half in flags and high half in
// flags2; 0 only marks the node. A condition record may be edited without sysop access, and it
// leaves the network unmodified because it is not one of its nodes. With staleRoutes the route
// root is cleared, so routes computed earlier no longer count as current.
void markNodeChanged(EditorState& state, unsigned net, NodeRecord* node, uint32_t flip,
                     bool staleRoutes) {
  NetworkState& ns = state.network(net);
  const bool condition = ns.has(NetStatus::ConditionMode);
  if (state.access != AccessLevel::Sysop && !condition) return;
  if (node == nullptr) return;
  node->flags ^= static_cast<uint16_t>(flip & 0xFFFF);
  node->flags2 ^= static_cast<uint16_t>(flip >> 16);
  if (!condition) {
    node->state |= NodeState::Changed;
    ns.markModified();
  }
  if (staleRoutes) ns.routeRoot = 0;
}

void rateCommand(NodeEditorSession& session) {
  if (!session.mayEdit()) return;
  NodeRecord* node = session.node();
  uint32_t value = 0;
  if (!askNumber(session.state, "Baud Rate? ", 0, 460800, value)) return;
  // Rates go in steps of 300: 2400 and 14400 pass, 1000 leaves 100 and is refused. Zero passes
  // too.
  if (value % 300 != 0) {
    session.state.out().write("\aInvalid Baud Rate");
    return;
  }
  // Compared before the assignment, so typing the same rate again neither marks the node nor drops
  // the routes.
  if (value != node->rate) markNodeChanged(session.state, session.net, node, 0, true);
  node->rate = value;
}

void regionCommand(NodeEditorSession& session) {
  if (!session.mayEdit()) return;
  EditorState& state = session.state;
  NetworkState& ns = session.ns();
  NodeRecord* node = session.node();
  const bool condition = session.conditionMode();
  uint32_t value = 0;
  if (!askNumber(state, "Region? ", 1, 255, value)) return;
  // A region counts as existing when it has a group coordinator; 0 means none was found. A
  // condition only describes nodes to match, so it skips both this question and the time stamp
  // below.
  if (!condition && findCoordinator(state, session.net, static_cast<uint16_t>(value),
                                    NodeFlag::GroupCoordinator, true) == 0) {
    state.out().write("Create new Region? ");
    if (askYesNo(state, 0) != YesNoAnswer::Yes) return;
  }
  if (value != node->region) markNodeChanged(state, session.net, node, 0, false);
  // The time is set only for a region that has none yet. The prompt's range of 1 to 255 also keeps
  // the value within the node's one-byte region.
  if (!condition && ns.nodeListTime[value] == 0) ns.nodeListTime[value] = time_now();
  node->region = static_cast<uint8_t>(value);
}

void nameCommand(NodeEditorSession& session) {
  if (!session.mayEdit()) return;
  EditorState& state = session.state;
  NodeRecord* node = session.node();
  state.out().write("Node Name? ");
  // One byte less than the field is read, so the name always keeps its closing zero. The filter
  // refuses, key by key, what the node list could not hold in a name.
  std::string name = readLine(state, sizeof node->name - 1, false, false,
                              [](unsigned char c) { return typedTextHolds(ListText::NodeName, c); });
  if (!name.empty()) {
    if (name != node->nameText()) markNodeChanged(state, session.net, node, 0, false);
    // Clearing the whole field first leaves no tail of a longer old name behind the new one.
    std::memset(node->name, 0, sizeof node->name);
    std::memcpy(node->name, name.data(), name.size());
  }
  if (session.conditionMode()) return;
  state.out().print("Node Alias (%u Bytes)? ", static_cast<unsigned>(sizeof node->alias));
  // Unlike the name, the alias may fill its whole field and then has no closing zero; code that
  // reads it must stop at the field's size, as the strncmp below does.
  std::string alias = readLine(state, sizeof node->alias, false, false, [](unsigned char c) {
    return typedTextHolds(ListText::NodeAlias, c);
  });
  if (alias.empty()) return;
  // The zero padding makes a shorter alias differ from a longer one with the same start, and lets
  // the whole field be copied at once.
  char field[sizeof node->alias] = {};
  std::memcpy(field, alias.data(), alias.size());
  if (std::strncmp(field, node->alias, sizeof field) != 0) {
    markNodeChanged(state, session.net, node, 0, false);
  }
  std::memcpy(node->alias, field, sizeof field);
}

void registrationCommand(NodeEditorSession& session) {
  if (!session.mayEdit()) return;
  EditorState& state = session.state;
  NodeRecord* node = session.node();
  state.out().write("KARV Registration #? ");
  std::string text = readLine(state, 12, false, false);
  if (text.empty()) return;
  long value = leadingNumber(text);
  // Twelve characters can spell a number beyond 32 bits. It is cut to the nearest limit, such as
  // 2147483647, before the cast could change its value.
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  node->registration = static_cast<int32_t>(value);
  markNodeChanged(state, session.net, node, 0, false);
}

// The result tells whether the key is a flag key, not whether a flag changed: without edit rights
// it is still true. Pressing the same key twice restores the flag.
bool flagCommand(NodeEditorSession& session, char key) {
  const FlagKey* flag = findFlagKey(key);
  if (flag == nullptr) return false;
  if (session.mayEdit()) {
    markNodeChanged(session.state, session.net, session.node(), flag->bit, flag->staleRoutes);
  }
  return true;
}

void listingCommand(NodeEditorSession& session) {
  listSelection(session.state, session.net, "Current Selection", 0);
  showHelp(session.state, 0);
}

// A cost of -1 removes a connection. The call returns the node at the other end, which is needed
// for the reverse direction; without one, only this side is removed.
void removeConnection(EditorState& state, unsigned net, NodeRecord& node, uint16_t target,
                      bool both) {
  NodeRecord* other = setConnection(state, net, node, target, -1.0f, 1);
  if (other != nullptr && both) setConnection(state, net, *other, node.number, -1.0f, 1);
}

void assignCoordinator(EditorState& state, unsigned net, uint16_t role, bool allowed) {
  NetworkState& ns = state.network(net);
  NodeRecord* node = ns.editNode;
  if (!allowed || node == nullptr || ns.has(NetStatus::ConditionMode)) return;
  uint16_t key = 0;
  // The key says within what the role is unique: the area code, the region, or 0 for the whole
  // network.
  switch (role) {
    case NodeFlag::AreaCoordinator:
      key = node->phone[0];
      break;
    case NodeFlag::GroupCoordinator:
      key = node->region;
      break;
    case NodeFlag::NetworkCoordinator:
      key = 0;
      break;
    default:
      return;
  }
  uint16_t holder = findCoordinator(state, net, key, role, true);
  // A network this system does not coordinate may be changed only while the own node holds the
  // role, that is, to hand it over.
  if (holder != state.record(net).nodeNumber() && !ns.has(NetStatus::IsCoordinator)) return;
  // Takes the role from its holders one at a time until the lookup finds none. The hasFlag test
  // ends the loop when a node without the bit is returned, as clearing it would change nothing and
  // the same node would come back forever. The new holder gets its bit only afterwards, or the
  // loop would strip it again.
  for (;;) {
    NodeRecord* old = ns.nodes.find(findCoordinator(state, net, key, role, false));
    if (old == nullptr || !old->hasFlag(role)) break;
    old->flags &= static_cast<uint16_t>(~role);
    old->state |= NodeState::Changed;
  }
  node->flags |= role;
  node->state |= NodeState::Changed;
  ns.markModified();
}

void nodeEditor(EditorState& state, unsigned net) {
  NodeEditorSession session(state, net);
  NetworkState& ns = session.ns();
  ns.savedEditNode = nullptr;
  ns.status &= static_cast<uint8_t>(~NetStatus::ConditionMode);
  // Declared after the session and so destroyed before it, while the session it refers to still
  // exists.
  LeaveConditionMode guard{session};
  session.computeRegionName();
  for (;;) {
    if (session.conditionMode()) ns.editNode = &session.condition;
    NodeRecord* node = ns.editNode;
    showNode(state, net, node, node != nullptr, state.out(), session.regionName);
    if (node != nullptr) {
      // Refreshed on each round, because a command may have moved editNode; the delete and copy
      // commands rely on both numbers naming the node just shown.
      session.current = node->number;
      session.target = node->number;
      state.out().write("\n");
    }
    const bool condition = session.conditionMode();
    state.out().write(condition ? "Condition Editor: " : "Network Editor: ");
    char key = readKey(state);
    // The mode is read before the key, so a key that enters condition mode is still finished as a
    // network command. The editor is left only from network mode; no key in condition mode ends
    // this loop.
    if (condition) {
      conditionCommand(session, key);
    } else if (!networkCommand(session, key)) {
      return;
    }
  }
}

}  // namespace karv::editor
