// The network alias file editor ("*"): ALIASES.NET, which ties this BBS's addresses in several
// networks together.
#pragma once

namespace karv::editor {

struct EditorState;

// Runs the editor on network net until "Q".
void aliasEditor(EditorState& state, unsigned net);

}  // namespace karv::editor
