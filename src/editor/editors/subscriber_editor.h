// The subscriber-list editor ("M"): a message base's list of subscribing nodes (N<sub>.NET),
// held in the network's selection, loaded, edited, built from a condition in the node editor
// and written back.
#pragma once

namespace karv::editor {

struct EditorState;

// Runs the editor on network net until "Q". Does nothing under user access.
void subscriberEditor(EditorState& state, unsigned net);

}  // namespace karv::editor
