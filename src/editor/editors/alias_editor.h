// The network alias file editor ("*"): reads alias files (ALIASES.NET in the data directory,
// or one the sysop names) into the global alias table, lists, sorts and writes it, and asks
// other nodes for their alias data.
#pragma once

namespace karv::editor {

struct EditorState;

// Runs the editor until "Q"; net is the network requests are sent on. Does nothing under
// user access.
void aliasEditor(EditorState& state, unsigned net);

}  // namespace karv::editor
