// DOS paths on a Linux host.
//
// The BBS's files name directories the DOS way: "C:\BBS\DATA\", "DATA\", "REGIONS\REGIONS.DAT".
// These functions turn such a string into a host path:
//   - a backslash and a forward slash both separate components;
//   - a drive prefix "X:" maps to the host directory in the environment variable KARV_DRIVE_X
//     (the letter upper-cased), or to "/" when that variable is not set;
//   - a path without a drive is relative to the current directory, or to "/" when it starts
//     with a separator;
//   - every component is matched against the entries that exist, ignoring case: an exact match
//     wins, otherwise the byte-wise smallest of the case-insensitive matches is taken, so the
//     choice is always the same; a component that matches nothing keeps its spelling, so a new
//     file gets the name as the program spells it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace karv::platform {

// The host path for a DOS path, resolved against what exists now. The answer given for the
// same path last time is tried first and kept only when what it rests on is checked to be
// unchanged (see dospath.cpp); otherwise the path is resolved afresh.
std::string hostPath(std::string_view dosPath);

// ---- Test seam: path lookup counts -----------------------------------------------------------
// How many lookups were answered from the last answer for the path (remembered) and how many
// were resolved component by component (resolved), since the process started, so that a test
// can tell that its lookup was answered from what was remembered.
struct PathLookupCounts {
  uint64_t remembered = 0;
  uint64_t resolved = 0;
};
PathLookupCounts pathLookupCounts();
// ---- End of the test seam ---------------------------------------------------------------------

// The lookup remembers what a directory holds while the directory is unchanged. A change this
// process makes itself is written into what it remembers, so a program filling a directory
// does not make every lookup read it again: make a DirectoryChange for the file's directory
// just before the change, and call done() for each entry it created (present) or removed
// (!present) once the change has succeeded. A change made without one, or by anyone else,
// only makes the next lookup there read the directory afresh.
class DirectoryChange {
 public:
  explicit DirectoryChange(const std::string& hostFile);
  void done(const std::string& hostFile, bool present);
  // A rename within the directory: from is gone and to is there, told with one look.
  void renamed(const std::string& fromHostFile, const std::string& toHostFile);

 private:
  void record(const std::string* const* hostFiles, const bool* present, size_t count);

  std::string dir_;
  bool current_ = false;  // what is remembered of dir_ was true just before the change
};

// The entry of the host directory hostDir (as hostPath gave it, without a trailing separator)
// that a file name stands for, by the same rules as a path's last component: the name
// itself when it is there, else the byte-wise smallest entry equal to it ignoring case, else
// the name itself; exists tells whether the entry is there. While the directory cache holds
// the directory unchanged this costs one stat of the directory and no probe of the name, so a
// command that makes many files in one directory (the feedback files of an update) finds each
// without a walk; otherwise the name is probed and the directory read as hostPath does.
std::string entryIn(const std::string& hostDir, std::string_view name, bool& exists);

// For a path with a drive prefix whose KARV_DRIVE_X variable is unset or empty: the name of
// that variable ("KARV_DRIVE_C"), so a message can say what to set; "" otherwise.
std::string missingDriveVariable(std::string_view dosPath);
// The same as a line for a message that names the path: "Drive D: is not mapped: set
// KARV_DRIVE_D to its directory." (no line end); "" when the path's drive is mapped or it has
// none.
std::string unmappedDriveNote(std::string_view dosPath);

// True when both names are equal ignoring the case of ASCII letters.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// DOS wildcard match of one file name against one pattern, ignoring case: the base name and
// the extension (the part after the last dot) are matched separately, "*" matches any run of
// characters within its part and "?" exactly one character. "N*.NET" matches "n5.net",
// "*.*" matches every name, "*" only names without an extension.
bool matchesWildcard(std::string_view pattern, std::string_view name);

}  // namespace karv::platform
