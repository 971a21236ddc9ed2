#include "platform/commitgroup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <utility>

#include "platform/disk.h"
#include "platform/dospath.h"
#include "platform/environment.h"
#include "platform/keyboard.h"

namespace karv::platform {
namespace {

constexpr char kRecordPrefix[] = ".~commit.";
constexpr char kRecordTitle[] = "commit record";
constexpr char kRecordEnd[] = "end";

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

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir == "/") return "/" + name;
  return dir + "/" + name;
}

// The host directory for a DOS directory path, without a trailing separator.
std::string hostDirectory(std::string_view dosDirectory) {
  std::string host = hostPath(dosDirectory);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host;
}

// True for the name of a group's temporary: ".NAME.~<hex>".
bool isTemporaryName(std::string_view name) {
  if (name.size() < 4 || name[0] != '.') return false;
  size_t mark = name.rfind(".~");
  if (mark == std::string_view::npos || mark == 0 || mark + 2 >= name.size()) return false;
  for (char c : name.substr(mark + 2)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool isRecordName(std::string_view name) {
  return name.size() > sizeof kRecordPrefix - 1 &&
         name.compare(0, sizeof kRecordPrefix - 1, kRecordPrefix) == 0;
}

void syncDirectory(const std::string& dir) {
  if (diskFault(DiskOp::SyncDirectory, dir) != 0) return;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// The directories this process holds locked, so that a group inside a group (the same
// directory twice) does not wait for itself.
struct HeldLock {
  dev_t dev;
  ino_t ino;
  int fd;
  unsigned count;
};
std::vector<HeldLock>& heldLocks() {
  static std::vector<HeldLock> held;
  return held;
}

HeldLock* findHeld(dev_t dev, ino_t ino) {
  for (HeldLock& h : heldLocks()) {
    if (h.dev == dev && h.ino == ino) return &h;
  }
  return nullptr;
}

constexpr int kLockPollMs = 20;
constexpr int kLockNoticeMs = 1000;  // how long a wait goes unannounced

LockWaitNotice& lockWaitNotice() {
  static LockWaitNotice notice;
  return notice;
}

// Waits for the lock on an open directory, trying it every few milliseconds: after a second
// the wait is announced (naming dosDirectory), and a watched signal (SIGINT, SIGTERM, SIGHUP)
// ends it with EINTR.
Result waitForLock(int fd, const std::string& dir, std::string_view dosDirectory) {
  int waited = 0;
  for (;;) {
    Result locked = lockFile(fd, dir, true, false);
    if (locked || (locked.error != EWOULDBLOCK && locked.error != EAGAIN)) return locked;
    if (pendingSignal() != 0) return Result::failure(EINTR);
    if (waited < kLockNoticeMs && waited + kLockPollMs >= kLockNoticeMs && lockWaitNotice()) {
      lockWaitNotice()(dosDirectory);
    }
    sleepMilliseconds(kLockPollMs);
    waited += kLockPollMs;
  }
}

// Locks a directory for this process; -1 when it cannot be opened. `wait` waits until the
// lock is free (see waitForLock; -3 when a signal ended the wait), otherwise a lock held
// elsewhere gives -2.
int lockDirectory(const std::string& dir, bool wait, std::string_view dosDirectory = {}) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return -1;
  }
  if (HeldLock* held = findHeld(st.st_dev, st.st_ino)) {
    ::close(fd);
    if (!wait) return -2;
    ++held->count;
    return held->fd;
  }
  Result locked = wait ? waitForLock(fd, dir, dosDirectory) : lockFile(fd, dir, true, false);
  if (!locked && (locked.error == EWOULDBLOCK || locked.error == EAGAIN)) {
    ::close(fd);
    return -2;
  }
  if (!locked && wait && locked.error == EINTR) {
    ::close(fd);
    return -3;
  }
  // A file system without locks still gets its groups written.
  heldLocks().push_back({st.st_dev, st.st_ino, fd, 1});
  return fd;
}

void unlockDirectory(int fd) {
  auto& held = heldLocks();
  for (auto it = held.begin(); it != held.end(); ++it) {
    if (it->fd != fd) continue;
    if (--it->count == 0) {
      ::close(it->fd);  // closing the last descriptor drops the lock
      held.erase(it);
    }
    return;
  }
}

std::vector<std::string>& forcedIds() {
  static std::vector<std::string> ids;
  return ids;
}

// A group's id: the process id and 64 random bits, in hex, so that no other program can
// foresee the name of a temporary and put something there first.
std::string nextId() {
  if (!forcedIds().empty()) {
    std::string id = forcedIds().front();
    forcedIds().erase(forcedIds().begin());
    return id;
  }
  uint64_t random = 0;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&random);
  size_t got = 0;
  while (got < sizeof random) {
    ssize_t n = ::getrandom(bytes + got, sizeof random - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < sizeof random) {
    // No random source: the clock and a counter still make the name hard to foresee, and the
    // temporary is made new (O_EXCL), so a file planted there only fails the group.
    static unsigned counter = 0;
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    random ^= (static_cast<uint64_t>(now.tv_nsec) << 20) ^ static_cast<uint64_t>(now.tv_sec) ^
              (uint64_t{++counter} << 44);
  }
  char id[48];
  std::snprintf(id, sizeof id, "%lx%016llx", static_cast<unsigned long>(::getpid()),
                static_cast<unsigned long long>(random));
  return id;
}

// True when path is a regular file (not a symbolic link) that belongs to this user: the only
// kind of temporary or record a recovery moves or removes.
bool isOwnRegularFile(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// The file a path stands for when it is a symbolic link (one level, as rename needs it).
std::string throughLink(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  char link[PATH_MAX];
  ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
  if (n <= 0) return path;
  link[n] = '\0';
  if (link[0] == '/') return link;
  return joinPath(parentOf(path), link);
}

// A name as the record stores it: bare when it is in the record's directory, else absolute.
std::string recordName(const std::string& path, const std::string& recordDir) {
  if (parentOf(path) == recordDir) return baseOf(path);
  if (!path.empty() && path[0] == '/') return path;
  char resolved[PATH_MAX];
  if (::realpath(parentOf(path).c_str(), resolved) != nullptr) {
    return joinPath(resolved, baseOf(path));
  }
  return path;
}

std::string fromRecordName(const std::string& name, const std::string& recordDir) {
  if (!name.empty() && name[0] == '/') return name;
  return joinPath(recordDir, name);
}

// Pushes a temporary of the group to the disk, through the fault seam as every sync. It is
// opened by its host path: the group made it and knows its name.
Result syncTemporary(const std::string& temp) {
  int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Result::failure(errno);
  if (int fault = diskFault(DiskOp::Sync, temp)) {
    ::close(fd);
    return Result::failure(fault);
  }
  int synced = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (synced != 0 && err != EINVAL && err != EROFS) return Result::failure(err);
  return {};
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The pairs (temporary, file) of a whole record; false for a torn or foreign one. A record
// only ever moves a group's own temporary over the file beside it that its name is made from
// (".NAME.~<id>" over "NAME", the id the record's): a record that names anything else was not
// written by a group and moves nothing.
bool readRecord(const std::string& path, const std::string& dir, const std::string& id,
                std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<uint8_t> bytes;
  if (!readFileBytes(path, bytes)) return false;
  std::vector<std::string> lines;
  std::string line;
  for (uint8_t b : bytes) {
    if (b == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(b));
    }
  }
  if (!line.empty()) return false;  // the last line was cut
  if (lines.size() < 3 || lines[0] != kRecordTitle || lines.back() != kRecordEnd) return false;
  char* end = nullptr;
  unsigned long count = std::strtoul(lines[1].c_str(), &end, 10);
  if (end == lines[1].c_str() || *end != '\0' || lines.size() != 3 + 2 * count) return false;
  for (unsigned long i = 0; i < count; ++i) {
    std::string temp = fromRecordName(lines[2 + 2 * i], dir);
    std::string target = fromRecordName(lines[3 + 2 * i], dir);
    if (parentOf(temp) != parentOf(target) || baseOf(target).empty() ||
        baseOf(temp) != "." + baseOf(target) + ".~" + id) {
      return false;
    }
    pairs.emplace_back(std::move(temp), std::move(target));
  }
  return true;
}

}  // namespace

CommitGroup::CommitGroup(std::string_view recordDirectory) : recordDos_(recordDirectory) {
  if (!recordDos_.empty() && recordDos_.back() != '\\' && recordDos_.back() != '/') {
    recordDos_.push_back('\\');
  }
  recordHost_ = hostDirectory(recordDos_.empty() ? std::string_view(".") : recordDos_);
  id_ = nextId();
  int fd = lockDirectory(recordHost_, true, recordDos_);
  lockFd_ = fd >= 0 ? fd : -1;
  // Interrupted while another program held the directory: nothing of the group is written.
  if (fd == -3) noteFailure(recordDos_, std::strerror(EINTR));
}

void setLockWaitNotice(LockWaitNotice notice) {
  lockWaitNotice() = std::move(notice);
}

CommitGroup::~CommitGroup() {
  if (!done_) discard();
  unlock();
}

void CommitGroup::unlock() {
  if (lockFd_ >= 0) unlockDirectory(lockFd_);
  lockFd_ = -1;
}

void CommitGroup::noteFailure(std::string_view dosPath, std::string_view reason) {
  if (failed_) return;
  failed_ = true;
  failedPath_ = std::string(dosPath);
  errorText_ = std::string(reason.empty() ? std::string_view(std::strerror(EIO)) : reason);
}

void CommitGroup::fail(std::string_view dosPath, std::string_view reason) {
  noteFailure(dosPath, reason);
}

bool CommitGroup::open(File& file, std::string_view dosPath, bool text) {
  if (failed_ || done_) return false;
  std::string host = hostPath(dosPath);
  if (host.empty() || host.back() == '/') {
    noteFailure(dosPath, std::strerror(EISDIR));
    return false;
  }
  std::string target = throughLink(host);
  std::string temp = joinPath(parentOf(target), "." + baseOf(target) + ".~" + id_);

  // The same file twice in one group: the later content wins.
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (it->target == target) {
      ::unlink(it->temp.c_str());
      members_.erase(it);
      break;
    }
  }

  struct stat old;
  bool hadOld = ::stat(target.c_str(), &old) == 0;
  if (hadOld && !S_ISREG(old.st_mode)) {
    // A directory (or device) where the file should be: the rename could never succeed.
    noteFailure(dosPath, std::strerror(S_ISDIR(old.st_mode) ? EISDIR : EINVAL));
    return false;
  }
  mode_t perms;
  if (hadOld) {
    perms = old.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    perms = 0666 & ~mask;
  }
  // Made new, never opened when something is at the name (a planted link or file): then the
  // group fails and nothing is written anywhere.
  DirectoryChange created(temp);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    noteFailure(dosPath, std::strerror(errno));
    return false;
  }
  created.done(temp, true);
  if (hadOld) {
    // The owner is kept where the process may; else at least the group, where it may.
    int kept = ::fchown(fd, old.st_uid, old.st_gid);
    if (kept != 0) kept = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    static_cast<void>(kept);
  }
  ::fchmod(fd, perms);
  members_.push_back({std::string(dosPath), temp, target});
  // The writer gets this very descriptor: the name is not opened a second time.
  if (!file.adoptForWriting(fd, temp, text)) {
    noteFailure(dosPath, file.errorText());
    return false;
  }
  return true;
}

