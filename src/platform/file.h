// Files, the way the programs use them: opened in binary or DOS text mode, read and written
// within one operation, closed. Every failure is a status, never an exception.
//
// Text mode is DOS text mode: each LF written is stored as CR LF; on reading, CR LF is
// delivered as LF and a Ctrl-Z (26) ends the file. Binary mode is byte-exact. Positions
// (tell, seek, length) always count the bytes on disk.
//
// Mode::Replace writes a whole new file: the bytes go to a temporary file in the same
// directory, and only an explicit close() (or commit(), the same call) flushes it to disk and
// renames it over the old one. Until then, and whenever anything fails, the old file stays as
// it was. A replacement that is not committed -- discard(), the destructor, a move over it, a
// new open(), an exception unwinding the writer -- is thrown away: the old file stays and no
// temporary file is left behind.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"

namespace karv::platform {

enum class Mode {
  Read,       // existing file, reading
  ReadWrite,  // existing file, reading and writing, not truncated
  Write,      // created or truncated, writing
  Append,     // created when missing, every write goes to the end
  Replace,    // whole-file replacement (see above)
};

enum class Whence { Set, Current, End };

class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Opens dosPath (see dospath.h). Returns false, leaving the file closed, when it cannot.
  bool open(std::string_view dosPath, Mode mode, bool text = false);
  bool isOpen() const { return stream_ != nullptr; }
  // Takes over a descriptor open for writing on the host file hostName (Mode::Write): the
  // file is written through it and closed with it. False (the descriptor closed) when it
  // cannot be used.
  bool adoptForWriting(int fd, const std::string& hostName, bool text);

  // Reads up to size bytes (after text translation); returns the count, 0 at the end.
  size_t read(void* buffer, size_t size);
  // One byte, or -1 at the end of the file (or at a Ctrl-Z in text mode).
  int getByte();
  // Reads one line like the C library's fgets: at most capacity - 1 bytes, up to and including
  // a LF, always NUL-terminated. Returns false when nothing was read (end of file).
  bool readLine(char* buffer, size_t capacity);

  // Writes all bytes (LF as CR LF in text mode). False on any error.
  bool write(const void* data, size_t size);
  bool write(std::string_view text) { return write(text.data(), text.size()); }
  // printf-style output; false on any error.
  bool print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool vprint(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

  bool seek(int64_t offset, Whence whence = Whence::Set);
  int64_t tell();
  // Length of the file on disk, -1 when unknown.
  int64_t length();

  // Pushes written bytes to the operating system and the disk. False on any error.
  bool sync();
  // Closes the file; for Mode::Replace this commits the new file. False when any write, the
  // flush or the rename failed since the file was opened (the old file is then untouched).
  bool close();
  // The same as close(); reads better where a replacement is committed.
  bool commit() { return close(); }
  // Mode::Replace: closes and throws the new content away, keeping the old file.
  void discard();

  // True once any read or write error has happened on this file.
  bool failed() const { return failed_; }
  // The errno text of the first error, for messages.
  const std::string& errorText() const { return errorText_; }
  // The errno of the first error (0 when none).
  int errorNumber() const { return errorNumber_; }
  // The host path that was opened (the target, for Mode::Replace).
  const std::string& hostName() const { return hostName_; }

 private:
  void noteError(int err);
  void setError(int err);
  void reset();
  // Closes what is open the implicit way: a replacement is discarded, anything else closed.
  void release();

  std::FILE* stream_ = nullptr;
  bool text_ = false;
  bool failed_ = false;
  bool atCtrlZ_ = false;
  Mode mode_ = Mode::Read;
  std::string hostName_;
  std::string tempName_;
  std::string errorText_;
  int errorNumber_ = 0;
};

// True when dosPath names a regular file that can be opened for reading.
bool isReadableFile(std::string_view dosPath);
// Length in bytes of the file, -1 when it does not exist.
int64_t fileSize(std::string_view dosPath);
// Why dosPath cannot be opened for reading (Mode::Read) or for reading and writing
// (Mode::ReadWrite): the errno text of the attempt, such as "No such file or directory" or
// "Permission denied"; "" when it can be. Nothing is created or changed.
std::string openProblem(std::string_view dosPath, Mode mode);
// Why dosPath does not name an existing directory ("No such file or directory", "Not a
// directory"); "" when it does.
std::string directoryProblem(std::string_view dosPath);
// The calls below that change the disk go through the fault seam (disk.h) and give the reason
// of a failure in their Result (result.text() for a message); a Result reads as a bool.

// Deletes a file; fails when it did not exist (ENOENT), is a directory or cannot be deleted.
Result removeFile(std::string_view dosPath);
// Cuts a regular file to length bytes (only ever shorter); a shorter file is left as it is.
Result truncateFile(std::string_view dosPath, int64_t length);
// Renames (moves) a file, replacing the target.
Result renameFile(std::string_view fromDosPath, std::string_view toDosPath);
// The same two on a host path that is already resolved (a commit group's own temporaries
// and records, a file just found in its directory): no lookup, and the directory cache is
// told of the change.
Result removeHostFile(const std::string& hostFile);
Result renameHostFile(const std::string& fromHostFile, const std::string& toHostFile);
// Creates a directory (its parent must exist); succeeds when one is there already.
Result makeDirectory(std::string_view dosPath);
// Removes an empty directory.
Result removeDirectory(std::string_view dosPath);
// Whole file as bytes; fails when it cannot be read.
Result readFileBytes(std::string_view dosPath, std::vector<uint8_t>& bytes);
// Replaces a whole file with these bytes (Mode::Replace, binary, committed).
Result replaceFileBytes(std::string_view dosPath, const void* data, size_t size);

// DOS find-first/find-next: the names (as they are on disk) of the regular files in the
// pattern's directory that match its last component (see matchesWildcard), in ascending byte
// order. An unreadable or missing directory gives no names.
std::vector<std::string> findFiles(std::string_view dosPattern);

// Deletes the files findFiles(dosPattern) would name, each by its name in the directory found
// once (no lookup per file), through the fault seam as removeFile. The number deleted; one
// that cannot be deleted is left and the rest go on.
unsigned removeFiles(std::string_view dosPattern);

}  // namespace karv::platform
