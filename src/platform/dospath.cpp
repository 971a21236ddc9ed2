#include "platform/dospath.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace karv::platform {
namespace {

char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

// The entry of directory dir that name stands for: an exact match, else the byte-wise
// smallest entry equal to it ignoring case, else name itself.
std::string resolveComponent(const std::string& dir, const std::string& name) {
  if (name == "." || name == "..") return name;
  std::string probe = dir.empty() ? name : dir + "/" + name;
  struct stat st;
  if (lstat(probe.c_str(), &st) == 0) return name;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return name;
  std::string best;
  bool found = false;
  while (struct dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (equalsIgnoreCase(entry, name) && (!found || entry < best)) {
      best = std::string(entry);
      found = true;
    }
  }
  closedir(d);
  return found ? best : name;
}

}  // namespace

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

  std::vector<std::string> parts;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isSeparator(rest[i])) ++i;
    size_t start = i;
    while (i < rest.size() && !isSeparator(rest[i])) ++i;
    if (i > start) parts.emplace_back(rest.substr(start, i - start));
  }

  std::string path = root;
  for (const auto& part : parts) {
    std::string name = resolveComponent(path, part);
    if (path.empty()) {
      path = name;
    } else if (path == "/") {
      path += name;
    } else {
      path += "/" + name;
    }
  }
  if (path.empty()) path.push_back('.');  // not `path = "."`: GCC 12 -O3 warns falsely there
  // Keep a trailing separator: "DATA\" names the directory.
  if (!dosPath.empty() && isSeparator(dosPath.back()) && path.back() != '/') path += '/';
  return path;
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
