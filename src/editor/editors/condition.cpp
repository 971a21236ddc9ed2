#include "editor/editors/condition.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/settings.h"
#include "editor/core/console.h"
#include "editor/core/console_ops.h"
#include "editor/core/state.h"
#include "editor/editors/node_session.h"
#include "editor/nodedb/network_tables.h"
#include "editor/routing/routes.h"

namespace karv::editor {
namespace {

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Joins both flag words, with flags2 in the upper 16 bits, so one AND in matchesCondition covers
// them.
uint32_t flagBits(const NodeRecord& node) {
  return uint32_t{node.flags} | uint32_t{node.flags2} << 16;
}

// nameContains on the fixed fields, both ended by a NUL or by the field's end: both are
// upper-cased into buffers and searched as plain text.
size_t upperInto(const char (&field)[40], char (&out)[40]) {
  size_t n = 0;
  while (n < sizeof field && field[n] != '\0') {
    out[n] = upper(field[n]);
    ++n;
  }
  return n;
}

bool fieldContains(const char (&text)[40], const char (&part)[40]) {
  char t[40];
  char p[40];
  const size_t tn = upperInto(text, t);
  const size_t pn = upperInto(part, p);
  // The buffers have no terminating zero; only the returned lengths say where the text ends, and a
  // full field counts 40.
  return std::string_view(t, tn).find(std::string_view(p, pn)) != std::string_view::npos;
}

bool hasRoutingCriterion(const NodeRecord& c) {
  return c.flow != 0 || c.hops != 0 || c.firstHop != 0 || c.cost != 0 || c.via != 0;
}

// "Q": the selection is rebuilt from the condition and network-editor mode resumes.
void applyCondition(NodeEditorSession& session) {
  EditorState& state = session.state;
  NetworkState& ns = session.ns();
  selectionClear(state, session.net);
  ns.editNode = ns.savedEditNode;
  ns.status &= static_cast<uint8_t>(~NetStatus::ConditionMode);
  // routeRoot is 0 after N or R in the callout editor, for example. The routes must be computed
  // before selectMatching compares them, and this is done only when a criterion uses them.
  if (ns.routeRoot == 0 && ns.savedEditNode != nullptr && hasRoutingCriterion(session.condition)) {
    computeRoutes(state, session.net, *ns.savedEditNode);
  }
  selectMatching(state, session.net, session.condition);
  if (!ns.selection.empty()) {
    if (NodeRecord* first = ns.nodes.find(ns.selection[0])) ns.editNode = first;
  }
  // enterConditionEditor cleared the region name, so it is worked out again once editNode is
  // final.
  session.computeRegionName();
}

void costCriterion(NodeEditorSession& session) {
  if (routesByHops(session.state, session.net)) return;
  session.state.out().write("Minimum Cost? ");
  std::string text = readLine(session.state, 5, false, false);
  if (text.empty()) return;
  // Text without a number reads as 0, which removes the criterion, while empty input keeps the old
  // one.
  double value = std::strtod(text.c_str(), nullptr);
  // strtod also accepts inf and nan; the FLT_MAX limit keeps the cast to float below in range.
  if (!std::isfinite(value) || value < 0 || value > FLT_MAX) return;
  // Cents kept in 16 bits: the low 16 bits of the whole number of cents, however large.
  double cents = std::floor(static_cast<double>(static_cast<float>(value)) * 100.0 + 0.5);
  // 1.25 gives 125, and 700 gives 70000 - 65536 = 4464. fmod comes first because casting a double
  // too large for 16 bits is undefined.
  session.condition.cost = static_cast<uint16_t>(std::fmod(cents, 65536.0));
}

// A number typed at prompt within low..high into field; false when nothing was stored.
bool askNumber(NodeEditorSession& session, const char* prompt, uint32_t low, uint32_t high,
               uint32_t& value) {
  session.state.out().write(prompt);
  return readNumber(session.state, low, high, value) != 0;
}

void phoneCriterion(NodeEditorSession& session) {
  EditorState& state = session.state;
  uint16_t* phone = session.condition.phone;
  uint32_t value = 0;
  // Area codes below 200 are not US area codes: the bell warns, the value is kept.
  if (askNumber(session, "Area Code? ", 0, 999, value)) {
    if (value >= 1 && value <= 199) state.out().write("\a");
    phone[0] = static_cast<uint16_t>(value);
  }
  const char* prompts[] = {"Low End of Range? ", "High End of Range? "};
  for (int part = 1; part <= 2; ++part) {
    if (!askNumber(session, prompts[part - 1], 0, 999, value)) continue;
    // Unlike the area code, 1 to 199 is refused here and the old value stays; 0 is stored and
    // lifts that end of the range.
    if (value >= 1 && value <= 199) {
      state.out().write("\a");
    } else {
      phone[part] = static_cast<uint16_t>(value);
    }
  }
}

}  // namespace

bool nameContains(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  if (part.size() > text.size()) return false;
  const char first = upper(part[0]);
  // Only starts that leave room for the whole part are tried: for "ort" in "North" these are 0 to
  // 2, and 1 matches.
  for (size_t start = 0; start + part.size() <= text.size(); ++start) {
    if (upper(text[start]) != first) continue;
    size_t i = 1;
    while (i < part.size() && upper(text[start + i]) == upper(part[i])) ++i;
    if (i == part.size()) return true;
  }
  return false;
}

// Every criterion that is set must hold. Flow and cost are minimums and the name is a substring,
// while hops, rate and region must be equal.
bool matchesCondition(const NodeRecord& c, const NodeRecord& node) {
  if (c.phone[0] != 0 && node.phone[0] != c.phone[0]) return false;
  if (c.flow != 0 && node.flow < c.flow) return false;
  if (c.hops != 0 && node.hops != c.hops) return false;
  if (c.rate != 0 && node.rate != c.rate) return false;
  if (c.region != 0 && node.region != c.region) return false;
  if (c.name[0] != '\0' && !fieldContains(node.name, c.name)) return false;
  // Both ends test the node's phone[1], so either may be set alone; 200 to 299 accepts 250.
  if (c.phone[2] != 0 && node.phone[1] > c.phone[2]) return false;
  if (c.phone[1] != 0 && node.phone[1] < c.phone[1]) return false;
  if (c.registration != 0 && node.registration != c.registration) return false;
  // One shared bit is enough: a condition of 6 accepts a node with 4.
  if (flagBits(c) != 0 && (flagBits(c) & flagBits(node)) == 0) return false;
  if (c.firstHop != 0 && node.firstHop != c.firstHop) return false;
  if (c.cost != 0 && node.cost < c.cost) return false;
  if (c.via != 0 && node.via != c.via) return false;
  return true;
}

unsigned selectMatching(EditorState& state, unsigned net, const NodeRecord& condition) {
  NetworkState& ns = state.network(net);
  selectionClear(state, net);
  unsigned count = 0;
  for (NodeRecord& node : ns.nodes) {
    if (!matchesCondition(condition, node)) continue;
    if (selectionAdd(state, net, node.number) == SelectionInserted) ++count;
  }
  ns.selectionSub = 0;
  return count;
}

void enterConditionEditor(NodeEditorSession& session) {
  NetworkState& ns = session.ns();
  // Must precede the assignment to editNode below, or "Q" has no node to return to. From then on
  // editNode points into the session until applyCondition replaces it.
  ns.savedEditNode = ns.editNode;
  ns.status |= NetStatus::ConditionMode;
  ns.editNode = &session.condition;
  session.regionName.clear();
}

void conditionCommand(NodeEditorSession& session, char key) {
  NodeRecord& c = session.condition;
  uint32_t value = 0;
  switch (key) {
    case 'B':
    case 'S':
      rateCommand(session);
      return;
    case 'C':
      costCriterion(session);
      return;
    case 'F':
      if (askNumber(session, "Minimum Flow? ", 0, session.ns().nodeCount, value)) {
        c.flow = static_cast<uint16_t>(value);
      }
      return;
    case 'G':
    case 'Z':
      regionCommand(session);
      return;
    case 'H':
      // Hop counts are 16 bits; a larger count asks for the unreachable nodes.
      if (askNumber(session, "Hops? ", 0, 4294967295U, value)) {
        c.hops = value > kUnreachedHops ? kUnreachedHops : static_cast<uint16_t>(value);
      }
      return;
    case '@':
      // 0 is below the range, so this prompt can replace the criterion but not clear it; L works
      // the same way.
      if (askNumber(session, "Primary Routing Node #? ", 1, 65535, value)) {
        c.firstHop = static_cast<uint16_t>(value);
      }
      return;
    case 'L':
      if (askNumber(session, "Secondary Routing Node #? ", 1, 65535, value)) {
        c.via = static_cast<uint16_t>(value);
      }
      return;
    case 'N':
      nameCommand(session);
      return;
    case 'P':
      phoneCriterion(session);
      return;
    case 'W':
      registrationCommand(session);
      return;
    case 'Q':
      applyCondition(session);
      return;
    case '\t':
      listingCommand(session);
      return;
    case '?':
      showHelp(session.state, 9);
      return;
    default:
      flagCommand(session, key);
      return;
  }
}

}  // namespace karv::editor
