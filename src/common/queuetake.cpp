/*
 * Builds the names that belong to a queue file and moves the queue between them by rename. A name
 * counts as taken when fileSize() is not negative, so even an empty file blocks it.
 */
#include "common/queuetake.h"

#include <cerrno>

#include "common/format.h"
#include "platform/file.h"

namespace karv {

std::string queueSiblingPath(const std::string& dosPath, const char* extension) {
  size_t slash = dosPath.find_last_of("\\/:");
  size_t dot = dosPath.rfind('.');
  std::string base = dosPath;
  // A dot counts only after the last separator: "NET.1\DEAD" becomes "NET.1\DEAD.WRK", not
  // "NET.WRK".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
  return base + "." + extension;
}

std::string queueWorkPath(const std::string& dosPath) {
  return queueSiblingPath(dosPath, "WRK");
}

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
    std::string name = queueSiblingPath(queue, format("Q%02u", n).c_str());
    if (platform::fileSize(name) >= 0) continue;
    // Set before the write, so the caller has the name even when the write fails.
    if (keptAs != nullptr) *keptAs = name;
    return platform::replaceFileBytes(name, bytes, size);
  }
  return platform::Result::failure(EEXIST);
}

}  // namespace karv
