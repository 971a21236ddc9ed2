#include "platform/commitgroup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "tests/fixture/tempdir.h"

namespace karv::platform {
namespace {

using karv::testing::TempDir;

const std::vector<std::string> kNames = {"A.NET", "B.NET", "C.NET"};

void writeOld(const TempDir& dir) {
  for (const std::string& name : kNames) dir.write("NET/" + name, "old " + name);
}

// Writes the three files as one group in NET\ ("new A.NET", ...) and commits it.
CommitGroup::Outcome writeNew(std::string* failedPath = nullptr) {
  CommitGroup group("NET\\");
  for (const std::string& name : kNames) {
    File f;
    if (!group.open(f, "NET\\" + name, false)) break;
    bool ok = f.write("new " + name);
    if (!f.close() || !ok) {
      group.fail("NET\\" + name, f.errorText());
      break;
    }
  }
  CommitGroup::Outcome outcome = group.commit();
  if (failedPath != nullptr) *failedPath = group.failedPath() + " (" + group.errorText() + ")";
  return outcome;
}

// "old" when every file is old, "new" when every file is new, else what the files hold.
std::string setState(const TempDir& dir) {
  std::string all;
  bool allOld = true, allNew = true;
  for (const std::string& name : kNames) {
    std::string content = dir.read("NET/" + name);
    allOld = allOld && content == "old " + name;
    allNew = allNew && content == "new " + name;
    all += content + ";";
  }
  return allOld ? "old" : allNew ? "new" : all;
}

// The names in NET\ that start with a dot: temporaries and commit records.
std::vector<std::string> hidden(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir / "NET")) {
    std::string name = e.path().filename().string();
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

TEST(CommitGroup, CommitsEveryFileKeepingModesAndWritingThroughLinks) {
  TempDir dir;
  writeOld(dir);
  ::chmod((dir / "NET/A.NET").c_str(), 0640);
  // B.NET is a link to a file elsewhere: that file gets the new content, the link stays.
  dir.write("SHARED/B.NET", "old B.NET");
  std::filesystem::remove(dir / "NET/B.NET");
  std::filesystem::create_symlink("../SHARED/B.NET", dir / "NET/B.NET");
  EXPECT_EQ(writeNew(), CommitGroup::Outcome::Committed);
  EXPECT_EQ(setState(dir), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "NET/B.NET"));
  EXPECT_EQ(dir.read("SHARED/B.NET"), "new B.NET");
  struct stat st;
  ASSERT_EQ(::stat((dir / "NET/A.NET").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(hidden(dir).empty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "SHARED"), {}), 1);
}

// Every disk call of a group failing in turn: before the commit record is whole nothing is
// replaced and nothing is left; a rename failing after it leaves the record, and the next
// recovery finishes the group.
TEST(CommitGroup, EachFailurePointLeavesEveryOldFileOrIsFinishedByRecovery) {
  struct Case {
    DiskOp op;
    unsigned skip;
    CommitGroup::Outcome outcome;
    const char* failed;
  };
  const Case cases[] = {
      {DiskOp::Write, 0, CommitGroup::Outcome::Failed, "NET\\A.NET (No space left on device)"},
      {DiskOp::Write, 2, CommitGroup::Outcome::Failed, "NET\\C.NET (No space left on device)"},
      {DiskOp::Sync, 1, CommitGroup::Outcome::Failed, "NET\\B.NET (No space left on device)"},
      // The fourth write and the fourth sync are the commit record's.
      {DiskOp::Write, 3, CommitGroup::Outcome::Failed, "NET\\.~commit."},
      {DiskOp::Sync, 3, CommitGroup::Outcome::Failed, "NET\\.~commit."},
      {DiskOp::Rename, 0, CommitGroup::Outcome::Unfinished, "NET\\A.NET (No space left on device)"},
      {DiskOp::Rename, 2, CommitGroup::Outcome::Unfinished, "NET\\C.NET (No space left on device)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "op " << static_cast<int>(c.op) << " skip " << c.skip);
    TempDir dir;
    writeOld(dir);
    std::string failed;
    {
      ScopedDiskFaults faults;
      failNext(c.op, ENOSPC, c.skip);
      EXPECT_EQ(writeNew(&failed), c.outcome);
    }
    EXPECT_EQ(failed.compare(0, std::string(c.failed).size(), c.failed), 0) << failed;
    if (c.outcome == CommitGroup::Outcome::Failed) {
      EXPECT_EQ(setState(dir), "old");
      EXPECT_TRUE(hidden(dir).empty());
      continue;
    }
    EXPECT_NE(setState(dir), "old");
    EXPECT_FALSE(hidden(dir).empty());
    CommitRecovery recovery = recoverCommits("NET\\");
    EXPECT_EQ(recovery.finished, 1u);
    EXPECT_EQ(recovery.removed, 0u);
    EXPECT_EQ(setState(dir), "new");
    EXPECT_TRUE(hidden(dir).empty());
  }
}

// A program stopped at any disk call of a group (the child below dies at the n-th one, as a
// kill -9 would stop it): the recovery at the next start leaves every old file or every new
// one, and nothing of the group behind.
TEST(CommitGroup, AStopAtAnyMomentIsAllOrNothingAfterRecovery) {
  bool sawOld = false, sawNew = false;
  for (unsigned stopAt = 0;; ++stopAt) {
    SCOPED_TRACE(stopAt);
    TempDir dir;
    writeOld(dir);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      unsigned calls = 0;
      setDiskFaultHook([&](DiskOp, const std::string&) {
        if (calls++ == stopAt) ::raise(SIGKILL);
        return 0;
      });
      (void)writeNew();  // judged by the files it leaves, killed on the way or not
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    bool stopped = WIFSIGNALED(status);
    (void)recoverCommits("NET\\");  // judged by the files it leaves, below
    std::string state = setState(dir);
    EXPECT_TRUE(state == "old" || state == "new") << state;
    EXPECT_TRUE(hidden(dir).empty());
    sawOld = sawOld || state == "old";
    sawNew = sawNew || state == "new";
    if (!stopped) {
      EXPECT_EQ(state, "new");
      break;
    }
    ASSERT_LT(stopAt, 100u);
  }
  EXPECT_TRUE(sawOld);
  EXPECT_TRUE(sawNew);
}

TEST(CommitGroup, RecoveryRemovesTornRecordsAndLeavesAGroupBeingWritten) {
  TempDir dir;
  writeOld(dir);
  // A record cut short (no end line) and a temporary without any record: a group that never
  // counted as written.
  dir.write("NET/.A.NET.~1f0001", "new A.NET");
  dir.write("NET/.~commit.1f0001", "commit record\n1\n.A.NET.~1f0001\nA.NET\n");
  dir.write("NET/.B.NET.~2e0002", "half");
  // A whole record that names files no group writes (another file as the temporary, a file
  // outside the directory) moves nothing.
  dir.write("NET/.C.NET.~3d0003", "new C.NET");
  dir.write("ELSEWHERE.DAT", "not ours");
  dir.write("NET/.~commit.3d0003",
            "commit record\n2\n.C.NET.~3d0003\nA.NET\n" + (dir / "ELSEWHERE.DAT") +
                "\nB.NET\nend\n");
  CommitRecovery recovery = recoverCommits("NET\\");
  EXPECT_EQ(recovery.finished, 0u);
  EXPECT_EQ(recovery.removed, 3u);
  EXPECT_EQ(setState(dir), "old");
  EXPECT_EQ(dir.read("ELSEWHERE.DAT"), "not ours");
  EXPECT_TRUE(hidden(dir).empty());

  // While another program holds a group open in the directory, recovery touches nothing.
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CommitGroup group("NET\\");
    File f;
    group.open(f, "NET\\A.NET", false);
    f.write("new A.NET");
    f.close();
    char c = 1;
    if (::write(ready[1], &c, 1) != 1) ::_exit(1);
    if (::read(release[0], &c, 1) != 1) ::_exit(1);
    ::_exit(group.commit() == CommitGroup::Outcome::Committed ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  recovery = recoverCommits("NET\\");
  EXPECT_TRUE(recovery.busy);
  EXPECT_EQ(hidden(dir).size(), 1u);
  ASSERT_EQ(::write(release[1], &c, 1), 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(dir.read("NET/A.NET"), "new A.NET");
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

// A symbolic link planted in the directory at the name a temporary would have: the save
// writes neither through it nor over it. Temporaries are made new (never opened when there)
// under names no other program can foresee.
TEST(CommitGroup, APlantedLinkAtATemporarysNameIsNeverWrittenThrough) {
  TempDir dir;
  writeOld(dir);
  dir.write("OUTSIDE/VICTIM", "victim");
  // Links at every name the pid and a counter would make.
  char pid[32];
  std::snprintf(pid, sizeof pid, "%lx", static_cast<unsigned long>(::getpid()));
  for (unsigned counter = 0; counter < 64; ++counter) {
    char name[64];
    std::snprintf(name, sizeof name, ".A.NET.~%s%04x", pid, counter);
    std::filesystem::create_symlink(dir / "OUTSIDE/VICTIM", dir / (std::string("NET/") + name));
  }
  EXPECT_EQ(writeNew(), CommitGroup::Outcome::Committed);
  EXPECT_EQ(setState(dir), "new");
  EXPECT_EQ(dir.read("OUTSIDE/VICTIM"), "victim");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "NET/A.NET"));

  // Even a link at the very name the group takes is never opened: the group fails, and
  // every old file stays.
  writeOld(dir);
  std::filesystem::create_symlink(dir / "OUTSIDE/VICTIM", dir / "NET/.B.NET.~feed");
  setCommitIdsForTest({"feed"});
  std::string failed;
  EXPECT_EQ(writeNew(&failed), CommitGroup::Outcome::Failed);
  EXPECT_EQ(failed, "NET\\B.NET (File exists)");
  EXPECT_EQ(setState(dir), "old");
  EXPECT_EQ(dir.read("OUTSIDE/VICTIM"), "victim");
  EXPECT_FALSE(std::filesystem::exists(dir / "NET/.A.NET.~feed"));
}

// Recovery moves and removes only regular files of this user: a temporary's name that holds a
// symbolic link or another user's file is left as it is, and a whole record naming such a
// temporary moves nothing. A save through a link to a file outside the directory leaves its
// temporary beside that file; recovery finds it there through the link and removes it.
TEST(CommitGroup, RecoveryTouchesOnlyOurOwnTemporariesAndSweepsBesideLinkTargets) {
  TempDir dir;
  writeOld(dir);
  dir.write("OUTSIDE/EVIL", "evil");
  std::filesystem::create_symlink(dir / "OUTSIDE/EVIL", dir / "NET/.A.NET.~abc1");
  dir.write("NET/.~commit.abc1", "commit record\n1\n.A.NET.~abc1\nA.NET\nend\n");
  const bool root = ::geteuid() == 0;
  if (root) {
    dir.write("NET/.B.NET.~abc2", "another user's");
    ASSERT_EQ(::chown((dir / "NET/.B.NET.~abc2").c_str(), 12345, 12345), 0);
  }
  dir.write("SHARED/C.NET", "old C.NET");
  std::filesystem::remove(dir / "NET/C.NET");
  std::filesystem::create_symlink("../SHARED/C.NET", dir / "NET/C.NET");
  dir.write("SHARED/.C.NET.~77aa0001", "half");
  dir.write("SHARED/.OTHER.NET.~77aa0001", "not a temporary of a linked file");

  CommitRecovery recovery = recoverCommits("NET\\");
  EXPECT_EQ(recovery.finished, 0u);
  EXPECT_EQ(recovery.removed, 1u);
  EXPECT_EQ(setState(dir), "old");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "NET/A.NET"));
  EXPECT_EQ(dir.read("OUTSIDE/EVIL"), "evil");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "NET/.A.NET.~abc1"));
  if (root) {
    EXPECT_EQ(dir.read("NET/.B.NET.~abc2"), "another user's");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "SHARED/.C.NET.~77aa0001"));
  EXPECT_TRUE(std::filesystem::exists(dir / "SHARED/.OTHER.NET.~77aa0001"));
}

TEST(CommitGroup, AGroupInsideAGroupOnTheSameDirectoryDoesNotWaitForItself) {
  TempDir dir;
  writeOld(dir);
  CommitGroup outer("NET\\");
  {
    CommitGroup inner("NET");
    File f;
    ASSERT_TRUE(inner.open(f, "NET\\C.NET", false));
    f.write("new C.NET");
    ASSERT_TRUE(f.close());
    EXPECT_EQ(inner.commit(), CommitGroup::Outcome::Committed);
  }
  // This process holds the directory: its own recovery leaves it alone too.
  EXPECT_TRUE(recoverCommits("NET\\").busy);
  File f;
  ASSERT_TRUE(outer.open(f, "NET\\A.NET", false));
  f.write("new A.NET");
  ASSERT_TRUE(f.close());
  outer.discard();
  EXPECT_EQ(dir.read("NET/A.NET"), "old A.NET");
  EXPECT_EQ(dir.read("NET/C.NET"), "new C.NET");
  EXPECT_TRUE(hidden(dir).empty());
  EXPECT_FALSE(recoverCommits("NET\\").busy);
}

}  // namespace
}  // namespace karv::platform
