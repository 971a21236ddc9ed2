/*
 * Lists the regular files that match a DOS pattern by splitting off its directory, scanning that
 * directory once and sorting the matches.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dospath.h"
#include "platform/file.h"

namespace karv::platform {

std::vector<std::string> findFiles(std::string_view dosPattern) {
  size_t cut = dosPattern.find_last_of("\\/");
  std::string_view dirPart;
  std::string_view pattern = dosPattern;
  if (cut != std::string_view::npos) {
    dirPart = dosPattern.substr(0, cut + 1);
    pattern = dosPattern.substr(cut + 1);
  } else if (dosPattern.size() >= 2 && dosPattern[1] == ':') {
    // A drive without a separator: C:*.NET splits into C: and *.NET.
    dirPart = dosPattern.substr(0, 2);
    pattern = dosPattern.substr(2);
  }
  std::string dir = dirPart.empty() ? std::string(".") : hostPath(dirPart);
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
    // stat follows symbolic links, so a link to a regular file is listed and a dangling one is
    // skipped.
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.emplace_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace karv::platform
