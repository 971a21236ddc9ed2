// The recovery set: what an interrupted run keeps of a network's unsaved changes.
//
// When SIGHUP, SIGTERM or SIGINT end the editor, each Modified network's lists are written, as
// "S" would write them, into RECOVER.n in the temporary directory (n = the network's index),
// with the network's change marks (the two spill texts, CHANGES.NOD and CHANGES.CON) and
// RECOVER.INF: the network's name and directory, when the set was written, and a snapshot of
// the network's list files as they were then. All of it is one commit group, so a set is whole
// or absent; a set that holds nothing the network's own files do not is not kept.
//
// The next start offers each set it finds. Restoring applies the set's callouts and change
// marks over the network's files as they are now (as a network evicted for memory is brought
// back), so the sysop finds the network Modified and then saves or quits as usual; declining
// removes the set. Without an operator (standard input not a terminal, -N, -U) the answer is
// no and the set stays for a start at a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "editor/nodedb/list_files.h"
#include "editor/nodedb/listfiles/listsnapshot.h"

namespace karv::editor {

struct EditorState;

// The directory of network net's recovery set ("TEMP\RECOVER.0\").
std::string recoverySetDirectory(const EditorState& state, unsigned net);

// Writes the recovery set of every Modified network (for the exit routine of an interrupted
// run) and says where each was kept.
void keepUnsavedChanges(EditorState& state);

// RecoveryInfo, its text and offerKeptChanges are in list_files.h.
}  // namespace karv::editor