void CommitGroup::discard() {
  // A temporary that cannot be removed now is removed by the next start's recovery.
  for (const Member& m : members_) (void)removeHostFile(m.temp);
  members_.clear();
  done_ = true;
  unlock();
}

CommitGroup::Outcome CommitGroup::commit() {
  if (done_) return failed_ ? Outcome::Failed : Outcome::Committed;
  if (failed_) {
    discard();
    return Outcome::Failed;
  }
  // 1. Every temporary on disk.
  for (const Member& m : members_) {
    if (Result synced = syncTemporary(m.temp); !synced) {
      noteFailure(m.dosPath, synced.text());
      discard();
      return Outcome::Failed;
    }
  }
  if (members_.empty()) {
    done_ = true;
    unlock();
    return Outcome::Committed;
  }
  // 2. The record: from here on the group is written.
  std::string text = std::string(kRecordTitle) + "\n" + std::to_string(members_.size()) + "\n";
  for (const Member& m : members_) {
    text += recordName(m.temp, recordHost_) + "\n" + recordName(m.target, recordHost_) + "\n";
  }
  text += std::string(kRecordEnd) + "\n";
  const std::string recordFile = std::string(kRecordPrefix) + id_;
  const std::string recordPath = joinPath(recordHost_, recordFile);
  {
    File record;
    DirectoryChange made(recordPath);
    int fd = ::open(recordPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    std::string reason = fd < 0 ? std::string(std::strerror(errno)) : std::string();
    if (fd >= 0) made.done(recordPath, true);
    bool ok = fd >= 0 && record.adoptForWriting(fd, recordPath, false) && record.write(text) &&
              record.sync();
    if (reason.empty()) reason = record.errorText();
    if (record.isOpen() && !record.close()) {
      ok = false;
      if (reason.empty()) reason = record.errorText();
    }
    if (!ok) {
      ::unlink(recordPath.c_str());
      noteFailure(recordDos_ + recordFile, reason);
      discard();
      return Outcome::Failed;
    }
  }
  // 3. The renames. One that fails leaves the record for the next start to finish.
  bool unfinished = false;
  std::set<std::string> dirs{recordHost_};
  for (const Member& m : members_) {
    dirs.insert(parentOf(m.target));
    if (Result renamed = renameHostFile(m.temp, m.target); !renamed) {
      if (!unfinished) noteFailure(m.dosPath, renamed.text());
      unfinished = true;
    }
  }
  // 4. The new names on disk; the record has done its work.
  for (const std::string& dir : dirs) syncDirectory(dir);
  // A record left behind lists only renamed files: the next recovery removes it.
  if (!unfinished) (void)removeHostFile(recordPath);
  members_.clear();
  done_ = true;
  unlock();
  return unfinished ? Outcome::Unfinished : Outcome::Committed;
}

DirectoryLock::DirectoryLock(std::string_view dosDirectory) {
  std::string dos(dosDirectory);
  fd_ = lockDirectory(hostDirectory(dos.empty() ? std::string_view(".") : dosDirectory), true,
                      dosDirectory);
  if (fd_ < 0) fd_ = -1;
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) unlockDirectory(fd_);
}

