// What the node editor keeps while it runs, shared by its two modes: the condition, the
// region name shown beside the phone, the numbers N and T, and the field commands that both
// modes use (in condition-editor mode they fill in the condition instead of a node).
#pragma once

#include <cstdint>
#include <string>

#include "editor/core/state.h"
#include "editor/nodedb/network_tables.h"

namespace karv::editor {

struct NodeEditorSession {
  NodeEditorSession(EditorState& s, unsigned n) : state(s), net(n) {}

  EditorState& state;
  unsigned net;
  NodeRecord condition;    // the criteria of condition-editor mode; all zero = none
  std::string regionName;  // shown beside the phone number
  uint16_t current = 0;    // N: the current node's number at the top of the cycle
  uint16_t target = 0;     // T: set to N each cycle, changed only by the copy command

  NetworkState& ns() const { return state.network(net); }
  bool sysop() const { return state.access == AccessLevel::Sysop; }
  bool conditionMode() const { return ns().has(NetStatus::ConditionMode); }
  // The node the cycle shows (the condition in condition-editor mode), or null.
  NodeRecord* node() const { return ns().editNode; }
  // Field commands may run: always on the condition, on a node only at sysop access.
  bool mayEdit() const { return node() != nullptr && (conditionMode() || sysop()); }

  // The region name for the current node from its area code and exchange (empty when there
  // is no current node).
  void computeRegionName();
};

// The one way the editor records a change: flips flip's low 16 bits in flags and high 16 in
// flags2, outside condition-editor mode marks the node Changed and the network Modified, and
// with staleRoutes makes the routes stale. Does nothing under user access outside
// condition-editor mode, or without a node.
void markNodeChanged(EditorState& state, unsigned net, NodeRecord* node, uint32_t flip,
                     bool staleRoutes);

// The field commands of both modes.
void rateCommand(NodeEditorSession& session);          // "B", "S"
void regionCommand(NodeEditorSession& session);        // "G", "Z"
void nameCommand(NodeEditorSession& session);          // "N"
void registrationCommand(NodeEditorSession& session);  // "W"
// A flag key: flips its bit (through markNodeChanged); false when key is no flag key.
bool flagCommand(NodeEditorSession& session, char key);

// The flag keys: bit (flags2 in the high 16 bits) and whether a flip makes routes stale.
struct FlagKey {
  char key;
  uint32_t bit;
  bool staleRoutes;
};
const FlagKey* findFlagKey(char key);

// Tab in either mode: the selection listing, then help section 0.
void listingCommand(NodeEditorSession& session);

}  // namespace karv::editor
