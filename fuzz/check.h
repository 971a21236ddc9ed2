// The harnesses' one way to report a broken bound: a message naming it, then abort, which the
// fuzzer (or the replay test) reports with the input that did it.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

inline void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bound broken: %s\n", what);
    std::abort();
  }
}

// Makes a fresh scratch directory below base and makes it the current directory, so a
// harness's BBS tree lives there; returns its path (removed by the harness at its end).
inline std::string enterScratchDirectory(
    const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
  std::string pattern = (base / "karv-fuzz-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) std::abort();
  std::filesystem::current_path(made);
  return made;
}