namespace {

// Removes the stray temporaries of one linked file in a directory outside the one recovered:
// ".NAME.~<id>" beside NAME, regular files of this user that no kept record still needs. A
// directory that another program is writing a group in, or that holds commit records of its
// own (its own recovery finishes them), is left alone.
unsigned sweepBesideTarget(const std::string& target, const std::set<std::string>& kept) {
  const std::string dir = parentOf(target);
  const std::string prefix = "." + baseOf(target) + ".~";
  int lock = lockDirectory(dir, false);
  if (lock < 0) return 0;
  std::vector<std::string> strays;
  bool hasRecords = false;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      std::string_view name(e->d_name);
      if (isRecordName(name)) hasRecords = true;
      if (isTemporaryName(name) && name.compare(0, prefix.size(), prefix) == 0 &&
          name.find(".~", prefix.size()) == std::string_view::npos) {
        strays.emplace_back(name);
      }
    }
    ::closedir(d);
  }
  unsigned removed = 0;
  if (!hasRecords) {
    for (const std::string& name : strays) {
      const std::string path = joinPath(dir, name);
      if (kept.count(path) != 0 || !isOwnRegularFile(path)) continue;
      if (removeHostFile(path)) ++removed;
    }
  }
  unlockDirectory(lock);
  return removed;
}

}  // namespace

