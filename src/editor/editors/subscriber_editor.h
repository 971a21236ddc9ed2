// The subscriber-list editor ("M"): a message base's list of subscribing nodes, held in the
// selection.
#pragma once

namespace karv::editor {

struct EditorState;

// Runs the editor on network net until "Q".
void subscriberEditor(EditorState& state, unsigned net);

}  // namespace karv::editor
