/*
 * Moves a queue file to its work name and back and saves leftover bytes, looking first whether the
 * target name is free, so that an existing file is not replaced.
 */
#include "common/queuetake.h"

#include <cerrno>

#include "platform/file.h"

namespace karv {

platform::Result takeQueue(const std::string& queue, const std::string& work) {
  if (platform::fileSize(work) >= 0) return platform::Result::failure(EEXIST);
  return platform::renameFile(queue, work);
}

bool returnWorkFile(const std::string& work, const std::string& queue) {
  if (platform::fileSize(queue) >= 0) return false;
  return platform::renameFile(work, queue).ok();
}

platform::Result keepIncompleteTail(const std::string& queue, const void* bytes, size_t size,
                                    std::string* keptAs) {
  for (unsigned n = 0; n < 100; ++n) {
    std::string name = keptTailPath(queue, n);
    if (platform::fileSize(name) >= 0) continue;
    // Set before the write, so the caller has the name even when writing fails; it stays unchanged
    // when no name is free.
    if (keptAs != nullptr) *keptAs = name;
    return platform::replaceFileBytes(name, bytes, size);
  }
  return platform::Result::failure(EEXIST);
}

}  // namespace karv
