// The controller command menu (TAB) that the network coordinator uses to send the network's
// files and requests to one node (or, with node 0, to the selection or every other node).
#pragma once

namespace karv::editor {

struct EditorState;

// Runs the menu on network net until "Q".
void controllerMenu(EditorState& state, unsigned net);

}  // namespace karv::editor
