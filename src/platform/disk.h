// The disk as the programs change it: the result of a failed call, the fault seam that lets a
// test fail one chosen call, advisory locks, and a plain descriptor for appending.
//
// The seam, a test seam (the block "Test seam: disk faults" below). Every call of the platform
// layer that changes the disk -- a write (File::write, Descriptor::write), a sync (File::sync,
// the sync before a replacement is renamed, Descriptor::sync), a rename (renameFile, the
// rename that commits a replacement), a remove (removeFile), a truncation (truncateFile,
// Descriptor::truncate) and a lock (lockFile, Descriptor::lock, FileLock) -- first asks the
// fault hook. The hook is empty in the programs, so the real disk is used. A test sets one (as
// it sets the clock of the time service) and makes any of these calls fail with the errno it
// chooses, by count (failNext) or by looking at the operation and the host path
// (setDiskFaultHook); the call then fails exactly as if the system had returned that error,
// and changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace karv::platform {

// SyncDirectory: the sync of a directory after a rename or a removal in it (hostPath is the
// directory); a failure there is not reported by the callers, the sync is only skipped.
// A new kind goes last: the seam sizes its tables by the last one.
enum class DiskOp { Write, Sync, Rename, Remove, Truncate, Lock, SyncDirectory };

// The result of a call that changes the disk: ok, or the errno of the failure. Converts to
// bool (true: it worked), so a caller that only asks whether it worked reads as before. It
// cannot be dropped unseen: a caller acts on it, or casts it to void with the reason beside
// it (a temporary removed as best effort); so do the callers of the other outcome types.
struct [[nodiscard]] Result {
  int error = 0;
  bool ok() const { return error == 0; }
  operator bool() const { return error == 0; }  // NOLINT(google-explicit-constructor)
  // The system's words for the failure ("No space left on device"); empty when it worked.
  std::string text() const;
  static Result failure(int error);  // error 0 becomes EIO
};

// ---- Test seam: disk faults -----------------------------------------------------------------
// Exists for the tests alone: the programs never set a hook or arm failNext, so diskFault
// always answers 0 in them. The unit tests and the test world (tests/fixture) use it.
//
// The hook: 0 lets the call go ahead, an errno makes it fail with that error. hostPath is the
// file the call is about (for a rename, the target; for a replacement, the file replaced).
using DiskFaultHook = std::function<int(DiskOp op, const std::string& hostPath)>;
// Sets the hook; an empty one gives the real disk back (also clears failNext's counts).
void setDiskFaultHook(DiskFaultHook hook);
// Count-down: after `skip` more calls of this kind have gone ahead, the next one fails with
// error; once. Several kinds can be armed at once.
void failNext(DiskOp op, int error, unsigned skip = 0);
// Asks the hook (and failNext's counts) about one call: 0 or the errno it must fail with.
int diskFault(DiskOp op, const std::string& hostPath);

// Sets a hook for the life of a scope (a test), and gives the real disk back at its end.
class ScopedDiskFaults {
 public:
  explicit ScopedDiskFaults(DiskFaultHook hook = {}) { setDiskFaultHook(std::move(hook)); }
  ~ScopedDiskFaults() { setDiskFaultHook({}); }
  ScopedDiskFaults(const ScopedDiskFaults&) = delete;
  ScopedDiskFaults& operator=(const ScopedDiskFaults&) = delete;
};
// ---- End of the test seam ---------------------------------------------------------------------

// Identity of a file on the disk (device and inode), the same through links, ".." and any
// spelling of its path. exists is false when the path names nothing (or not a regular file).
struct FileIdentity {
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity& o) const {
    return exists && o.exists && device == o.device && inode == o.inode;
  }
};
FileIdentity fileIdentity(std::string_view dosPath);
// The same for a host path as it stands (no DOS path translation).
FileIdentity hostFileIdentity(const std::string& hostPath);

// A file's identity with its size and the time of its last change to the nanosecond: two
// stamps of one path differ when the file was replaced (a new inode), rewritten or appended
// to in between. exists is false when the path names nothing (or not a regular file); a
// symbolic link is followed.
struct FileStamp {
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  bool operator==(const FileStamp& o) const {
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modifiedSeconds == o.modifiedSeconds && modifiedNanoseconds == o.modifiedNanoseconds;
  }
  bool operator!=(const FileStamp& o) const { return !(*this == o); }
};
FileStamp fileStamp(std::string_view dosPath);
FileStamp hostFileStamp(const std::string& hostPath);

// A file opened as a plain descriptor: every write is one system call (retried only for what
// the system took short), so bytes written under a lock reach the file together. Used by the
// queue appender.
class Descriptor {
 public:
  enum class How {
    Append,     // write only, created when missing (mode 0666 less the umask), O_APPEND
    ReadWrite,  // read and write an existing file
    Create,     // read and write, created when missing
    Read,       // read only
    // The same as ReadWrite and Create, but a symbolic link at the name is refused (ELOOP):
    // for files of our own that a planted link must not redirect (journals).
    ReadWriteNoLink,
    CreateNoLink,
    CreateNew,   // write only, made new: fails with EEXIST when anything is at the name
    ReadAppend,  // read and write an existing file, every write at its end (O_APPEND)
  };
  Descriptor() = default;
  ~Descriptor() { close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept;
  Descriptor& operator=(Descriptor&& other) noexcept;

  // Opens dosPath (see dospath.h); only a regular file is accepted.
  Result open(std::string_view dosPath, How how);
  // Opens a host path as it stands (no DOS path translation).
  Result openHost(const std::string& hostPath, How how);
  bool isOpen() const { return fd_ >= 0; }
  const std::string& hostName() const { return hostName_; }

  // Writes all bytes; on O_APPEND the system puts them at the end of the file.
  Result write(const void* data, size_t size);
  // Writes all bytes at offset (not on a descriptor opened with How::Append).
  Result writeAt(const void* data, size_t size, int64_t offset);
  // Reads up to size bytes at offset; the count (0 at the end), -1 on error.
  int64_t readAt(void* buffer, size_t size, int64_t offset);
  Result sync();
  // Length of the file now, -1 on error.
  int64_t length();
  Result truncate(int64_t length);
  FileIdentity identity();
  // Advisory lock on the whole file (flock), held until unlock() or close(). wait false: fails
  // with EWOULDBLOCK when another holds it.
  Result lock(bool wait = true, bool exclusive = true);
  void unlock();
  void close();

 private:
  int fd_ = -1;
  std::string hostName_;
};

// Advisory lock on an open descriptor (flock), shared or exclusive, waiting or not.
Result lockFile(int fd, const std::string& hostPath, bool exclusive, bool wait);
void unlockFile(int fd);

// An advisory lock held on a lock file for the life of the object: the file is created when
// missing and left in place afterwards (removing it would race with the next holder).
class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Takes the lock; wait false fails with EWOULDBLOCK at once when another process holds it.
  Result acquire(std::string_view dosPath, bool wait);
  bool held() const { return file_.isOpen(); }
  void release();

 private:
  Descriptor file_;
};

}  // namespace karv::platform