void setCommitIdsForTest(std::vector<std::string> ids) {
  forcedIds() = std::move(ids);
}

CommitRecovery recoverCommits(std::string_view dosDirectory) {
  CommitRecovery result;
  const std::string dir = hostDirectory(dosDirectory);
  int lock = lockDirectory(dir, false);
  if (lock == -2) {
    result.busy = true;
    return result;
  }
  if (lock < 0) return result;

  std::vector<std::string> records;
  std::vector<std::string> temporaries;
  std::vector<std::string> links;  // symbolic links: their targets may have temporaries too
  if (DIR* d = ::opendir(dir.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      std::string_view name(e->d_name);
      if (isRecordName(name)) {
        records.emplace_back(name);
      } else if (isTemporaryName(name)) {
        temporaries.emplace_back(name);
      } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
        links.emplace_back(name);
      }
    }
    ::closedir(d);
  }
  std::sort(records.begin(), records.end());

  std::set<std::string> kept;  // temporaries (host paths) a kept record still needs
  bool renamed = false;
  for (const std::string& name : records) {
    const std::string path = joinPath(dir, name);
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!isOwnRegularFile(path)) continue;  // not a record of ours: left as it is
    if (!readRecord(path, dir, name.substr(sizeof kRecordPrefix - 1), pairs)) {
      ::unlink(path.c_str());  // torn: its group never counted as written
      continue;
    }
    // A record that names a temporary that is not a regular file of ours (a link, another
    // user's file) was not written by a group of ours: it moves nothing.
    bool foreign = false;
    for (const auto& [temp, target] : pairs) {
      if (exists(temp) && !isOwnRegularFile(temp)) foreign = true;
    }
    if (foreign) {
      ::unlink(path.c_str());
      continue;
    }
    bool whole = true;
    for (const auto& [temp, target] : pairs) {
      if (!exists(temp)) continue;  // renamed before the stop
      if (Result moved = renameHostFile(temp, target)) {
        ++result.finished;
        renamed = true;
      } else {
        if (whole && result.failedPath.empty()) {
          result.failedPath = target;
          result.errorText = moved.text();
        }
        whole = false;
        kept.insert(temp);
      }
    }
    // A whole record that cannot be removed is finished again (nothing left to rename) next time.
    if (whole) (void)removeHostFile(path);
  }
  if (renamed) syncDirectory(dir);
  for (const std::string& name : temporaries) {
    const std::string path = joinPath(dir, name);
    if (kept.count(path) != 0 || !isOwnRegularFile(path)) continue;
    if (removeHostFile(path)) ++result.removed;
  }
  // A list file that is a link to a file elsewhere is saved beside its target: a stop there
  // leaves the temporary in that directory.
  std::set<std::string> swept;
  for (const std::string& name : links) {
    const std::string path = joinPath(dir, name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    std::string target = throughLink(path);
    struct stat tst;
    if (::stat(target.c_str(), &tst) != 0 || !S_ISREG(tst.st_mode)) continue;
    if (parentOf(target) == dir || !swept.insert(target).second) continue;
    result.removed += sweepBesideTarget(target, kept);
  }
  unlockDirectory(lock);
  return result;
}

}  // namespace karv::platform
