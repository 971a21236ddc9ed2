// Spill files: when memory runs out, a modified network's changes are written to BBSLIST.n
// and CONNECT.n in the temporary directory (n = the network's index) before its tables are
// released; loading the network again re-applies them in RestoreMode.
//
// BBSLIST.n holds a complete line for every node marked Changed or Added (every field
// written, so the line restores the node whatever its own files say); CONNECT.n holds, for
// every node marked ConnectionsChanged, every slot it has: "t=dollars" for a live connection,
// "-t" for a withdrawn one.
#pragma once

#include <string>

namespace karv::editor {

struct EditorState;

// Paths of the spill files of network net.
std::string spillNodeListPath(const EditorState& state, unsigned net);
std::string spillConnectionsPath(const EditorState& state, unsigned net);

// The text of the two spill files: this run's own changes of network net, in lines that the
// node-list and connection-list readers re-apply in RestoreMode.
std::string changedNodesText(const EditorState& state, unsigned net);
std::string changedConnectionsText(const EditorState& state, unsigned net);

// Writes both spill files of network net. Returns false (and reports the file) when one
// could not be written; the network must then keep its tables.
bool writeSpillFiles(EditorState& state, unsigned net);

}  // namespace karv::editor
