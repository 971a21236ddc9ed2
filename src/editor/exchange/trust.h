// What an update from another node may change at this node. The receiver holds every entry of
// an update to its sender's role, as the node table stands when the entry is applied:
//
// - the network coordinator (the node the table names as such) may change every node and
//   every connection;
// - a region coordinator (a node with the GroupCoordinator flag) may change the nodes of its
//   own region, and the connections whose source is such a node; a node it would move into
//   or out of its region, and any change of a node's NetworkCoordinator flag, need the
//   network coordinator;
// - nobody may delete this system's own node or make it unreachable (take its name or its
//   phone, or withdraw its last connection out or its last connection in), or take the
//   NetworkCoordinator flag from the network coordinator, except that coordinator itself.
//
// A refused entry is skipped and the rest of the update applies. The refused entries of one
// update are listed in MERIDOX.LOG with the sender; those that guard this system's own node
// and the network coordinator's flag are also shown on the screen.
#pragma once

#include <string>

#include "editor/nodedb/list_files.h"

namespace karv::editor {

struct EditorState;

// Applies the pending-update store at path (BBSLIST.UPD with ListKind::NodeList, CONNECT.UPD with
// ListKind::ConnectionList) to network net, each directive's data held to what its sender may
// change; text of the sysop's own in the store applies as it stands. A missing store changes
// nothing.
void applyUpdateStore(EditorState& state, unsigned net, ListKind kind, const std::string& path);

}  // namespace karv::editor
