/*
 * Wraps the POSIX calls on regular files so that a failure comes back as an errno in a Result, and
 * asks diskFault before a write, sync, truncation or lock reaches the system. DOS paths go through
 * hostPath and then take the same route as host paths. The armed faults and the hook live in one
 * state shared by the whole process. A Descriptor has to be opened before use, and FileLock is a
 * Descriptor that it keeps only while the lock is held.
 */
#include "platform/disk.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/dospath.h"

namespace karv::platform {
namespace {

// SyncDirectory has the value 6, which gives 7 slots. A kind added after it would index past both
// tables unless this line names the new one.
constexpr size_t kOps = static_cast<size_t>(DiskOp::SyncDirectory) + 1;  // the last kind

// Each kind has its own slot, so arming Write does not disturb a count running for Sync.
struct Seam {
  DiskFaultHook hook;
  // failNext: calls still to go ahead (skip) and the error for the one after; error 0: unarmed.
  unsigned skip[kOps] = {};
  int error[kOps] = {};
};

// Built on first use, so a call made while other static objects are being constructed finds it
// ready.
Seam& seam() {
  static Seam s;
  return s;
}

}  // namespace

// strerror has words for 0 too ("Success" in glibc), so the case of no error is answered apart.
std::string Result::text() const {
  return error == 0 ? std::string() : std::string(std::strerror(error));
}

// An error of 0 would read as success, so it is replaced and the result is a failure whatever the
// caller passes.
Result Result::failure(int error) {
  return Result{error != 0 ? error : EIO};
}

// Disarms every kind as well, so a test sets its hook first and calls failNext afterwards; the
// other way round the count is lost.
void setDiskFaultHook(DiskFaultHook hook) {
  Seam& s = seam();
  s.hook = std::move(hook);
  for (size_t i = 0; i < kOps; ++i) {
    s.skip[i] = 0;
    s.error[i] = 0;
  }
}

// Arming a kind again overwrites its count and its error; the two do not queue up.
void failNext(DiskOp op, int error, unsigned skip) {
  Seam& s = seam();
  s.skip[static_cast<size_t>(op)] = skip;
  s.error[static_cast<size_t>(op)] = error != 0 ? error : EIO;
}

// With skip 2, the first two calls bring the count to 1 and 0, the third clears the slot and
// returns the error, and the fourth passes. A call let through by the count still goes to the
// hook, while the one that fails here never reaches it.
int diskFault(DiskOp op, const std::string& hostPath) {
  Seam& s = seam();
  size_t i = static_cast<size_t>(op);
  if (s.error[i] != 0) {
    if (s.skip[i] > 0) {
      --s.skip[i];
    } else {
      int error = s.error[i];
      s.error[i] = 0;
      return error;
    }
  }
  return s.hook ? s.hook(op, hostPath) : 0;
}

FileIdentity fileIdentity(std::string_view dosPath) {
  return hostFileIdentity(hostPath(dosPath));
}

// stat follows symbolic links, so a link and its target give the same identity. A failure returns
// the default, which by operator== equals nothing, not even itself.
FileIdentity hostFileIdentity(const std::string& host) {
  struct stat st;
  FileIdentity id;
  if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return id;
  id.exists = true;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  return id;
}

FileStamp fileStamp(std::string_view dosPath) {
  return hostFileStamp(hostPath(dosPath));
}

// Two stamps of a missing file do compare equal, unlike two identities, so a file that stays
// missing counts as unchanged.
FileStamp hostFileStamp(const std::string& host) {
  struct stat st;
  FileStamp stamp;
  if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return stamp;
  stamp.exists = true;
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<int64_t>(st.st_size);
  stamp.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  stamp.modifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  return stamp;
}

// fd_ already holds -1 here from its initializer, so the close() inside the assignment finds
// nothing to close.
Descriptor::Descriptor(Descriptor&& other) noexcept {
  *this = std::move(other);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    close();
    // Leaves -1 behind, so the destructor of the source does not close the descriptor that now
    // belongs here.
    fd_ = std::exchange(other.fd_, -1);
    hostName_ = std::move(other.hostName_);
    other.hostName_.clear();
  }
  return *this;
}

Result Descriptor::open(std::string_view dosPath, How how) {
  std::string host = hostPath(dosPath);
  // Such a path names a directory, not a file. Closing first keeps the rule of openHost: after a
  // failed open the object is closed, whatever it held before.
  if (host.empty() || host.back() == '/') {
    close();
    return Result::failure(EISDIR);
  }
  return openHost(host, how);
}

