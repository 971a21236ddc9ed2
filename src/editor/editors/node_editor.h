// The node editor ("E", and "F" of the subscriber-list editor): one node of the current
// network on the screen, moved and changed with single keys. Its condition-editor mode ("F",
// back with "Q") fills in a condition from which the selection is built.
#pragma once

#include <cstdint>

namespace karv::editor {

struct EditorState;
struct NodeRecord;

// Runs the editor on network net until "Q" in network-editor mode. Nothing is written to
// disk; every change marks the node and the network for saving and for the next update.
void nodeEditor(EditorState& state, unsigned net);

// Makes the current node (editNode) of net the only holder of role (AreaCoordinator for its
// area code, GroupCoordinator for its region, NetworkCoordinator), when allowed and when the
// role's present holder is this system's own node or this system is the network coordinator.
void assignCoordinator(EditorState& state, unsigned net, uint16_t role, bool allowed);

// Withdraws the connection from node to target and, with both, the one back.
void removeConnection(EditorState& state, unsigned net, NodeRecord& node, uint16_t target,
                      bool both);

}  // namespace karv::editor
