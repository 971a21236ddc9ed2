#include "editor/routing/shownode.h"

#include <cstdint>
#include <iterator>

#include "common/format.h"
#include "editor/core/console.h"
#include "editor/core/state.h"
#include "editor/nodedb/network_tables.h"
#include "editor/routing/linkspeed.h"
#include "platform/file.h"

namespace karv::editor {
namespace {

// Each text ends in a space, so that matching words can be joined without further separators.
struct Word {
  uint16_t bit;
  const char* text;
};

// Words that can accompany any modem type. They appear in the order of this table, whatever the
// values of their bits.
constexpr Word kModemWords[] = {
    {NodeFlag::V34, "V.34 "},
    {NodeFlag::VFC, "V.FC "},
    {NodeFlag::V32bis, "V.32bis "},
    {NodeFlag::Telebit_PEP, "Telebit_PEP "},
    {NodeFlag::Compucom_CSP, "Compucom_CSP "},
    {NodeFlag::FAX, "FAX "},
};

// Terminal_Node is not listed here because propertyLines shows it on the status line.
constexpr Word kFlagWords[] = {
    {NodeFlag::Network_Server, "Network_Server "},
    {NodeFlag::BBS_Front_End, "BBS_Front_End "},
    {NodeFlag::Modem_Network_Service, "Modem_Network_Service "},
};

// Gives an empty string when no bit matches, which propertyLines uses to leave out the Flags line.
std::string words(uint16_t flags, const Word* first, const Word* last) {
  std::string text;
  for (const Word* w = first; w != last; ++w) {
    if ((flags & w->bit) != 0) text += w->text;
  }
  return text;
}

// Route costs and hop averages are unsigned hundredths.
std::string hundredths(const char* label, unsigned value) {
  // The remainder is padded to two digits: 205 shows as 2.05 and 7 as 0.07.
  return format("%s%u.%02u", label, value / 100, value % 100);
}

}  // namespace

std::string modemText(uint16_t flags, uint16_t flags2) {
  // The modem type: one of three flags, or one of two pairs of them.
  constexpr uint16_t kHst = NodeFlag::USR_HST;
  constexpr uint16_t kHayes = NodeFlag::Hayes_Series_V;
  constexpr uint16_t kV32 = NodeFlag::V32;
  std::string text;
  // The three type bits are judged together, because a pair names another modem than either of its
  // bits alone.
  switch (flags & (kHst | kHayes | kV32)) {
    case 0:
      break;
    case kHst:
      text = "USR_HST ";
      break;
    case kHayes:
      text = "Hayes_Series_V ";
      break;
    case kV32:
      text = "V.32 ";
      break;
    case kHst | kV32:
      text = "USR_DS ";
      break;
    case kHayes | kV32:
      text = "Hayes_Ultra ";
      break;
    // What is left is USR_HST together with Hayes_Series_V, with or without V.32.
    default:
      text = "<Unknown>";
      break;
  }
  if ((flags2 & NodeFlag2::ISDN) != 0) text += "ISDN ";
  text += words(flags, std::begin(kModemWords), std::end(kModemWords));
  // Role flags such as Network_Server add no word here, so a node with nothing but those is still
  // Standard.
  return text.empty() ? "Standard" : text;
}

namespace {

// "System:", "Alias :" and "Phone :" (with the note, when there is one).
std::string identityLines(const EditorState& state, unsigned net, const NodeRecord& node,
                          std::string_view note, bool condition) {
  const std::string netName = state.record(net).name();
  const std::string name(node.nameText());
  // An alias may fill its array with no closing zero, so the length is bounded by the array.
  const std::string alias(node.alias, strnlen(node.alias, sizeof node.alias));
  std::string out;
  // A condition shows no number or network and keeps the alias line even when it is empty.
  if (condition) {
    out += format("\rSystem:  %s\n", name.c_str());
    out += format("Alias :  %-.8s\n", alias.c_str());
    out += format("Phone :  %03u %03u-%03u ", node.phone[0], node.phone[1], node.phone[2]);
  } else {
    // With number 0 there is no numeric address: the alias takes its place after the @, and a
    // separate alias line would only repeat it.
    if (node.number != 0) {
      out += format("\rSystem:  %s  @%u.%s\n", name.c_str(), node.number, netName.c_str());
      if (!alias.empty()) out += format("Alias :  %-.8s\n", alias.c_str());
    } else {
      out += format("\rSystem:  %s  @%-.8s.%s\n", name.c_str(), alias.c_str(), netName.c_str());
    }
    out += format("Phone :  %03u-%03u-%04u", node.phone[0], node.phone[1], node.phone[2]);
  }
  // The copy is needed because %s wants a closing zero, which a string_view does not promise.
  if (!note.empty()) out += format("  (%s)", std::string(note).c_str());
  return out + "\n";
}

// Rate, modem, flags, registration, region, the coordinators and the status.
std::string propertyLines(const EditorState& state, unsigned net, const NodeRecord& node,
                          bool condition) {
  std::string out;
  out += format("Rate  :  %lu\n", static_cast<unsigned long>(node.rate));
  out += format("Modem :  %s\n", modemText(node.flags, node.flags2).c_str());
  std::string flagWords = words(node.flags, std::begin(kFlagWords), std::end(kFlagWords));
  if (!flagWords.empty()) out += format("Flags :  %s\n", flagWords.c_str());
  if (node.registration != 0) {
    out += format("KARV #:  %ld\n", static_cast<long>(node.registration));
  }
  if (node.region != 0) {
    // The lookup is skipped for a condition. A result of 0 means no coordinator, and the line then
    // shows the region alone.
    uint16_t gc =
        condition ? 0 : findCoordinator(state, net, node.region, NodeFlag::GroupCoordinator, false);
    if (gc != 0) {
      out += format("%s%u (@%u)\n", "Region:  ", node.region, gc);
    } else {
      out += format("%s%u\n", "Region:  ", node.region);
    }
  }
  // These two lookups go by the first part of the phone number instead of the region, and they run
  // for a condition too.
  uint16_t ac = findCoordinator(state, net, node.phone[0], NodeFlag::AreaCoordinator, true);
  if (ac != 0) out += format("AC N #:  @%u\n", ac);
  uint16_t server = findCoordinator(state, net, node.phone[0], NodeFlag::Network_Server, false);
  if (server != 0) out += format("Server:  @%u\n", server);

  std::string status;
  if (node.isDeleted()) status += "Deleted ";
  if (node.hasFlag(NodeFlag::Terminal_Node)) status += "Terminal_Node ";
  // A real node without a status word gets no status line; a condition always gets one.
  if (status.empty() && condition) status = "Normal";
  if (!status.empty()) out += format("Status:  %s\n", status.c_str());
  return out;
}

// A selection condition's routing thresholds.
std::string conditionLines(const NodeRecord& node, bool noCost) {
  std::string out;
  out += format("First@:  %u\n", node.firstHop);
  out += format("Path @:  %u\n", node.via);
  out += format("Hops  :  %u\n", node.hops);
  out += format("Flow>=:  %u\n", node.flow);
  if (!noCost) out += hundredths("Cost>=:  ", node.cost) + "\n";
  return out;
}

// The results of the last route computation: cost (or flow alone), hops and the path back to
// the root for a reached node, the average hop count for the root.
std::string routeLines(const NetworkState& ns, const NodeRecord& node, bool noCost) {
  std::string out;
  // via is the next node towards the root. It is 0 for the root and for an unreached node alike,
  // and the flow value kRootFlow tells the two apart; an unreached node adds no lines.
  if (node.via != 0) {
    // The flow shares the line with the cost. The next format supplies the two spaces before it,
    // so the plain label has none.
    out += noCost ? std::string("Flow  :") : hundredths("Cost  :  ", node.cost);
    out += format("  %u\n", node.flow);
    if (node.hops != kUnreachedHops) {
      out += format("Hops  :  %u (%u)\n", node.hops, node.serverHops);
    }
    out += format("\nPath  :  %u-", node.number);
    // The path back to the root; a route that runs in a loop is shown up to the node count.
    const NodeRecord* p = &node;
    size_t shown = 0;
    // Each step prints the next node and moves to it. The walk ends at the root, at a number
    // missing from the table, or after as many steps as there are nodes: with three nodes and a
    // loop between 2 and 3, it prints 2-3-2-3-.
    while (p->via != 0 && shown < ns.nodes.size()) {
      out += format("%u-", p->via);
      ++shown;
      p = ns.nodes.find(p->via);
      if (p == nullptr) break;
    }
    // On a screen the backspace returns to the last dash and the space wipes it out; in a file
    // both characters remain.
    out += "\b \n";
  } else if (node.flow == kRootFlow) {
    // For the root, hops holds the average in hundredths: 133 shows as 1.33.
    out += hundredths("Hops  :  ", node.hops) + "\n";
  }
  return out;
}

// The table of the node's live connections: cost both ways, link speed and the target's flow.
std::string connectionTable(const EditorState& state, unsigned net, const NodeRecord& node) {
  const NetworkState& ns = state.states[net];
  std::string out;
  out += "\nNode #   Cost  From Speed Flow Phone Number System Name\n";
  out += "------   ----  ---- ----- ---- ------------ -----------\n";
  // Two parallel lists: slot k of the costs belongs to slot k of the targets.
  const auto targets = node.slotNodes();
  const auto costs = node.slotCosts();
  for (unsigned k = 0; k < targets.size(); ++k) {
    const int cost = costs[k];
    // Target 0 is an empty slot and a negative cost a withdrawn connection.
    if (targets[k] == 0 || cost < 0) continue;
    const NodeRecord* t = ns.nodes.find(targets[k]);
    // A connection to a missing or deleted node is still listed with its number and cost, and a
    // bell draws attention to it.
    if (t == nullptr || t->isDeleted()) {
      // The escaped question marks keep the compiler from reading a trigraph in the phone pattern.
      out += format("@%-5u: %2d.%02d  ?.??  ???? ???? ?\?\?-?\?\?-???? <<<Unknown System>>>\n\a",
                    targets[k], cost / 100, cost % 100);
      continue;
    }
    // Without a connection back the value is -100, which prints as -1.00: the quotient is -1 and
    // the remainder 0.
    const int back = connectionCost(state, net, t->number, node.number);
    const std::string tName(t->nameText());
    // The cast makes the root's flow print as -1 rather than as a large unsigned number.
    out +=
        format("@%-5u: %2d.%02d %2d.%02d%6lu%5d %03u-%03u-%04u %-.35s\n", t->number, cost / 100,
               cost % 100, back / 100, back % 100, static_cast<unsigned long>(linkSpeed(node, *t)),
               static_cast<int16_t>(t->flow), t->phone[0], t->phone[1], t->phone[2], tName.c_str());
  }
  return out;
}

}  // namespace

std::string nodeDisplay(const EditorState& state, unsigned net, const NodeRecord& node,
                        std::string_view note) {
  const NetworkState& ns = state.states[net];
  const bool condition = ns.has(NetStatus::ConditionMode);
  const bool noCost = state.settings.has(NoCostAccounting);
  std::string out = identityLines(state, net, node, note, condition);
  out += propertyLines(state, net, node, condition);
  if (condition) return out + conditionLines(node, noCost);
  out += routeLines(ns, node, noCost);
  // A deleted node keeps its identity, property and route lines but gets no connection table.
  if (node.isDeleted()) return out;
  return out + connectionTable(state, net, node);
}

void showNode(EditorState& state, unsigned net, const NodeRecord* node, bool formFeed, Console& out,
              std::string_view note) {
  if (node == nullptr) return;
  if (formFeed) out.write("\f");
  out.write(nodeDisplay(state, net, *node, note));
}

// A null node counts as success because there was nothing to write; false is kept for a failed
// write.
bool showNode(EditorState& state, unsigned net, const NodeRecord* node, bool formFeed,
              platform::File& out, std::string_view note) {
  if (node == nullptr) return true;
  if (formFeed) state.out().write("\f");
  return out.write(nodeDisplay(state, net, *node, note));
}

}  // namespace karv::editor
