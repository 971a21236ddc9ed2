#include "platform/dospath.h"

#include <dirent.h>
#include <sys/stat.h>

#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace karv::platform {
namespace {

char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

std::string lowered(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = lower(c);
  return out;
}

// What a directory held when it was last read, by lower-cased name; each set holds the
// entries' own spellings, byte-wise ordered. It stands while the directory is the same one
// (device, inode) and its modification time, change time and size are unchanged; this
// process's own creations, removals and renames are written into it as they happen (see
// DirectoryChange), so a program filling a directory does not read it again per file.
struct DirectoryNames {
  struct timespec mtime {};
  struct timespec ctime {};
  off_t size = 0;
  uint64_t lastUse = 0;
  std::unordered_map<std::string, std::set<std::string>> names;
};

struct DirectoryKey {
  dev_t dev;
  ino_t ino;
  bool operator<(const DirectoryKey& o) const {
    return dev != o.dev ? dev < o.dev : ino < o.ino;
  }
};

constexpr size_t kCachedDirectories = 8;

std::map<DirectoryKey, DirectoryNames>& directoryCache() {
  static std::map<DirectoryKey, DirectoryNames> cache;
  return cache;
}

uint64_t nextUse() {
  static uint64_t counter = 0;
  return ++counter;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool stillValid(const DirectoryNames& n, const struct stat& st) {
  return sameTime(n.mtime, st.st_mtim) && sameTime(n.ctime, st.st_ctim) && n.size == st.st_size;
}

void stamp(DirectoryNames& n, const struct stat& st) {
  n.mtime = st.st_mtim;
  n.ctime = st.st_ctim;
  n.size = st.st_size;
}

// A file system whose times carry no nanoseconds may change a directory twice within one
// tick of its clock; its directories are read afresh every time.
bool fineTimes(const struct stat& st) {
  return st.st_mtim.tv_nsec != 0 || st.st_ctim.tv_nsec != 0;
}

// Reads directory dir whole into a new cache entry; nullptr when it cannot be read or its
// times are too coarse to tell a change.
DirectoryNames* readDirectory(const std::string& dir) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return nullptr;
  struct stat st;
  // The times are taken before the entries: a change made while reading shows as a newer
  // time at the next look.
  if (fstat(dirfd(d), &st) != 0 || !fineTimes(st)) {
    closedir(d);
    return nullptr;
  }
  DirectoryNames fresh;
  stamp(fresh, st);
  while (struct dirent* e = readdir(d)) {
    std::string entry(e->d_name);
    fresh.names[lowered(entry)].insert(std::move(entry));
  }
  closedir(d);
  auto& cache = directoryCache();
  DirectoryKey key{st.st_dev, st.st_ino};
  cache.erase(key);
  if (cache.size() >= kCachedDirectories) {
    auto oldest = cache.begin();
    for (auto it = cache.begin(); it != cache.end(); ++it) {
      if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    }
    cache.erase(oldest);
  }
  DirectoryNames& slot = cache[key];
  slot = std::move(fresh);
  return &slot;
}

// The byte-wise smallest entry of dir equal to name ignoring case, from a valid cache entry
// (read afresh when there is none); nullopt when nothing matches or dir cannot be read.
std::optional<std::string> smallestMatch(const std::string& dir, const std::string& name,
                                         bool fresh, const struct stat* taken = nullptr) {
  std::string where = dir.empty() ? "." : dir;
  DirectoryNames* names = nullptr;
  struct stat st;
  if (taken != nullptr) st = *taken;
  if (!fresh && (taken != nullptr || ::stat(where.c_str(), &st) == 0)) {
    auto& cache = directoryCache();
    auto it = cache.find(DirectoryKey{st.st_dev, st.st_ino});
    if (it != cache.end() && stillValid(it->second, st)) names = &it->second;
  }
  if (names == nullptr) names = readDirectory(dir);
  if (names == nullptr) {
    // Unreadable or coarse-timed: the plain scan.
    DIR* d = opendir(where.c_str());
    if (d == nullptr) return std::nullopt;
    std::optional<std::string> best;
    while (struct dirent* e = readdir(d)) {
      std::string_view entry(e->d_name);
      if (equalsIgnoreCase(entry, name) && (!best || entry < *best)) best = std::string(entry);
    }
    closedir(d);
    return best;
  }
  names->lastUse = nextUse();
  auto it = names->names.find(lowered(name));
  if (it == names->names.end() || it->second.empty()) return std::nullopt;
  return *it->second.begin();
}

// How a component of a path was resolved, for the path cache: exactly as spelt (its
// existence is all it depends on), or from what its directory holds -- a case-insensitive
// match or no match at all -- in which case it stands only while that directory is unchanged.
struct Resolved {
  std::string name;
  bool exact = false;
  bool stamped = false;  // stamp holds the directory as it was before it was looked at
  struct stat stamp {};
};

// The entry of directory dir that name stands for: an exact match, else the byte-wise
// smallest entry equal to it ignoring case, else name itself.
Resolved resolveComponent(const std::string& dir, const std::string& name) {
  Resolved r;
  if (name == "." || name == "..") {
    r.name = name;
    r.exact = true;
    return r;
  }
  std::string probe = dir.empty() ? name : dir + "/" + name;
  struct stat st;
  if (lstat(probe.c_str(), &st) == 0) {
    r.name = name;
    r.exact = true;
    return r;
  }
  // The directory's times are taken before it is looked at again: a change after this
  // moment (the exact name made, a match added or taken away) shows as a newer time.
  std::string where = dir.empty() ? "." : dir;
  r.stamped = ::stat(where.c_str(), &r.stamp) == 0;
  if (lstat(probe.c_str(), &st) == 0) {  // made between the two looks
    r.name = name;
    r.exact = true;
    r.stamped = false;
    return r;
  }
  std::optional<std::string> match =
      smallestMatch(dir, name, false, r.stamped ? &r.stamp : nullptr);
  if (!match) {
    r.name = name;
    return r;
  }
  // A remembered match that has gone since means the directory changed unseen: read again.
  std::string found = dir.empty() ? *match : dir + "/" + *match;
  if (lstat(found.c_str(), &st) != 0) {
    match = smallestMatch(dir, name, true);
    r.stamped = false;  // changed under the look: this answer is not kept
  }
  r.name = match ? *match : name;
  return r;
}

// The path cache: for each DOS path looked up lately (with the host directory it started
// from), the host path it resolved to and what that answer rests on. A component found
// exactly as spelt rests on its existence; one found from its directory's entries (another
// case, or nothing) rests on that directory being unchanged since it was stamped. A lookup
// tries the remembered answer first and keeps it only when all of that still holds: the
// stamp of every such directory is the same now (one stat each), and a path that ends in an
// exact component still names something (one lstat, which also walks every exact component
// before it). Anything else -- a rename, a removal, a file made in another case, a directory
// replaced -- fails the check, and the path is resolved afresh, component by component.
struct PathCheck {
  std::string dir;  // host directory whose entries a component was resolved from
  struct timespec mtime {};
  struct timespec ctime {};
  off_t size = 0;
  dev_t dev = 0;
  ino_t ino = 0;
};

struct CachedPath {
  std::string host;
  std::string probe;  // host path whose existence the exact end rests on; "" when none
  std::vector<PathCheck> checks;
};

constexpr size_t kCachedPaths = 1024;

std::unordered_map<std::string, CachedPath>& pathCache() {
  static std::unordered_map<std::string, CachedPath> cache;
  return cache;
}

PathLookupCounts& lookupCounts() {
  static PathLookupCounts counts;
  return counts;
}

// A directory changed so lately that another change within the same tick of a file system's
// coarse clock could leave its times as they are: such a stamp is not kept. (File systems
// that give a changed directory a fine time once its times have been read tell every change
// apart anyway; this covers those that do not.)
bool tooRecent(const struct stat& st) {
  static const int64_t margin = [] {
    struct timespec res {};
    int64_t ns = 0;
    if (::clock_getres(CLOCK_REALTIME_COARSE, &res) == 0) {
      ns = static_cast<int64_t>(res.tv_sec) * 1000000000 + res.tv_nsec;
    }
    return std::max<int64_t>(2 * ns, 2000000);
  }();
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const int64_t changed =
      static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  const int64_t at = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return changed > at - margin;
}

bool stillHolds(const CachedPath& cached) {
  for (const PathCheck& c : cached.checks) {
    struct stat st;
    if (::stat(c.dir.c_str(), &st) != 0 || st.st_dev != c.dev || st.st_ino != c.ino ||
        !sameTime(st.st_mtim, c.mtime) || !sameTime(st.st_ctim, c.ctime) ||
        st.st_size != c.size) {
      return false;
    }
  }
  if (!cached.probe.empty()) {
    struct stat st;
    if (::lstat(cached.probe.c_str(), &st) != 0) return false;
  }
  return true;
}

}  // namespace

