/*
 * Implements buffered file access with optional DOS text translation, and whole-file replacement
 * through a temporary file. open() turns a DOS path into a host path and sets up the stream;
 * reads, writes and seeks record their first error in the object, and close() returns false if one
 * was recorded. For a replacement that same flag decides between renaming the temporary over the
 * target and deleting it. The free functions below work on paths, either through a short-lived
 * File or by direct system calls. Changes to directory entries are bracketed by a DirectoryChange,
 * made before the call and told of the outcome after it succeeds.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/disk.h"
#include "platform/dospath.h"

namespace karv::platform {
namespace {

constexpr int kCtrlZ = 26;

// Purely textual: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".", so the result can always
// be opened or have "/name" appended.
std::string parentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path finally names: a symbolic link in the last component is followed (also a
// link to a file that does not exist yet), so a replacement updates the target and keeps
// the link.
std::string resolveLinks(std::string path) {
  // The bound of 40 steps ends a cycle of links, which would otherwise loop forever. A name that
  // does not exist fails lstat and is returned as it stands.
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    // One byte more than the reported length, so that a filled buffer shows the link grew since
    // lstat: for length 10 the buffer holds 11, and a readlink result of 11 stops the walk. Links
    // that report size 0 get 4096 instead.
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) break;
    target.resize(static_cast<size_t>(n));
    // A relative target counts from the directory of the link, not the current one: "/a/b"
    // pointing to "c" becomes "/a/c".
    path = target.front() == '/' ? target : parentOf(path) + "/" + target;
  }
  return path;
}

// Makes a rename in dir durable, as syncing a file does not cover its directory entry. This is
// best effort: the rename has already happened, so a failure here is not reported.
void syncDirectory(const std::string& dir) {
  if (diskFault(DiskOp::SyncDirectory, dir) != 0) return;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

// A replacement that was never closed is unfinished (an error or an abort unwound the code
// that wrote it): it is thrown away, never committed.
File::~File() {
  release();
}

void File::release() {
  if (stream_ == nullptr) return;
  if (mode_ == Mode::Replace) {
    discard();
  } else {
    close();
  }
}

// The member initialisers leave stream_ null, so the release() inside the assignment finds nothing
// to close.
File::File(File&& other) noexcept {
  *this = std::move(other);
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // What this object holds goes first, which discards a pending replacement; the stream and
    // temporary name of other are then taken over.
    release();
    stream_ = std::exchange(other.stream_, nullptr);
    text_ = other.text_;
    failed_ = other.failed_;
    atCtrlZ_ = other.atCtrlZ_;
    mode_ = other.mode_;
    hostName_ = std::move(other.hostName_);
    tempName_ = std::move(other.tempName_);
    errorText_ = std::move(other.errorText_);
    errorNumber_ = other.errorNumber_;
    // Leaves other closed and without a temporary name, so its destructor cannot close the stream
    // or delete the file that now belongs here.
    other.reset();
  }
  return *this;
}

void File::reset() {
  stream_ = nullptr;
  text_ = false;
  failed_ = false;
  atCtrlZ_ = false;
  mode_ = Mode::Read;
  hostName_.clear();
  tempName_.clear();
  errorText_.clear();
  errorNumber_ = 0;
}

// Only the first error is kept, since later ones are often just its consequences. The flag stays
// set until the file is opened anew, adopted or moved.
void File::noteError(int err) {
  if (!failed_) setError(err);
  failed_ = true;
}

// Records the reason without setting failed_, which is how open() reports: after a failed open,
// errorNumber() is set but failed() is false. An err of 0 becomes EIO so that a failure never
// carries the number for success.
void File::setError(int err) {
  errorNumber_ = err != 0 ? err : EIO;
  errorText_ = std::strerror(errorNumber_);
}

bool File::open(std::string_view dosPath, Mode mode, bool text) {
  release();
  reset();
  std::string host = hostPath(dosPath);
  // A path that is empty or ends in a slash cannot name a file, so it is refused before anything
  // is created.
  if (host.empty() || host.back() == '/') {
    setError(EISDIR);
    return false;
  }
  std::FILE* stream = nullptr;
  if (mode == Mode::Replace) {
    host = resolveLinks(host);
    // The temporary sits beside the resolved target because rename is atomic only within one file
    // system. The leading dot keeps it out of findFiles and removeFiles, which skip such names.
    std::string temp = parentOf(host) + "/." + baseOf(host) + ".tmp-XXXXXX";
    DirectoryChange created(temp);
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
      setError(errno);
      return false;
    }
    // By now mkstemp has replaced the X's in temp, so this passes on the real name.
    created.done(temp, true);
    // The new file takes the old one's owner, group and mode, as far as the process may
    // give them (the group alone when the owner cannot be given).
    struct stat st;
    mode_t perms;
    if (::stat(host.c_str(), &st) == 0) {
      perms = st.st_mode & 07777;
      // Ownership is set before the mode because changing the owner can clear the set-ID bits.
      // Those bits are dropped when the matching owner or group could not be given, as they would
      // then grant the rights of a different one.
      if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        if (::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) perms &= ~mode_t{S_ISGID};
        perms &= ~mode_t{S_ISUID};
      }
    } else {
      // The umask can only be read by setting it, so it is put back at once. With a mask of 022 a
      // new file gets 0644, as fopen would give it; mkstemp alone would leave 0600.
      mode_t mask = ::umask(0);
      ::umask(mask);
      perms = 0666 & ~mask;
    }
    ::fchmod(fd, perms);
    stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
      setError(errno);
      ::close(fd);
      // fdopen failed, so the empty temporary is removed again; the target has not been touched.
      DirectoryChange removed(temp);
      ::unlink(temp.c_str());
      removed.done(temp, false);
      return false;
    }
    tempName_ = temp;
  } else {
    const char* how = "rb";
    switch (mode) {
      case Mode::Read:
        how = "rb";
        break;
      case Mode::ReadWrite:
        how = "r+b";
        break;
      case Mode::Write:
        how = "wb";
        break;
      case Mode::Append:
        how = "ab";
        break;
      case Mode::Replace:
        break;
    }
    // Only a mode that can make the file tells the directory cache of it.
    const bool makes = mode == Mode::Write || mode == Mode::Append;
    std::optional<DirectoryChange> created;
    if (makes) created.emplace(host);
    stream = std::fopen(host.c_str(), how);
    if (stream == nullptr) {
      setError(errno);
      return false;
    }
    if (makes) created->done(host, true);
    struct stat st {};
    // fopen can open a directory for reading, so the type is checked on the open stream. st starts
    // zeroed, which makes a failed fstat come out as EINVAL.
    if (::fstat(::fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) {
      setError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
      std::fclose(stream);
      return false;
    }
  }
  // The members are set only once everything has succeeded, so a failed open leaves stream_ null
  // and tempName_ empty.
  stream_ = stream;
  mode_ = mode;
  text_ = text;
  hostName_ = host;
  return true;
}

bool File::adoptForWriting(int fd, const std::string& hostName, bool text) {
  release();
  reset();
  std::FILE* stream = ::fdopen(fd, "wb");
  if (stream == nullptr) {
    setError(errno);
    ::close(fd);
    return false;
  }
  stream_ = stream;
  // Mode::Write means the implicit release closes the stream and keeps the file, with no temporary
  // to rename or delete.
  mode_ = Mode::Write;
  text_ = text;
  hostName_ = hostName;
  return true;
}

int File::getByte() {
  // Ctrl-Z is sticky: once seen, each further read reports the end until seek() clears it.
  if (stream_ == nullptr || atCtrlZ_) return -1;
  int c = getc_unlocked(stream_);
  if (c == EOF) {
    if (std::ferror(stream_)) noteError(errno);
    return -1;
  }
  if (!text_) return c;
  if (c == kCtrlZ) {
    atCtrlZ_ = true;
    return -1;
  }
  if (c == '\r') {
    int next = getc_unlocked(stream_);
    if (next == '\n') return '\n';
    // A CR not followed by LF is delivered as it is, and the byte looked at goes back for the next
    // read.
    if (next != EOF) ungetc(next, stream_);
  }
  return c;
}

size_t File::read(void* buffer, size_t size) {
  if (stream_ == nullptr || size == 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  if (!text_) {
    size_t n = std::fread(out, 1, size, stream_);
    if (n < size && std::ferror(stream_)) noteError(errno);
    return n;
  }
  // Text mode: read a block and translate it in place (CR LF becomes LF, Ctrl-Z ends the
  // file); a CR at the end of a block looks at the next byte of the file.
  size_t n = 0;
  // Translation shrinks a block, so the loop reads again to fill the rest. With size 4 and "A CR
  // LF B C" on disk, the first pass takes 4 bytes and keeps 3 (A, LF, B), and the second adds C. A
  // return of 0 therefore does mean the end or an error.
  while (n < size && !atCtrlZ_) {
    size_t got = std::fread(out + n, 1, size - n, stream_);
    if (got == 0) {
      if (std::ferror(stream_)) noteError(errno);
      break;
    }
    const uint8_t* p = out + n;
    const uint8_t* end = p + got;
    // w never gets ahead of p, because each step writes one byte for one or two consumed; that is
    // what makes translating in place possible.
    uint8_t* w = out + n;
    while (p < end) {
      uint8_t c = *p++;
      if (c == kCtrlZ) {
        atCtrlZ_ = true;
        break;
      }
      if (c == '\r') {
        if (p < end) {
          if (*p == '\n') {
            c = '\n';
            ++p;
          }
        } else {
          // The CR was the last byte of the block, so its partner, if there is one, is still in
          // the stream. Without this look a CR LF split across two blocks would come out as two
          // bytes.
          int next = getc_unlocked(stream_);
          if (next == '\n') {
            c = '\n';
          } else if (next != EOF) {
            ungetc(next, stream_);
          }
        }
      }
      *w++ = c;
    }
    n = static_cast<size_t>(w - out);
  }
  return n;
}

bool File::readLine(char* buffer, size_t capacity) {
  if (capacity == 0) return false;
  size_t n = 0;
  // Room for the NUL is kept back, so a longer line is returned in pieces, and only the last piece
  // ends in LF. A capacity of 1 stores just the NUL and returns false.
  while (n + 1 < capacity) {
    int c = getByte();
    if (c < 0) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  return n > 0;
}

bool File::write(const void* data, size_t size) {
  if (stream_ == nullptr) return false;
  // After an error nothing more is written, so a replacement with a gap in it can never reach the
  // rename in close().
  if (failed_) return false;
  if (int fault = diskFault(DiskOp::Write, hostName_)) {
    noteError(fault);
    return false;
  }
  const auto* p = static_cast<const char*>(data);
  if (!text_) {
    if (size > 0 && std::fwrite(p, 1, size, stream_) != size) {
      noteError(errno);
      return false;
    }
    return true;
  }
  const char* end = p + size;
  // Writes the stretches between LFs whole and puts CR LF in place of each LF: "a LF b" goes out
  // as "a", CR LF, "b". A CR already in the data is not looked at, so CR LF is stored as CR CR LF.
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = nl != nullptr ? nl : end;
    size_t run = static_cast<size_t>(stop - p);
    if (run > 0 && std::fwrite(p, 1, run, stream_) != run) {
      noteError(errno);
      return false;
    }
    if (nl == nullptr) break;
    if (std::fwrite("\r\n", 1, 2, stream_) != 2) {
      noteError(errno);
      return false;
    }
    p = nl + 1;
  }
  return true;
}

bool File::vprint(const char* format, va_list args) {
  char small[1024];
  va_list copy;
  // The first vsnprintf uses up its va_list, so it works on a copy and args stays fresh for the
  // second pass.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return false;
  // n leaves out the NUL: 1023 characters still fit in small, while 1024 need a second pass into a
  // buffer of 1025.
  if (static_cast<size_t>(n) < sizeof small) return write(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, args);
  return write(big.data(), static_cast<size_t>(n));
}

bool File::print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool ok = vprint(format, args);
  va_end(args);
  return ok;
}

bool File::seek(int64_t offset, Whence whence) {
  if (stream_ == nullptr) return false;
  int how = whence == Whence::Set ? SEEK_SET : whence == Whence::Current ? SEEK_CUR : SEEK_END;
  // Cleared so that reading can go on after a Ctrl-Z; the new position decides whether it is met
  // again.
  atCtrlZ_ = false;
  if (fseeko(stream_, static_cast<off_t>(offset), how) != 0) {
    // A failed seek counts as a file error too: later writes are refused and a replacement will
    // not be committed.
    noteError(errno);
    return false;
  }
  return true;
}

int64_t File::tell() {
  if (stream_ == nullptr) return -1;
  return static_cast<int64_t>(ftello(stream_));
}

int64_t File::length() {
  if (stream_ == nullptr) return -1;
  // Buffered bytes are pushed out first, as fstat knows only what the system has received.
  std::fflush(stream_);
  struct stat st;
  if (::fstat(::fileno(stream_), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool File::sync() {
  if (stream_ == nullptr) return false;
  if (std::fflush(stream_) != 0) {
    noteError(errno);
    return false;
  }
  if (int fault = diskFault(DiskOp::Sync, hostName_)) {
    noteError(fault);
    return false;
  }
  // EINVAL and EROFS mean the file does not support syncing, not that data was lost, so they are
  // let through.
  if (::fsync(::fileno(stream_)) != 0 && errno != EINVAL && errno != EROFS) {
    noteError(errno);
    return false;
  }
  return !failed_;
}

bool File::close() {
  if (stream_ == nullptr) return false;
  bool ok = !failed_;
  if (mode_ == Mode::Replace) {
    // The order protects the old file: the new content must be on disk and the stream closed
    // without error before the rename, or a crash could leave the name pointing at incomplete
    // data.
    if (ok) ok = sync();
    // fclose stands first in the condition so that it runs even after an earlier error; only the
    // reporting depends on ok.
    if (std::fclose(stream_) != 0 && ok) {
      noteError(errno);
      ok = false;
    }
    stream_ = nullptr;
    if (ok) {
      int fault = diskFault(DiskOp::Rename, hostName_);
      DirectoryChange renamed(hostName_);
      if (fault == 0 && ::rename(tempName_.c_str(), hostName_.c_str()) != 0) fault = errno;
      if (fault == 0) {
        // The rename changes two entries: the target now exists and the temporary is gone.
        renamed.done(hostName_, true);
        renamed.done(tempName_, false);
      }
      if (fault != 0) {
        noteError(fault);
        ok = false;
      }
    }
    if (ok) {
      // Only a completed rename needs the directory synced; on any failure the temporary is
      // deleted instead and the target keeps its old content.
      syncDirectory(parentOf(hostName_));
    } else {
      DirectoryChange removed(tempName_);
      ::unlink(tempName_.c_str());
      removed.done(tempName_, false);
    }
    tempName_.clear();
    return ok;
  }
  if (std::fflush(stream_) != 0 && ok) {
    noteError(errno);
    ok = false;
  }
  if (std::fclose(stream_) != 0 && ok) {
    noteError(errno);
    ok = false;
  }
  stream_ = nullptr;
  return ok;
}

void File::discard() {
  if (stream_ == nullptr) return;
  std::fclose(stream_);
  stream_ = nullptr;
  // Only Mode::Replace sets tempName_, so for other modes this merely closes the file.
  if (!tempName_.empty()) {
    DirectoryChange removed(tempName_);
    ::unlink(tempName_.c_str());
    removed.done(tempName_, false);
  }
  tempName_.clear();
}

// Tries a real open, so permissions count as well as the file type; the destructor closes it on
// return.
bool isReadableFile(std::string_view dosPath) {
  File f;
  return f.open(dosPath, Mode::Read);
}

int64_t fileSize(std::string_view dosPath) {
  struct stat st;
  std::string host = hostPath(dosPath);
  // Directories and other non-regular files give -1 as well, not just missing ones.
  if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

std::string openProblem(std::string_view dosPath, Mode mode) {
  // Trying the other modes could create or truncate a file, so they are answered without an
  // attempt.
  if (mode != Mode::Read && mode != Mode::ReadWrite) return "";
  File f;
  if (f.open(dosPath, mode)) return "";
  return f.errorText();
}

std::string directoryProblem(std::string_view dosPath) {
  std::string host = hostPath(dosPath);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  // An empty host path stands for the current directory.
  if (host.empty()) host = ".";
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
  return "";
}

Result removeFile(std::string_view dosPath) {
  return removeHostFile(hostPath(dosPath));
}

Result removeHostFile(const std::string& host) {
  struct stat st;
  // lstat looks at the link itself, as unlink does: a symbolic link is removed even when it points
  // to a directory or to nothing, and its target stays.
  if (::lstat(host.c_str(), &st) != 0) return Result::failure(errno);
  if (S_ISDIR(st.st_mode)) return Result::failure(EISDIR);
  if (int fault = diskFault(DiskOp::Remove, host)) return Result::failure(fault);
  DirectoryChange removed(host);
  if (::unlink(host.c_str()) != 0) return Result::failure(errno);
  removed.done(host, false);
  return {};
}

Result truncateFile(std::string_view dosPath, int64_t length) {
  std::string host = hostPath(dosPath);
  struct stat st;
  if (length < 0) return Result::failure(EINVAL);
  if (::stat(host.c_str(), &st) != 0) return Result::failure(errno);
  if (!S_ISREG(st.st_mode)) return Result::failure(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  // Already short enough counts as success and changes nothing: for a file of 100 bytes, length
  // 200 returns here, while length 40 goes on to cut it.
  if (st.st_size <= length) return {};
  if (int fault = diskFault(DiskOp::Truncate, host)) return Result::failure(fault);
  if (::truncate(host.c_str(), static_cast<off_t>(length)) != 0) return Result::failure(errno);
  return {};
}

Result renameFile(std::string_view fromDosPath, std::string_view toDosPath) {
  return renameHostFile(hostPath(fromDosPath), hostPath(toDosPath));
}

Result renameHostFile(const std::string& from, const std::string& to) {
  if (int fault = diskFault(DiskOp::Rename, to)) return Result::failure(fault);
  // Within one directory a single DirectoryChange covers both names; a move between directories
  // needs one for each side.
  if (parentOf(from) == parentOf(to)) {
    DirectoryChange both(to);
    if (::rename(from.c_str(), to.c_str()) != 0) return Result::failure(errno);
    both.renamed(from, to);
    return {};
  }
  DirectoryChange left(from), entered(to);
  if (::rename(from.c_str(), to.c_str()) != 0) return Result::failure(errno);
  left.done(from, false);
  entered.done(to, true);
  return {};
}

namespace {

// Drops trailing slashes so that the last component is the directory's own name, while "/" is kept
// whole.
std::string hostDirectoryPath(std::string_view dosPath) {
  std::string host = hostPath(dosPath);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host;
}

}  // namespace

Result makeDirectory(std::string_view dosPath) {
  std::string host = hostDirectoryPath(dosPath);
  struct stat st;
  // An existing directory succeeds before the fault seam is asked, as nothing is changed. If stat
  // fails for whatever reason, mkdir is tried and supplies the errno.
  if (::stat(host.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? Result{} : Result::failure(ENOTDIR);
  }
  if (int fault = diskFault(DiskOp::Write, host)) return Result::failure(fault);
  DirectoryChange made(host);
  if (::mkdir(host.c_str(), 0777) != 0) return Result::failure(errno);
  made.done(host, true);
  return {};
}

Result removeDirectory(std::string_view dosPath) {
  std::string host = hostDirectoryPath(dosPath);
  if (int fault = diskFault(DiskOp::Remove, host)) return Result::failure(fault);
  DirectoryChange removed(host);
  // rmdir itself refuses a directory that is not empty, so no check is needed beforehand.
  if (::rmdir(host.c_str()) != 0) return Result::failure(errno);
  removed.done(host, false);
  return {};
}

Result readFileBytes(std::string_view dosPath, std::vector<uint8_t>& bytes) {
  bytes.clear();
  File f;
  if (!f.open(dosPath, Mode::Read)) return Result::failure(f.errorNumber());
  int64_t len = f.length();
  // The length is only a hint to save reallocations; the loop reads to the actual end, even if the
  // file has grown.
  if (len > 0) bytes.reserve(static_cast<size_t>(len));
  uint8_t chunk[65536];
  size_t n;
  while ((n = f.read(chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  if (f.failed()) return Result::failure(f.errorNumber());
  return {};
}

Result replaceFileBytes(std::string_view dosPath, const void* data, size_t size) {
  File f;
  if (!f.open(dosPath, Mode::Replace)) return Result::failure(f.errorNumber());
  // The result can be ignored because a failed write sets the error flag, which makes commit()
  // drop the temporary and return false.
  f.write(data, size);
  if (!f.commit()) return Result::failure(f.errorNumber());
  return {};
}

}  // namespace karv::platform
