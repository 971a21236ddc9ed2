// The callout editor ("$"): the own node's CALLOUT.NET entries, one on the screen.
#pragma once

namespace karv::editor {

struct EditorState;

// Runs the editor on network net until "Q".
void calloutEditor(EditorState& state, unsigned net);

}  // namespace karv::editor
