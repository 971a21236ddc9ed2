// Sending the current network's changes: the network update ("U") of a coordinator, and the
// change requests ("T") that other nodes send towards their coordinator.
#pragma once

namespace karv::editor {

struct EditorState;

// "U": issues a network update of the current network.
void issueUpdate(EditorState& state);

// "T": transmits change requests to the network state's requestRoute; on the network
// coordinator it issues a network update instead.
void transmitRequests(EditorState& state);

}  // namespace karv::editor
