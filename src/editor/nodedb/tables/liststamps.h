// What a network's list files were when this run last read or wrote them: the stamp (device,
// inode, size, time of last change in nanoseconds) of each list file in the network's
// directory. The network state keeps one; the list files take, compare and keep them
// (list_files.h, listfiles/listsnapshot.h).
#pragma once

#include <string>
#include <vector>

#include "platform/disk.h"

namespace karv::editor {

struct ListFileStamp {
  std::string name;  // as it is spelled on disk
  platform::FileStamp stamp;
  bool operator==(const ListFileStamp& o) const { return name == o.name && stamp == o.stamp; }
};

struct ListSnapshot {
  bool taken = false;                // false until a snapshot was taken
  std::vector<ListFileStamp> files;  // the list files that exist, ascending by name
};

}  // namespace karv::editor