std::string entryIn(const std::string& hostDir, std::string_view name, bool& exists) {
  const std::string wanted(name);
  exists = false;
  if (wanted.empty() || wanted == "." || wanted == "..") return wanted;
  struct stat st;
  const std::string where = hostDir.empty() ? "." : hostDir;
  if (::stat(where.c_str(), &st) == 0) {
    auto& cache = directoryCache();
    auto it = cache.find(DirectoryKey{st.st_dev, st.st_ino});
    if (it != cache.end() && stillValid(it->second, st)) {
      it->second.lastUse = nextUse();
      auto found = it->second.names.find(lowered(wanted));
      if (found == it->second.names.end() || found->second.empty()) return wanted;
      exists = true;
      return found->second.count(wanted) != 0 ? wanted : *found->second.begin();
    }
  }
  Resolved r = resolveComponent(hostDir, wanted);
  const std::string path = hostDir.empty() ? r.name : hostDir + "/" + r.name;
  exists = ::lstat(path.c_str(), &st) == 0;
  if (!exists && r.name != wanted) return wanted;
  return r.name;
}

namespace {

std::string directoryOf(const std::string& hostFile) {
  size_t cut = hostFile.rfind('/');
  return cut == std::string::npos ? "." : cut == 0 ? "/" : hostFile.substr(0, cut);
}

}  // namespace

