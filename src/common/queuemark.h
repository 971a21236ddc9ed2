// The progress mark of a queue's work file: how far a reader that deletes what it has read
// (CULDRAVE) took the work file, so that a run stopped half-way resumes there instead of
// answering the first part of the file a second time.
//
//   ProgressMark mark(queue);                 // "NET\DEAD.NET": the mark is NET\DEAD.MRK
//   if (auto left = mark.read(workIdentity))  // left by a stopped run for this work file
//     ... resume at left->offset
//   ... at every commit point of the output (the appender's commit listener):
//   mark.write(workIdentity, {offset, packets});  // the packets before offset are safe
//   mark.remove();                                // before the work file is deleted
//
// A mark is written only once everything that came of the packets before its offset is on
// the disk, so it never runs ahead of the output: a mark lost or left behind only means that
// the packets since an earlier mark come again (duplicates, never a loss). It names the work
// file by device and inode, so it is never taken for another file, and it is written to one of
// two slots in turn, each with a sequence number and a checksum: a write cut short by a stop
// leaves the slot before it good.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/disk.h"

namespace karv {

struct WorkMark {
  int64_t offset = 0;    // the packets of the work file before this offset are done with
  uint64_t packets = 0;  // how many packets that is
};

class ProgressMark {
 public:
  // queue: the DOS path of the queue file (not of its work file).
  explicit ProgressMark(const std::string& queue);
  const std::string& path() const { return path_; }
  bool exists() const;
  // The latest good mark for the work file with this identity; nothing when there is none.
  std::optional<WorkMark> read(const platform::FileIdentity& work);
  platform::Result write(const platform::FileIdentity& work, const WorkMark& mark);
  platform::Result remove();

 private:
  std::string path_;
  platform::Descriptor file_;
  uint32_t sequence_ = 0;  // of the last slot read or written
};

}  // namespace karv
