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

#include "editor/nodedb/list_files.h"

namespace karv::editor {

struct EditorState;

// The path of network net's spill file of connections (spillNodeListPath, of nodes, and
// writeSpillFiles are in list_files.h).
std::string spillConnectionsPath(const EditorState& state, unsigned net);

// The text of the two spill files: this run's own changes of network net, in lines that the
// node-list and connection-list readers re-apply in RestoreMode.
std::string changedNodesText(const EditorState& state, unsigned net);
std::string changedConnectionsText(const EditorState& state, unsigned net);

// What is said when a network keeps its tables.
inline constexpr char kSpillKept[] = "The network keeps its tables.";

// On a load after an eviction: applies network net's spill files in RestoreMode and removes
// them, when they are still the ones this run wrote. When another program removed or replaced
// one ("\a%s was removed or replaced by another program: the changes it held are lost.\n"),
// neither is applied: another run's changes never enter this one's tables. Files at these
// names that this run did not write are left alone.
void restoreSpillFiles(EditorState& state, unsigned net);

}  // namespace karv::editor
