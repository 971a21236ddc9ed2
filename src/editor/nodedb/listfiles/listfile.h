// The generic line-file reader shared by the node list, the connection list, the callout
// file, the alias file and subscriber lists. It knows no kind of file: each kind's line reader
// is handed to it (listread.h). The list writers' stream helpers (ListStream, writeListFile,
// commitGroup) are in list_files.h, since the rest of the editor writes with them too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "editor/nodedb/list_files.h"
#include "platform/commitgroup.h"
#include "platform/file.h"

namespace karv::editor {

struct EditorState;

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

}  // namespace karv::editor
