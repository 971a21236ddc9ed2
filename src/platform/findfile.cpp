#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/dospath.h"
#include "platform/file.h"

namespace karv::platform {

namespace {

// A DOS wildcard path split into the host directory it names ("." for none) and the pattern
// of names in it.
struct WildcardPath {
  std::string dir;
  std::string_view pattern;
};
WildcardPath splitWildcardPath(std::string_view dosPattern) {
  size_t cut = dosPattern.find_last_of("\\/");
  std::string_view dirPart;
  std::string_view pattern = dosPattern;
  if (cut != std::string_view::npos) {
    dirPart = dosPattern.substr(0, cut + 1);
    pattern = dosPattern.substr(cut + 1);
  } else if (dosPattern.size() >= 2 && dosPattern[1] == ':') {
    dirPart = dosPattern.substr(0, 2);
    pattern = dosPattern.substr(2);
  }
  return {dirPart.empty() ? std::string(".") : hostPath(dirPart), pattern};
}

}  // namespace

std::vector<std::string> findFiles(std::string_view dosPattern) {
  auto [dir, pattern] = splitWildcardPath(dosPattern);
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (struct dirent* e = readdir(d)) {
    std::string_view name(e->d_name);
    // Names starting with a dot are our own temporary files (and never DOS names).
    if (name.empty() || name[0] == '.' || !matchesWildcard(pattern, name)) continue;
    std::string full = dir;
    if (full.back() != '/') full += '/';
    full += name;
    struct stat st;
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.emplace_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

unsigned removeFiles(std::string_view dosPattern) {
  auto [dir, pattern] = splitWildcardPath(dosPattern);
  if (dir.back() != '/') dir += '/';
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return 0;
  const int fd = dirfd(d);
  std::vector<std::string> doomed;
  while (struct dirent* e = readdir(d)) {
    std::string_view name(e->d_name);
    if (name.empty() || name[0] == '.' || !matchesWildcard(pattern, name)) continue;
    // A link is followed, as findFiles does: only one that names a regular file is taken.
    if (e->d_type != DT_REG) {
      struct stat st;
      if (::fstatat(fd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    }
    doomed.emplace_back(name);
  }
  unsigned removed = 0;
  for (const std::string& name : doomed) {
    if (diskFault(DiskOp::Remove, dir + name) != 0) continue;
    if (::unlinkat(fd, name.c_str(), 0) == 0) ++removed;
  }
  closedir(d);
  return removed;
}

}  // namespace karv::platform