Result Descriptor::openHost(const std::string& host, How how) {
  close();
  int flags = O_CLOEXEC;
  switch (how) {
    case How::Append:
      flags |= O_WRONLY | O_APPEND | O_CREAT;
      break;
    case How::ReadWrite:
      flags |= O_RDWR;
      break;
    case How::Create:
      flags |= O_RDWR | O_CREAT;
      break;
    case How::Read:
      flags |= O_RDONLY;
      break;
    case How::ReadWriteNoLink:
      flags |= O_RDWR | O_NOFOLLOW;
      break;
    case How::CreateNoLink:
      flags |= O_RDWR | O_CREAT | O_NOFOLLOW;
      break;
    case How::CreateNew:
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      break;
    case How::ReadAppend:
      flags |= O_RDWR | O_APPEND;
      break;
  }
  // A file that is there already is opened without telling the directory cache of a change;
  // only one that has to be made is, so that the directory is not read again for it.
  int fd = (flags & O_EXCL) ? -1 : ::open(host.c_str(), flags & ~O_CREAT, 0666);
  // With O_EXCL the first attempt is left out, since without O_CREAT it would open an existing
  // file instead of refusing it. For the other kinds this open has no O_EXCL, so a file that
  // another program made in between is simply opened.
  if ((flags & O_EXCL) || (fd < 0 && errno == ENOENT && (flags & O_CREAT))) {
    DirectoryChange created(host);
    fd = ::open(host.c_str(), flags, 0666);
    if (fd >= 0) created.done(host, true);
  }
  if (fd < 0) return Result::failure(errno);
  struct stat st {};
  // Checked on the open descriptor, so the answer concerns this very file even if the name changes
  // meanwhile. st starts zeroed, so a failing fstat is reported as EINVAL.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return Result::failure(error);
  }
  fd_ = fd;
  hostName_ = host;
  return {};
}

// The seam is asked once per call, before any byte goes out, so an injected fault writes nothing;
// a real error in a later round leaves the earlier bytes in the file. If the system takes 6 of 10
// bytes, the next round writes the other 4.
Result Descriptor::write(const void* data, size_t size) {
  if (fd_ < 0) return Result::failure(EBADF);
  if (int fault = diskFault(DiskOp::Write, hostName_)) return Result::failure(fault);
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Result::failure(errno);
    }
    // Without this a count of 0 would repeat the loop forever, as size would never shrink.
    if (n == 0) return Result::failure(ENOSPC);
    p += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

// pwrite leaves the file position alone, so offset has to advance together with p. On Linux an
// O_APPEND descriptor ignores the offset and writes at the end.
Result Descriptor::writeAt(const void* data, size_t size, int64_t offset) {
  if (fd_ < 0) return Result::failure(EBADF);
  if (int fault = diskFault(DiskOp::Write, hostName_)) return Result::failure(fault);
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Result::failure(errno);
    }
    if (n == 0) return Result::failure(ENOSPC);
    p += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return {};
}

// Only an interrupted read is repeated. A short count is passed on, so a caller that needs all the
// bytes has to ask again for the rest.
int64_t Descriptor::readAt(void* buffer, size_t size, int64_t offset) {
  if (fd_ < 0) return -1;
  for (;;) {
    ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return static_cast<int64_t>(n);
  }
}

Result Descriptor::sync() {
  if (fd_ < 0) return Result::failure(EBADF);
  if (int fault = diskFault(DiskOp::Sync, hostName_)) return Result::failure(fault);
  // EINVAL and EROFS mean that this file cannot be synced at all, not that data was lost, so they
  // count as done.
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return Result::failure(errno);
  return {};
}

int64_t Descriptor::length() {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

Result Descriptor::truncate(int64_t length) {
  if (fd_ < 0) return Result::failure(EBADF);
  if (int fault = diskFault(DiskOp::Truncate, hostName_)) return Result::failure(fault);
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return Result::failure(errno);
  return {};
}

// Tells which file is open, even after its name was moved or given to another file.
FileIdentity Descriptor::identity() {
  struct stat st;
  FileIdentity id;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return id;
  id.exists = true;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  return id;
}

Result Descriptor::lock(bool wait, bool exclusive) {
  if (fd_ < 0) return Result::failure(EBADF);
  // lockFile takes exclusive before wait, the reverse of this method; both are bool, so a mix-up
  // would compile.
  return lockFile(fd_, hostName_, exclusive, wait);
}

void Descriptor::unlock() {
  if (fd_ >= 0) unlockFile(fd_);
}

// May be called repeatedly, since fd_ is -1 after the first time. Closing also ends a flock taken
// through this descriptor.
void Descriptor::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  hostName_.clear();
}

Result lockFile(int fd, const std::string& hostPath, bool exclusive, bool wait) {
  if (int fault = diskFault(DiskOp::Lock, hostPath)) return Result::failure(fault);
  int how = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
  while (::flock(fd, how) != 0) {
    if (errno != EINTR) return Result::failure(errno);
  }
  return {};
}

void unlockFile(int fd) {
  ::flock(fd, LOCK_UN);
}

// The old lock goes first: flock treats a second open of the same file as another holder, so
// waiting for it here would never end. The new file moves into file_ only once locked, so held()
// is never true without the lock.
Result FileLock::acquire(std::string_view dosPath, bool wait) {
  release();
  Descriptor file;
  if (Result r = file.open(dosPath, Descriptor::How::Create); !r) return r;
  if (Result r = file.lock(wait); !r) return r;
  file_ = std::move(file);
  return {};
}

void FileLock::release() {
  file_.close();
}

}  // namespace karv::platform
