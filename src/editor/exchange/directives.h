// The directive queue that other nodes fill (MERIDOX.DAT in the network directory), worked
// through at start-up, and the pending node-list and connection updates it leaves behind.
#pragma once

namespace karv::editor {

struct EditorState;

// Works through the current network's directive queue; true when an update directive was
// accepted, so that updates are pending.
bool processDirectives(EditorState& state);

// Applies the pending updates (BBSLIST.UPD, CONNECT.UPD) to the current network.
void applyUpdates(EditorState& state);

}  // namespace karv::editor
