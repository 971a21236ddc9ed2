// The generic line-file reader shared by the node list, the connection list, the callout
// file, the alias file and subscriber lists, and the stream helpers of the list writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/commitgroup.h"
#include "platform/file.h"

namespace karv::editor {

struct EditorState;

// Kinds of list file (readListFile's kind argument).
enum ListKind : int {
  NodeListKind = 1,        // BBSLIST.*
  ConnectionListKind = 2,  // CONNECT.*
  CalloutListKind = 3,     // CALLOUT.NET
  AliasListKind = 4,       // ALIASES.NET (line reader: the services' readAliasLine)
  SubscriberListKind = 5,  // N<sub>.NET (line reader: the services' readSubscriberLine)
};

// How a list file is applied.
//   BaseMode    builds the tables from the network's own files and marks nothing;
//   UpdateMode  applies changes on top (region updates; BBSLIST.UPD and CONNECT.UPD go through
//               applyUpdateText, entry by entry): every node it touches is marked and the
//               network Modified;
//   RestoreMode re-applies a network's spill files: UpdateMode, and a node line also restores
//               the Deleted bit and the region the line gives (a spill line carries the node's
//               whole state), region times are only filled in where missing, and a connection
//               list marks each node it names ConnectionsChanged.
enum ListMode : int { BaseMode = 0, UpdateMode = 1, RestoreMode = 2 };

// The line buffer of list files: lines are at most 511 characters; longer ones are split.
inline constexpr size_t kListLineBuffer = 512;

// Reads path as a list file of the given kind into network net; b tells which file it is (a
// region 1-255, a pending update r + 256/512/768, 256 for a whole-network file, 0 for a file
// that leaves regions alone). With verbose, "Reading file:  %s\t\r" is printed once the file
// is open. Returns 0 when the file was read, 1 when it could not be opened.
int readListFile(EditorState& state, unsigned net, int kind, std::string_view path, uint16_t b,
                 bool verbose, ListMode mode);

// The same for lines already in memory (LF-separated, no DOS translation), as if they had
// been read from a file; nothing is printed.
void readListText(EditorState& state, unsigned net, int kind, std::string_view text, uint16_t b,
                  ListMode mode);

// Lines of a text file as the C library's fgets gives them into a buffer of `capacity` bytes
// (a longer line comes in pieces), each cut at its first NUL and its line feed. The file is
// read in large blocks and each line is handed out in place, never copied.
//
// With Translation::Dos the file is opened in binary mode and the reader does the DOS text
// translation itself, a block at a time (CR LF becomes LF, a lone CR stays, Ctrl-Z ends the
// file), exactly as a text-mode read would; with Translation::None the file's bytes are taken
// as the stream gives them (a stream already opened in text mode translates on its own).
class LineSource {
 public:
  enum class Translation { None, Dos };
  explicit LineSource(platform::File& file, Translation translation = Translation::None)
      : file_(file), dos_(translation == Translation::Dos) {}
  // The next line; false at the end of the file.
  bool next(std::string_view& line, size_t capacity = kListLineBuffer);

 private:
  // Appends the next block of the file to the buffer; false at the end of the file.
  bool fill();
  // DOS text translation of the bytes from `from` to the end of the buffer, in place.
  void translate(size_t from);

  platform::File& file_;
  bool dos_;
  std::string buffer_;
  size_t pos_ = 0;
  bool atEnd_ = false;
  bool pendingCr_ = false;  // a CR ended the last block: it pairs with an LF at the next
  bool hasNul_ = false;     // a NUL is somewhere in the buffer
};

// Collects a list file's text and writes it to the stream in large pieces. The writers take
// an open stream and close it; writing into a stream that could not be opened does nothing.
class ListStream {
 public:
  explicit ListStream(platform::File& file) : file_(file) {}
  ~ListStream() { flush(); }

  void put(std::string_view text) {
    text_.append(text);
    if (text_.size() >= kFlushAt) flush();
  }
  void put(char c) {
    text_.push_back(c);
    if (text_.size() >= kFlushAt) flush();
  }
  // The text collected so far, for formatting into directly; call check() afterwards.
  std::string& text() { return text_; }
  void check() {
    if (text_.size() >= kFlushAt) flush();
  }
  void flush();
  // Flushes and closes; false when the stream was not open or anything failed.
  bool close();

 private:
  static constexpr size_t kFlushAt = 1 << 16;
  platform::File& file_;
  std::string text_;
  bool ok_ = true;
};

// Creates path anew (whole-file replacement, DOS text mode) and hands the stream to write,
// which must close it. A file that cannot be created or written is reported on one line
// ("\aUnable to write file:  %s (%s)\n"); the old file then stays as it was. Returns whether
// the file was written. With a group, the file becomes one of the group's and is replaced
// only when the group commits; a failure marks the group failed.
bool writeListFile(EditorState& state, const std::string& path,
                   const std::function<bool(platform::File&)>& write,
                   platform::CommitGroup* group = nullptr);

// Commits a group and reports one that did not commit, naming the file that failed
// ("\aUnable to write file:  %s (%s)\n", unless a writer already said so), then, for a group
// that failed, `keptText` (the old files stay), and for one whose record is written but not
// every rename, that the new files are put in place at the next start. True when committed.
// A group the run was asked to write (asked: a save, the routing files) that is not committed
// counts as a failed write of the run; the editor's own groups (spill files) do not.
bool commitGroup(EditorState& state, platform::CommitGroup& group, const char* keptText,
                 bool asked = true);

}  // namespace karv::editor
