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

#include "editor/nodedb/listfiles/listsnapshot.h"

namespace karv::editor {

struct EditorState;

// What RECOVER.INF says of a set.
struct RecoveryInfo {
  unsigned net = 0;       // the network's index
  std::string name;       // its name and directory, as NETWORKS.DAT gave them
  std::string directory;
  uint32_t time = 0;      // when the set was written
  ListSnapshot snapshot;  // the network's list files then
};

// RECOVER.INF's text: "MERIDOX recovery set", "network %u", "name %s", "directory %s",
// "time %u" on a line each, then the snapshot's text (listsnapshot.h).
std::string recoveryInfoText(const RecoveryInfo& info);
// Reads it back (a CR before each line end is ignored); false, info untouched, for anything
// that is not one whole.
bool parseRecoveryInfo(std::string_view text, RecoveryInfo& info);

// The directory of network net's recovery set ("TEMP\RECOVER.0\").
std::string recoverySetDirectory(const EditorState& state, unsigned net);

// Writes the recovery set of every Modified network (for the exit routine of an interrupted
// run) and says where each was kept.
void keepUnsavedChanges(EditorState& state);

// Offers every recovery set found for the networks of this tree. With interactive the
// operator answers ("Y" restores, "N" or Enter removes the set); without, the answer is no and
// the set stays.
void offerKeptChanges(EditorState& state, bool interactive);

}  // namespace karv::editor
