// What a network's list files were when they were read: the stamp (device, inode, size, time
// of last change in nanoseconds) of every list file in the network's directory. A save
// compares the snapshot taken at loading with one taken as it is about to write: when they
// differ, another program wrote the lists in between, and writing over them would undo its
// work.
//
// The list files are CALLOUT.NET, BBSLIST.NET, CONNECT.NET and BBSLIST.n, CONNECT.n for
// n = 0-255 (the region index, the region files and CONNECT.0). Pending updates (BBSLIST.256
// and up, CONNECT.256 and up, the .UPD and .REQ stores) are not the lists: they come and go
// without anyone's save. A file that is absent is simply not in the snapshot, so a list file
// that appears or disappears is a difference too.
#pragma once

#include <string>
#include <string_view>

#include "editor/nodedb/tables/liststamps.h"

namespace karv::editor {

// True for the name of a list file (case does not matter).
bool isListFileName(std::string_view name);

// The list files of the DOS directory (ending in a backslash) as they are now.
ListSnapshot takeListSnapshot(std::string_view dosDirectory);

// True when both snapshots were taken and name the same files with the same stamps.
bool sameListFiles(const ListSnapshot& a, const ListSnapshot& b);

// A snapshot as text, to be kept in a file: "list files\n", then one line per file
// ("%s %llu %llu %lld %lld %lld\n": name, device, inode, size, seconds, nanoseconds), then
// "end\n".
std::string listSnapshotText(const ListSnapshot& snapshot);
// Reads such a text back; false (snapshot untouched) for anything that is not one whole.
bool parseListSnapshot(std::string_view text, ListSnapshot& snapshot);

}  // namespace karv::editor
