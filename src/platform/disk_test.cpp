/*
 * Checks the fault seam together with the file calls that pass through it: File, the free
 * functions, Descriptor, FileLock and file identities. Most tests work in a TempDir of their own
 * and compare results with what is really on the disk. The seam is shared by the whole process, so
 * faults are armed inside a ScopedDiskFaults, whose end clears whatever is left for the next test.
 */
#include "platform/disk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/fixture/tempdir.h"

namespace karv::platform {
namespace {

using karv::testing::TempDir;

// Counts names directly in the directory, hidden ones and subdirectories too, so a temporary left
// behind shows up as one more.
size_t entries(const TempDir& dir) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
}

// With skip 2, "a" and "b" reach the file and "c" does not, which leaves "ab".
TEST(DiskSeam, FailNextCountsDownPerOperationAndFailsOnce) {
  TempDir dir;
  ScopedDiskFaults faults;
  failNext(DiskOp::Write, ENOSPC, 2);
  File f;
  ASSERT_TRUE(f.open("OUT.DAT", Mode::Write));
  EXPECT_TRUE(f.write("a", 1));
  EXPECT_TRUE(f.write("b", 1));
  EXPECT_FALSE(f.write("c", 1));
  EXPECT_EQ(f.errorText(), "No space left on device");
  EXPECT_EQ(f.errorNumber(), ENOSPC);
  // close() reports the earlier failed write too, so a caller that checks only the close still
  // learns of it.
  EXPECT_FALSE(f.close());
  EXPECT_EQ(dir.read("OUT.DAT"), "ab");
  // Spent: the next writes go ahead.
  ASSERT_TRUE(f.open("OUT.DAT", Mode::Append));
  EXPECT_TRUE(f.write("d", 1));
  EXPECT_TRUE(f.close());
  EXPECT_EQ(dir.read("OUT.DAT"), "abd");
}

// Every kind of call can be armed on its own, the last in the list too.
TEST(DiskSeam, EveryKindOfCallCanBeArmed) {
  ScopedDiskFaults faults;
  // The list is written by hand, so a new DiskOp has to be added here to be covered. With skip 1,
  // the first call passes, the second fails and the third passes again.
  for (DiskOp op : {DiskOp::Write, DiskOp::Sync, DiskOp::Rename, DiskOp::Remove, DiskOp::Truncate,
                    DiskOp::Lock, DiskOp::SyncDirectory}) {
    failNext(op, ENOSPC, 1);
    EXPECT_EQ(diskFault(op, "/x"), 0) << static_cast<int>(op);
    EXPECT_EQ(diskFault(op, "/x"), ENOSPC) << static_cast<int>(op);
    EXPECT_EQ(diskFault(op, "/x"), 0) << static_cast<int>(op);
  }
}

// A replacement whose sync or rename fails after every byte was written keeps the old file
// and leaves no temporary; the reason is the injected error.
TEST(DiskSeam, ReplacementFailingAtSyncOrRenameKeepsTheOldFile) {
  struct Case {
    DiskOp op;
    int error;
    const char* text;
  };
  for (const Case& c : {Case{DiskOp::Sync, EIO, "Input/output error"},
                        Case{DiskOp::Rename, EACCES, "Permission denied"}}) {
    TempDir dir;
    dir.write("LIST.NET", "old");
    ScopedDiskFaults faults;
    // Armed before the file is opened, yet the write succeeds: only a call of the chosen kind uses
    // up the count, and that comes in commit().
    failNext(c.op, c.error);
    File f;
    ASSERT_TRUE(f.open("LIST.NET", Mode::Replace));
    EXPECT_TRUE(f.write("new content"));
    EXPECT_FALSE(f.commit());
    EXPECT_EQ(f.errorText(), c.text);
    EXPECT_EQ(dir.read("LIST.NET"), "old");
    EXPECT_EQ(entries(dir), 1u);
    // The fault was spent by the commit, so a second replacement goes through although the scope
    // is still open.
    Result r = replaceFileBytes("LIST.NET", "x", 1);
    EXPECT_TRUE(r) << r.text();
    EXPECT_EQ(dir.read("LIST.NET"), "x");
  }
}

// The first half gets its errors from the system, the second from a hook that chooses by operation
// and path.
TEST(DiskSeam, FreeFunctionsGiveTheReasonOfAFailure) {
  TempDir dir;
  Result missing = removeFile("NOPE.DAT");
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(missing.text(), "No such file or directory");
  std::filesystem::create_directory(dir / "SUB");
  EXPECT_EQ(removeFile("SUB").error, EISDIR);
  EXPECT_EQ(renameFile("NOPE.DAT", "OTHER.DAT").error, ENOENT);
  EXPECT_EQ(truncateFile("NOPE.DAT", 0).error, ENOENT);

  dir.write("A.DAT", "0123456789");
  ScopedDiskFaults faults([](DiskOp op, const std::string& path) {
    if (path.ends_with("A.DAT") && op == DiskOp::Remove) return EROFS;
    // For a rename the hook sees the target, so A.DAT to B.DAT fails here while A.DAT to C.DAT
    // passes further down.
    if (path.ends_with("B.DAT") && op == DiskOp::Rename) return EXDEV;
    if (op == DiskOp::Truncate) return EPERM;
    return 0;
  });
  Result removed = removeFile("A.DAT");
  EXPECT_EQ(removed.text(), "Read-only file system");
  EXPECT_EQ(renameFile("A.DAT", "B.DAT").text(), "Invalid cross-device link");
  EXPECT_EQ(truncateFile("A.DAT", 4).error, EPERM);
  // The refused removal, rename and truncation have left name and content as they were.
  EXPECT_EQ(dir.read("A.DAT"), "0123456789");
  EXPECT_TRUE(renameFile("A.DAT", "C.DAT"));
  // The hook refuses removal only for paths ending in A.DAT, so the same file can go under its new
  // name.
  EXPECT_TRUE(removeFile("C.DAT"));
  EXPECT_EQ(entries(dir), 1u);  // SUB
}

// "head" and "1234" make 8 bytes, and the length stays 8 through both injected faults. Truncating
// to 6 leaves "head12".
TEST(DiskSeam, DescriptorAppendsSyncsTruncatesAndReportsInjectedFaults) {
  TempDir dir;
  dir.write("Q.NET", "head");
  Descriptor d;
  ASSERT_TRUE(d.open("q.net", Descriptor::How::Append));
  EXPECT_TRUE(d.write("1234", 4));
  EXPECT_TRUE(d.sync());
  EXPECT_EQ(d.length(), 8);
  ScopedDiskFaults faults;
  failNext(DiskOp::Write, EFBIG);
  EXPECT_EQ(d.write("xx", 2).text(), "File too large");
  failNext(DiskOp::Sync, EIO);
  EXPECT_EQ(d.sync().error, EIO);
  EXPECT_EQ(d.length(), 8);
  Descriptor rw;
  ASSERT_TRUE(rw.open("Q.NET", Descriptor::How::ReadWrite));
  EXPECT_TRUE(rw.truncate(6));
  char buffer[8] = {};
  // 8 bytes are asked for, but only 4 lie between offset 2 and the end at 6, so the count is 4 and
  // not an error.
  EXPECT_EQ(rw.readAt(buffer, sizeof buffer, 2), 4);
  EXPECT_EQ(std::string(buffer, 4), "ad12");
  EXPECT_EQ(dir.read("Q.NET"), "head12");
  // Append creates a missing file but not a missing directory, hence ENOENT.
  EXPECT_EQ(d.open("MISSING\\Q.NET", Descriptor::How::Append).error, ENOENT);
  std::filesystem::create_directory(dir / "D.NET");
  // The system lets a directory be opened for reading, so the refusal has to come from Descriptor
  // itself.
  EXPECT_EQ(d.open("D.NET", Descriptor::How::Read).error, EISDIR);
}

// flock locks belong to an open file, so two locks in one process exclude each other as two
// processes do.
TEST(DiskSeam, FileLockExcludesASecondHolderUntilReleased) {
  TempDir dir;
  FileLock first;
  ASSERT_TRUE(first.acquire("NET.LCK", false));
  FileLock second;
  // The other spelling has to reach the same file, or both locks would be granted.
  EXPECT_EQ(second.acquire("net.lck", false).error, EWOULDBLOCK);
  EXPECT_FALSE(second.held());
  first.release();
  EXPECT_TRUE(second.acquire("NET.LCK", false));
  EXPECT_TRUE(std::filesystem::exists(dir / "NET.LCK"));

  ScopedDiskFaults faults;
  failNext(DiskOp::Lock, ENOLCK);
  FileLock third;
  // The file is opened before the lock is asked for, so OTHER.LCK exists after this failure. The
  // fault is then spent, and the next call locks it.
  EXPECT_EQ(third.acquire("OTHER.LCK", true).text(), "No locks available");
  EXPECT_TRUE(third.acquire("OTHER.LCK", true));
}

TEST(DiskSeam, IdentityIsTheSameThroughLinksAndDotDot) {
  TempDir dir;
  dir.write("NET/P1.NET", "x");
  // Also creates SUB, which the path with ".." below passes through.
  dir.write("NET/SUB/OTHER", "y");
  std::filesystem::create_symlink(dir / "NET/P1.NET", dir / "NET/DEAD.NET");
  FileIdentity p1 = fileIdentity("NET\\P1.NET");
  EXPECT_TRUE(p1.exists);
  EXPECT_TRUE(p1 == fileIdentity("net\\sub\\..\\p1.net"));
  EXPECT_TRUE(p1 == fileIdentity("NET\\DEAD.NET"));
  EXPECT_FALSE(p1 == fileIdentity("NET\\SUB\\OTHER"));
  EXPECT_FALSE(fileIdentity("NET\\NONE.NET").exists);
  // A missing file equals nothing, itself included, so two absent paths are never taken for one
  // file.
  EXPECT_FALSE(fileIdentity("NET\\NONE.NET") == fileIdentity("NET\\NONE.NET"));
}

}  // namespace
}  // namespace karv::platform
