// The two ways the editor starts the route computation of the current network: "!" from the
// own node, which then writes the routing files, and -A from editNode after the log-in.
#pragma once

namespace karv::editor {

struct EditorState;

// "!": finds the own node; when it is there, computes the routes from it and writes the
// routing files.
void routeAndWriteFiles(EditorState& state);

// -A: routes and traffic flow from the current network's editNode (the own node then).
void routeFromEditNode(EditorState& state);

}  // namespace karv::editor
