// The node editor ("E"): one node on the screen, moved and changed with single keys; its
// condition-editor mode builds the selection.
#pragma once

namespace karv::editor {

struct EditorState;

// Runs the editor on network net until "Q".
void nodeEditor(EditorState& state, unsigned net);

}  // namespace karv::editor
