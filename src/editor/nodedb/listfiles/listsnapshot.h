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

#include "editor/nodedb/list_files.h"
#include "editor/nodedb/tables/liststamps.h"

namespace karv::editor {

// The list files of the DOS directory (ending in a backslash) as they are now.
ListSnapshot takeListSnapshot(std::string_view dosDirectory);

// The snapshot's text, its comparison and isListFileName are in list_files.h.
}  // namespace karv::editor
