/*
 * Finds a directory's list files, stamps each one, and turns such a snapshot into text and back.
 * takeListSnapshot sorts its files by name, and both the comparison and the text form rely on that
 * order. isListFileName is the one filter for names found on disk and names read from a text, so a
 * parsed snapshot can't hold a name that taking one would have skipped. The text is a title line,
 * one line per file and an end line, which lets parseListSnapshot tell a whole text from a cut
 * one.
 */
#include "editor/nodedb/listfiles/listsnapshot.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "common/filenames.h"
#include "platform/dospath.h"
#include "platform/file.h"

namespace karv::editor {
namespace {

constexpr char kTitle[] = "list files";
constexpr char kEnd[] = "end";

// A number 0-255 written the way "%u" writes it (no sign, no leading zero).
bool isRegionNumber(std::string_view text) {
  // The length limit also keeps the sum below from overflowing: three digits reach 999 at most.
  if (text.empty() || text.size() > 3) return false;
  if (text.size() > 1 && text[0] == '0') return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 255;
}

// The next whitespace-free field of a line, or false when there is none.
bool nextField(std::string_view& line, std::string_view& field) {
  size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return false;
  size_t end = line.find(' ', start);
  if (end == std::string_view::npos) end = line.size();
  field = line.substr(start, end - start);
  line.remove_prefix(end);
  return true;
}

// Digits are checked first because strtoll and strtoull would also take leading blanks and a plus
// sign. Twenty characters fit the largest unsigned 64-bit value, or a sign and 19 digits; a number
// out of range shows in errno. An unsigned value above the int64_t range is carried as its bit
// pattern, and the caller casts it back.
bool parseNumber(std::string_view field, bool allowSign, int64_t& value) {
  std::string text(field);
  if (text.empty() || text.size() > 20) return false;
  size_t at = text[0] == '-' && allowSign ? 1 : 0;
  if (at == text.size()) return false;
  for (size_t i = at; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  errno = 0;
  char* end = nullptr;
  if (allowSign) {
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0) return false;
    value = static_cast<int64_t>(v);
  } else {
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0) return false;
    value = static_cast<int64_t>(v);
  }
  return true;
}

}  // namespace

// The extension starts after the first dot, so BBSLIST.4.NET has the extension 4.NET and is
// refused. Case is ignored.
bool isListFileName(std::string_view name) {
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view base = name.substr(0, dot);
  std::string_view ext = name.substr(dot + 1);
  using platform::equalsIgnoreCase;
  if (equalsIgnoreCase(base, kCalloutBase)) return equalsIgnoreCase(ext, "NET");
  if (!equalsIgnoreCase(base, kNodeListBase) && !equalsIgnoreCase(base, kConnectionListBase)) {
    return false;
  }
  return equalsIgnoreCase(ext, "NET") || isRegionNumber(ext);
}

ListSnapshot takeListSnapshot(std::string_view dosDirectory) {
  ListSnapshot snapshot;
  snapshot.taken = true;
  std::string dir(dosDirectory);
  for (const std::string& pattern :
       {nodeListPattern(dir), calloutFilePath(dir), connectionListPattern(dir)}) {
    for (const std::string& name : platform::findFiles(pattern)) {
      if (!isListFileName(name)) continue;
      platform::FileStamp stamp = platform::fileStamp(dir + name);
      // A file removed since the directory was read is absent, as it is for a later look.
      if (stamp.exists) snapshot.files.push_back({name, stamp});
    }
  }
  // sameListFiles compares the files position by position, so the order must not depend on how the
  // directory was read.
  std::sort(snapshot.files.begin(), snapshot.files.end(),
            [](const ListFileStamp& a, const ListFileStamp& b) { return a.name < b.name; });
  return snapshot;
}

// A snapshot that was not taken equals nothing, not even another one like it.
bool sameListFiles(const ListSnapshot& a, const ListSnapshot& b) {
  return a.taken && b.taken && a.files == b.files;
}

// The taken flag is not written; parseListSnapshot sets it on whatever it accepts.
std::string listSnapshotText(const ListSnapshot& snapshot) {
  std::string text = std::string(kTitle) + "\n";
  for (const ListFileStamp& f : snapshot.files) {
    // Five numbers of up to 20 characters, five blanks, the line feed and the closing NUL need 107
    // bytes.
    char line[160];
    std::snprintf(line, sizeof line,
                  " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " %" PRId64 "\n", f.stamp.device,
                  f.stamp.inode, f.stamp.size, f.stamp.modifiedSeconds,
                  f.stamp.modifiedNanoseconds);
    text += f.name;
    text += line;
  }
  text += std::string(kEnd) + "\n";
  return text;
}

// Accepts only a complete text, and assigns snapshot at the very end, so a refused text leaves the
// caller's snapshot as it was.
bool parseListSnapshot(std::string_view text, ListSnapshot& snapshot) {
  ListSnapshot read;
  read.taken = true;
  bool title = false;
  bool ended = false;
  while (!text.empty()) {
    size_t lf = text.find('\n');
    if (lf == std::string_view::npos) return false;  // the last line was cut
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf + 1);
    if (ended) return false;
    if (!title) {
      if (line != kTitle) return false;
      title = true;
      continue;
    }
    // No file line can be mistaken for the end line, since a list file name has a dot.
    if (line == kEnd) {
      ended = true;
      continue;
    }
    std::string_view field;
    if (!nextField(line, field) || !isListFileName(field)) return false;
    ListFileStamp f;
    f.name = std::string(field);
    f.stamp.exists = true;
    int64_t values[5];
    for (int k = 0; k < 5; ++k) {
      // The first two numbers, device and inode, are unsigned; size and the two times may carry a
      // sign.
      if (!nextField(line, field) || !parseNumber(field, k >= 2, values[k])) return false;
    }
    if (nextField(line, field)) return false;
    f.stamp.device = static_cast<uint64_t>(values[0]);
    f.stamp.inode = static_cast<uint64_t>(values[1]);
    f.stamp.size = values[2];
    f.stamp.modifiedSeconds = values[3];
    f.stamp.modifiedNanoseconds = values[4];
    // Names must rise strictly, which refuses duplicates as well as a wrong order.
    if (!read.files.empty() && !(read.files.back().name < f.name)) return false;
    read.files.push_back(std::move(f));
  }
  if (!ended) return false;
  snapshot = std::move(read);
  return true;
}

}  // namespace karv::editor
