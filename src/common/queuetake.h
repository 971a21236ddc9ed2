// Taking a queue file by rename, for a reader that deletes what it has read: CULDRAVE's pending
// files (DEAD.NET and the named ones) use it, and MERIDOX's directive queue MERIDOX.DAT can.
//
//   std::string work = queueWorkPath(queue);     // "NET\DEAD.NET" -> "NET\DEAD.WRK"
//   if (platform::fileSize(work) >= 0) ...       // a work file left by a stopped run:
//                                                //   finish it first, then take the queue
//   if (!takeQueue(queue, work)) ...             // renamed: new packets go to a new queue file
//   ... read the work file; at its end, lock it (platform::Descriptor::lock) so that a writer
//   ... that still had the old file open finishes its packet, and read on;
//   keepIncompleteTail(queue, bytes, n, &kept)   // a packet that stays incomplete at the end
//                                                //   is kept in BASE.Qnn, never deleted
//   platform::removeFile(work)                   // only once everything that came of it is safe
//   returnWorkFile(work, queue)                  // or, not done with it: back under the name
//                                                //   when that is free
#pragma once

#include <cstddef>
#include <string>

#include "common/filenames.h"
#include "platform/disk.h"

namespace karv {

// Renames the queue to its work file (which must not exist).
platform::Result takeQueue(const std::string& queue, const std::string& work);
// Puts a work file back under the queue's name when no new queue file has that name; false
// when it stays as the work file.
bool returnWorkFile(const std::string& work, const std::string& queue);
// Keeps bytes (an incomplete packet at the end of a queue) in the first free of BASE.Q00 to
// BASE.Q99 beside the queue, written whole and synced; its name in *keptAs. Fails with EEXIST
// when all hundred names are taken.
platform::Result keepIncompleteTail(const std::string& queue, const void* bytes, size_t size,
                                    std::string* keptAs);

}  // namespace karv
