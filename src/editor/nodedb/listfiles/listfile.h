// The generic line-file reader shared by the node list, the connection list, the callout
// file, the alias file and subscriber lists, and the stream helpers of the list writers. It
// knows no kind of file: each kind's line reader is handed to it (listread.h).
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

// The line buffer of list files: lines are at most 511 characters; longer ones are split.
inline constexpr size_t kListLineBuffer = 512;

// What the generic reader hands each line of a list file to: the line reader of one kind of
// file, which keeps its current record from line to line (listread.h makes the one for each
// kind). `number` counts the lines from 1; `finish` is called once the whole file was read.
class ListLineSink {
 public:
  virtual ~ListLineSink() = default;
  virtual void line(std::string_view text, unsigned number) = 0;
  virtual void finish(std::string_view /*path*/) {}
};

// Reads path line by line (DOS text, lines as LineSource gives them into kListLineBuffer) and
// hands every line that is not empty to the sink. With verbose, "Reading file:  %s\t\r" is
// printed once the file is open. Returns 0 when the file was read, 1 when it could not be
// opened (the sink is then told nothing).
int readListLines(EditorState& state, std::string_view path, bool verbose, ListLineSink& sink);

// The same for lines already in memory (LF-separated, no DOS translation), cut as the file
// reader cuts them; finish is not called.
void readListTextLines(std::string_view text, ListLineSink& sink);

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
