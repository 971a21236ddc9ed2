// The controller command menu (TAB) that the network coordinator uses to send the network's
// files.
#pragma once

namespace karv::editor {

struct EditorState;

// Runs the menu on network net until "Q".
void controllerMenu(EditorState& state, unsigned net);

}  // namespace karv::editor