DirectoryChange::DirectoryChange(const std::string& hostFile) : dir_(directoryOf(hostFile)) {
  struct stat st;
  if (::stat(dir_.c_str(), &st) != 0) return;
  auto& cache = directoryCache();
  auto it = cache.find(DirectoryKey{st.st_dev, st.st_ino});
  if (it == cache.end()) return;
  if (!stillValid(it->second, st)) {
    cache.erase(it);  // changed by someone else: read afresh at the next look
    return;
  }
  current_ = true;
}

void DirectoryChange::done(const std::string& hostFile, bool present) {
  const std::string* file = &hostFile;
  const bool presence[] = {present};
  record(&file, presence, 1);
}

void DirectoryChange::renamed(const std::string& fromHostFile, const std::string& toHostFile) {
  const std::string* files[] = {&fromHostFile, &toHostFile};
  const bool presence[] = {false, true};
  record(files, presence, 2);
}

void DirectoryChange::record(const std::string* const* files, const bool* present,
                             size_t count) {
  if (!current_) return;
  std::vector<std::string> names;
  for (size_t k = 0; k < count; ++k) {
    const std::string& hostFile = *files[k];
    size_t cut = hostFile.rfind('/');
    std::string name = cut == std::string::npos ? hostFile : hostFile.substr(cut + 1);
    if (directoryOf(hostFile) != dir_ || name.empty()) {
      current_ = false;
      return;
    }
    names.push_back(std::move(name));
  }
  auto& cache = directoryCache();
  struct stat st;
  if (::stat(dir_.c_str(), &st) != 0) {
    current_ = false;
    return;
  }
  auto it = cache.find(DirectoryKey{st.st_dev, st.st_ino});
  if (it == cache.end()) {
    current_ = false;
    return;
  }
  if (!fineTimes(st)) {
    cache.erase(it);
    current_ = false;
    return;
  }
  for (size_t k = 0; k < count; ++k) {
    auto& spellings = it->second.names[lowered(names[k])];
    if (present[k]) {
      spellings.insert(names[k]);
    } else {
      spellings.erase(names[k]);
    }
  }
  stamp(it->second, st);
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string missingDriveVariable(std::string_view dosPath) {
  if (dosPath.size() < 2 || dosPath[1] != ':' ||
      !std::isalpha(static_cast<unsigned char>(dosPath[0]))) {
    return {};
  }
  std::string var = "KARV_DRIVE_X";
  var[11] = static_cast<char>(std::toupper(static_cast<unsigned char>(dosPath[0])));
  const char* mapped = std::getenv(var.c_str());
  return mapped != nullptr && *mapped != '\0' ? std::string() : var;
}

std::string unmappedDriveNote(std::string_view dosPath) {
  std::string var = missingDriveVariable(dosPath);
  if (var.empty()) return {};
  return "Drive " + var.substr(11) + ": is not mapped: set " + var + " to its directory.";
}

std::string hostPath(std::string_view dosPath) {
  std::string root;  // host directory the path starts from; empty: the current directory
  std::string_view rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    char var[] = "KARV_DRIVE_X";
    var[11] = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
    const char* mapped = std::getenv(var);
    root = (mapped != nullptr && *mapped != '\0') ? mapped : "/";
    rest.remove_prefix(2);
  } else if (!rest.empty() && isSeparator(rest[0])) {
    root = "/";
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();

  std::string key = root;
  key.push_back('\0');
  key.append(dosPath);
  auto& cache = pathCache();
  if (auto it = cache.find(key); it != cache.end()) {
    if (stillHolds(it->second)) {
      ++lookupCounts().remembered;
      return it->second.host;
    }
    cache.erase(it);
  }
  ++lookupCounts().resolved;

  std::vector<std::string> parts;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isSeparator(rest[i])) ++i;
    size_t start = i;
    while (i < rest.size() && !isSeparator(rest[i])) ++i;
    if (i > start) parts.emplace_back(rest.substr(start, i - start));
  }

  CachedPath cached;
  bool keep = true;
  bool endsExact = false;
  std::string path = root;
  for (const auto& part : parts) {
    Resolved r = resolveComponent(path, part);
    endsExact = r.exact;
    if (!r.exact) {
      if (!r.stamped || !fineTimes(r.stamp) || tooRecent(r.stamp)) {
        keep = false;
      } else if (keep) {
        PathCheck c;
        c.dir = path.empty() ? "." : path;
        c.mtime = r.stamp.st_mtim;
        c.ctime = r.stamp.st_ctim;
        c.size = r.stamp.st_size;
        c.dev = r.stamp.st_dev;
        c.ino = r.stamp.st_ino;
        cached.checks.push_back(std::move(c));
      }
    }
    const std::string& name = r.name;
    if (path.empty()) {
      path = name;
    } else if (path == "/") {
      path += name;
    } else {
      path += "/" + name;
    }
  }
  if (path.empty()) path.push_back('.');  // not `path = "."`: GCC 12 -O3 warns falsely there
  if (keep) {
    if (endsExact && !parts.empty()) cached.probe = path;
    if (cache.size() >= kCachedPaths) cache.clear();
  }
  // Keep a trailing separator: "DATA\" names the directory.
  if (!dosPath.empty() && isSeparator(dosPath.back()) && path.back() != '/') path += '/';
  if (keep) {
    cached.host = path;
    cache.emplace(std::move(key), std::move(cached));
  }
  return path;
}

PathLookupCounts pathLookupCounts() {
  return lookupCounts();
}

namespace {

bool matchPart(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with backtracking on the last '*'.
  size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void splitName(std::string_view name, std::string_view& base, std::string_view& ext) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    base = name;
    ext = {};
  } else {
    base = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
}

}  // namespace

bool matchesWildcard(std::string_view pattern, std::string_view name) {
  std::string_view pb, pe, nb, ne;
  splitName(pattern, pb, pe);
  if (pattern.size() > 0 && pattern.back() == '.') {
    pb = pattern.substr(0, pattern.size() - 1);
    pe = {};
  }
  splitName(name, nb, ne);
  return matchPart(pb, nb) && matchPart(pe, ne);
}

}  // namespace karv::platform
