/*
 * Runs File and the functions beside it against real files: each test makes a TempDir, works on
 * files through DOS-style names and mostly compares the raw bytes that dir.read finds on disk. The
 * names are relative, so the tests rely on the temporary directory being the current one.
 * Directory counts in several replacement tests catch temporary files left behind.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

#include "tests/fixture/tempdir.h"

namespace karv::platform {
namespace {

using karv::testing::TempDir;

TEST(File, TextModeWritesCrLfAndReadsItBackEndingAtCtrlZ) {
  TempDir dir;
  {
    File f;
    ASSERT_TRUE(f.open("OUT.TXT", Mode::Write, true));
    EXPECT_TRUE(f.print("one\ntwo %u\n", 2u));
    EXPECT_TRUE(f.write(std::string_view("a\rb\n\n", 5)));
    EXPECT_TRUE(f.close());
  }
  EXPECT_EQ(dir.read("OUT.TXT"), "one\r\ntwo 2\r\na\rb\r\n\r\n");

  // The explicit length 16 keeps the 13 bytes up to and including Ctrl-Z plus "aft". The literal
  // is split because the a of "after" would otherwise be read as another digit of the hex escape.
  dir.write("IN.TXT", std::string("l1\r\nl2\nl3\r\r\n\x1a"
                                  "after",
                                  16));
  File f;
  ASSERT_TRUE(f.open("in.txt", Mode::Read, true));
  char buf[64];
  size_t n = f.read(buf, sizeof buf);
  // CR LF reads as LF, a lone LF and a lone CR stay, Ctrl-Z ends the file.
  EXPECT_EQ(std::string(buf, n), "l1\nl2\nl3\r\n");
  EXPECT_EQ(f.getByte(), -1);

  File b;
  ASSERT_TRUE(b.open("IN.TXT", Mode::Read, false));
  EXPECT_EQ(b.read(buf, sizeof buf), 16u);
}

TEST(File, TextReadsInAnyBlockSizeGiveTheSameBytes) {
  TempDir dir;
  // CR LF pairs that straddle every block boundary, lone CRs, a CR at the very end.
  std::string raw;
  // Entries of two and three bytes keep shifting the pairs against the block edges. Entries 14 and
  // 15 join into CR CR LF, where only the second CR may vanish.
  for (int i = 0; i < 3000; ++i) raw += (i % 7 == 0) ? "ab\r" : (i % 5 == 0 ? "\r\n" : "xy\n");
  // Ctrl-Z follows this CR, so a reader that looks ahead for a LF must still deliver the CR before
  // ending.
  raw += "\r";
  std::string expected;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    expected += raw[i];
  }
  dir.write("T.TXT", raw + "\x1a" "tail");
  // With a block of 1, the CR of a pair must not be answered with 0 bytes, since 0 ends the loop
  // below; 100000 takes the roughly 8.5 KB in one call.
  for (size_t block : {1u, 2u, 3u, 7u, 64u, 4096u, 100000u}) {
    File f;
    ASSERT_TRUE(f.open("T.TXT", Mode::Read, true));
    std::string got;
    std::vector<char> buf(block);
    size_t n;
    while ((n = f.read(buf.data(), buf.size())) > 0) got.append(buf.data(), n);
    EXPECT_EQ(got, expected) << "block " << block;
  }
}

TEST(File, ReadLineSplitsLikeFgets) {
  TempDir dir;
  dir.write("L.TXT", "short\r\n0123456789abcdef\r\nlast");
  File f;
  ASSERT_TRUE(f.open("L.TXT", Mode::Read, true));
  // Room for 7 bytes and the NUL, so the 16-digit line comes back as 7 + 7 + 2 digits, and only
  // its last piece carries the LF.
  char buf[8];
  std::vector<std::string> lines;
  while (f.readLine(buf, sizeof buf)) lines.emplace_back(buf);
  std::vector<std::string> expected = {"short\n", "0123456", "789abcd", "ef\n", "last"};
  EXPECT_EQ(lines, expected);
}

TEST(File, AppendCreatesAndAppends) {
  TempDir dir;
  for (int i = 0; i < 2; ++i) {
    File f;
    ASSERT_TRUE(f.open("Q.NET", Mode::Append));
    EXPECT_TRUE(f.write("ab", 2));
    EXPECT_TRUE(f.close());
  }
  EXPECT_EQ(dir.read("Q.NET"), "abab");
  EXPECT_EQ(fileSize("q.net"), 4);
}

TEST(File, RefusesDirectoriesAndMissingFiles) {
  TempDir dir;
  // Planting sub/x makes a directory named sub, which "SUB" must refuse for being a directory, not
  // for being missing.
  dir.write("sub/x", "");
  File f;
  EXPECT_FALSE(f.open("SUB", Mode::Read));
  EXPECT_FALSE(f.open("NOPE.DAT", Mode::Read));
  EXPECT_FALSE(f.open("NOPE.DAT", Mode::ReadWrite));
  EXPECT_FALSE(isReadableFile("sub"));
  EXPECT_FALSE(removeFile("NOPE.DAT"));
}

TEST(File, ReplaceKeepsTheOldFileUntilCommittedAndKeepsItsPermissions) {
  TempDir dir;
  dir.write("LIST.NET", "old");
  ::chmod((dir / "LIST.NET").c_str(), 0640);
  {
    File f;
    // The name differs in case from the file on disk, so the commit has to land on LIST.NET; a
    // second file list.net would break the count at the end.
    ASSERT_TRUE(f.open("list.net", Mode::Replace, true));
    f.write("new\n");
    EXPECT_EQ(dir.read("LIST.NET"), "old");
    EXPECT_TRUE(f.close());
  }
  EXPECT_EQ(dir.read("LIST.NET"), "new\r\n");
  struct stat st;
  ASSERT_EQ(::stat((dir / "LIST.NET").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  {
    File f;
    ASSERT_TRUE(f.open("LIST.NET", Mode::Replace));
    f.write("discarded");
    f.discard();
  }
  EXPECT_EQ(dir.read("LIST.NET"), "new\r\n");
  // No temporary file is left behind.
  EXPECT_EQ(findFiles("*.*"), std::vector<std::string>{"LIST.NET"});
  // findFiles skips names that start with a dot and would miss such a leftover, so the directory
  // itself is scanned too.
  size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.exists() ? 1 : 0;
  EXPECT_EQ(entries, 1u);
}

// Only an explicit close() commits: a replacement left open when its writer is unwound by an
// exception, moved over, or opened again is thrown away.
TEST(File, AReplacementThatIsNotClosedIsDiscarded) {
  TempDir dir;
  dir.write("LIST.NET", "old");
  try {
    File f;
    ASSERT_TRUE(f.open("LIST.NET", Mode::Replace));
    f.write("half of the new");
    throw std::runtime_error("abort");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(dir.read("LIST.NET"), "old");
  {
    File f;
    ASSERT_TRUE(f.open("LIST.NET", Mode::Replace));
    f.write("moved over");
    f = File();
    EXPECT_EQ(dir.read("LIST.NET"), "old");
    ASSERT_TRUE(f.open("LIST.NET", Mode::Replace));
    f.write("opened again");
    // Opening another name drops the pending LIST.NET content; OTHER.NET is the second of the two
    // entries counted below.
    ASSERT_TRUE(f.open("OTHER.NET", Mode::Write));
    EXPECT_TRUE(f.close());
  }
  EXPECT_EQ(dir.read("LIST.NET"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
  {
    File f;
    ASSERT_TRUE(f.open("LIST.NET", Mode::Replace));
    f.write("new");
    EXPECT_TRUE(f.commit());
  }
  EXPECT_EQ(dir.read("LIST.NET"), "new");
}

// A replacement through a symbolic link updates the file the link names and keeps the link;
// the new file has the old one's owner and group (where the process may give them) and mode.
TEST(File, ReplaceWritesThroughALinkAndKeepsOwnerGroupAndMode) {
  TempDir dir;
  dir.write("SHARED/LIST.NET", "old");
  std::filesystem::create_symlink("SHARED/LIST.NET", dir / "LIST.NET");
  const std::string target = dir / "SHARED/LIST.NET";
  ::chmod(target.c_str(), 0640);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(target.c_str(), 4321, 8765), 0);
  }
  ASSERT_TRUE(replaceFileBytes("LIST.NET", "new", 3));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "LIST.NET"));
  EXPECT_EQ(dir.read("SHARED/LIST.NET"), "new");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "SHARED"), {}), 1);
  // A link to a file that does not exist yet creates that file.
  std::filesystem::create_symlink("SHARED/NEW.NET", dir / "NEW.NET");
  ASSERT_TRUE(replaceFileBytes("NEW.NET", "made", 4));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "NEW.NET"));
  EXPECT_EQ(dir.read("SHARED/NEW.NET"), "made");
}

TEST(File, ReplaceThatCannotBeWrittenWholeLeavesTheOldFile) {
  TempDir dir;
  dir.write("BIG.NET", "old content");
  // A file size limit makes the write fail part-way, as a full disk would.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // Only the child takes the limit, and it leaves by _exit so that its copy of dir is never
  // destroyed. Exit code 0 means close reported the failure, 1 that it claimed success, 2 that the
  // open failed.
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    File f;
    if (!f.open("BIG.NET", Mode::Replace)) _exit(2);
    std::string chunk(1000, 'x');
    // Ten chunks of 1000 bytes pass the 4096-byte limit. The write results are dropped here, so
    // the error must be remembered until close.
    for (int i = 0; i < 10; ++i) f.write(chunk);
    _exit(f.close() ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed replacement must be reported";
  EXPECT_EQ(dir.read("BIG.NET"), "old content");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(File, ReplaceInAMissingDirectoryFails) {
  TempDir dir;
  File f;
  EXPECT_FALSE(f.open("NODIR\\X.NET", Mode::Replace));
  EXPECT_FALSE(replaceFileBytes("NODIR\\X.NET", "a", 1));
}

TEST(File, FindFilesListsMatchingRegularFilesInOrder) {
  TempDir dir;
  dir.write("net/N5.NET", "");
  dir.write("net/n12.net", "");
  dir.write("net/NNALL.NET", "");
  dir.write("net/BBSLIST.NET", "");
  dir.write("net/Nsub.NET/inner", "");  // a directory, not a file
  // Byte order puts capitals first, so n12.net follows NNALL.NET; it still matches N*.NET because
  // matching ignores case.
  std::vector<std::string> expected = {"N5.NET", "NNALL.NET", "n12.net"};
  EXPECT_EQ(findFiles("NET\\N*.NET"), expected);
  EXPECT_TRUE(findFiles("MISSING\\*.*").empty());
}

TEST(File, SeekTellAndReadWrite) {
  TempDir dir;
  dir.write("P.NET", "0123456789");
  File f;
  ASSERT_TRUE(f.open("P.NET", Mode::ReadWrite));
  EXPECT_EQ(f.length(), 10);
  ASSERT_TRUE(f.seek(4));
  char c[2];
  EXPECT_EQ(f.read(c, 2), 2u);
  EXPECT_EQ(f.tell(), 6);
  // Steps back over the two bytes just read, from 6 to 4, so AB replaces "45" and the length stays
  // 10. C streams also need a positioning call between a read and a write.
  ASSERT_TRUE(f.seek(-2, Whence::Current));
  EXPECT_TRUE(f.write("AB", 2));
  ASSERT_TRUE(f.seek(0, Whence::End));
  EXPECT_EQ(f.tell(), 10);
  EXPECT_TRUE(f.close());
  EXPECT_EQ(dir.read("P.NET"), "0123AB6789");
}

}  // namespace
}  // namespace karv::platform
