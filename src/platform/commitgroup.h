// Several whole-file replacements that are committed together: after a stop at any moment
// (a kill, a power loss, a full disk) either every file of the group is new or every file is
// as it was.
//
// Each file of the group is written to a temporary beside it (".NAME.~<id>", hidden from
// findFiles; the id is the process id and 64 random bits, and the temporary is made new, never
// opened through a link or over a file already there). commit() then
//   1. syncs every temporary to disk, once;
//   2. writes a small commit record (".~commit.<id>") into the group's directory, listing each
//      temporary with the file it replaces, and syncs it -- from here on the group counts as
//      written;
//   3. renames every temporary over its file;
//   4. syncs each directory involved, once, and removes the record.
// Until the record is whole nothing is renamed, so a stop before it leaves every old file; a
// stop after it is finished by recoverCommits(), which the next program to start runs on the
// directory: it renames what a whole record lists and removes every temporary that no whole
// record names. A record is outside input like any file: one that is cut short, or that names
// anything but a group's own temporaries (".NAME.~<id>" over "NAME" beside it), moves nothing.
//
// While a group is open its directory is locked (an advisory lock on the directory itself),
// so that two programs never write one group at once and a recovery never takes the
// temporaries of a group that is still being written. A group whose directory another
// program holds waits for it; after a second the wait is announced (setLockWaitNotice), and
// SIGINT, SIGTERM or SIGHUP (see watchSignals) end it: the group then counts as failed with
// EINTR and writes nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace karv::platform {

class CommitGroup {
 public:
  enum class [[nodiscard]] Outcome {
    Committed,  // every file replaced
    Failed,     // nothing replaced: every old file stays; failedPath() names what failed
    Unfinished  // the record is written but a rename failed: the next recovery finishes it
  };

  // recordDirectory: the DOS directory that holds the commit record (usually the one the
  // files are in). The directory is locked until the group is committed or discarded.
  explicit CommitGroup(std::string_view recordDirectory);
  ~CommitGroup();  // an uncommitted group is discarded
  CommitGroup(const CommitGroup&) = delete;
  CommitGroup& operator=(const CommitGroup&) = delete;

  // Opens in `file` (writing, created empty) the temporary that will replace dosPath. The
  // writer writes it and closes it. A file that is a symbolic link is replaced through it (the
  // temporary goes beside the link's target); the new file keeps the old one's mode, and its
  // owner and group as far as the process may. False when the temporary cannot be made; the
  // group then counts as failed (failedPath, errorText).
  bool open(File& file, std::string_view dosPath, bool text);

  // Commits every file opened so far (see above). A group that has already failed removes its
  // temporaries and returns Failed.
  Outcome commit();
  // Removes every temporary; the old files stay.
  void discard();

  // Records a failure of the caller's writing (a writer whose file could not be written
  // whole): the group will not commit. The path and reason are kept for the message.
  void fail(std::string_view dosPath, std::string_view reason);

  bool failed() const { return failed_; }
  // The DOS path of the file that failed (a member, or the commit record).
  const std::string& failedPath() const { return failedPath_; }
  const std::string& errorText() const { return errorText_; }
  size_t size() const { return members_.size(); }

 private:
  struct Member {
    std::string dosPath;  // as the caller named it
    std::string temp;     // host path of the temporary
    std::string target;   // host path of the file it replaces
  };
  void noteFailure(std::string_view dosPath, std::string_view reason);
  void unlock();

  std::string recordDos_;   // DOS directory of the record, with its separator
  std::string recordHost_;  // host directory of the record
  std::string id_;
  std::vector<Member> members_;
  bool failed_ = false;
  bool done_ = false;
  int lockFd_ = -1;
  std::string failedPath_;
  std::string errorText_;
};

// The lock a commit group holds on its directory, taken on its own: while it is held no other
// program commits a group there, so what is read there stays as it is. It nests with the
// groups of this process (a group opened inside it does not wait for it). A directory that
// cannot be opened is not locked.
class DirectoryLock {
 public:
  explicit DirectoryLock(std::string_view dosDirectory);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_ = -1;
};

// Called once, a second into a wait for a directory that another program holds, with the
// group's DOS directory. Empty (the default): the wait is silent.
using LockWaitNotice = std::function<void(std::string_view dosDirectory)>;
void setLockWaitNotice(LockWaitNotice notice);

// What a recovery did in one directory.
struct [[nodiscard]] CommitRecovery {
  unsigned finished = 0;  // files renamed into place from whole commit records
  unsigned removed = 0;   // temporaries of groups that never got a whole record
  bool busy = false;      // another program is writing a group there: nothing was touched
  std::string failedPath; // a rename that failed (the record is kept for the next start)
  std::string errorText;
};

// Finishes the groups of a stopped program in a DOS directory (see above). Only regular files
// of this user are moved or removed; a temporary left beside the target of a symbolic link in
// the directory (a list file linked to a file elsewhere) is removed there too.
CommitRecovery recoverCommits(std::string_view dosDirectory);

// ---- Test seam: foreseeable group ids ---------------------------------------------------------
// Exists for the tests alone (the commit group's own tests); the programs never call it.
// The ids the next groups take, in order (once used up, every group takes an unforeseeable id
// again).
void setCommitIdsForTest(std::vector<std::string> ids);
// ---- End of the test seam ---------------------------------------------------------------------

}  // namespace karv::platform
