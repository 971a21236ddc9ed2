/*
 * Checks DOS path resolution, the drive variable messages and wildcard matching against real files
 * in temporary directories. Files are changed in two ways: through File, renameFile and
 * removeFile, which take DOS names, and by direct system calls that stand for another program and
 * tell the lookup nothing. After either kind of change hostPath must answer as a fresh read of the
 * directory would. The caches behind hostPath are process-wide, so they outlive a single test and
 * lookup counts are compared only as differences.
 */
#include "platform/dospath.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"

#include "tests/fixture/tempdir.h"

namespace karv::platform {
namespace {

using karv::testing::TempDir;

TEST(HostPath, ResolvesEveryComponentIgnoringCase) {
  TempDir dir;
  dir.write("data/Status.dat", "x");
  dir.write("Net1/BBSLIST.NET", "y");
  EXPECT_EQ(hostPath("DATA\\STATUS.DAT"), "data/Status.dat");
  EXPECT_EQ(hostPath("data\\status.DAT"), "data/Status.dat");
  EXPECT_EQ(hostPath("NET1/bbslist.net"), "Net1/BBSLIST.NET");
  // Components that do not exist keep their spelling, so new files get the program's name.
  EXPECT_EQ(hostPath("DATA\\NEWFILE.DAT"), "data/NEWFILE.DAT");
  // A trailing separator gives no component of its own; hostPath puts one back after resolving, so
  // the result still names a directory.
  EXPECT_EQ(hostPath("DATA\\"), "data/");
  // MISSING matches nothing and keeps its spelling, so X.DAT is then looked for in a directory
  // that cannot be opened and keeps its spelling too.
  EXPECT_EQ(hostPath("MISSING\\X.DAT"), "MISSING/X.DAT");
  // Empty components (doubled separators) are ignored.
  EXPECT_EQ(hostPath("DATA\\\\STATUS.DAT"), "data/Status.dat");
}

// The three names differ only in case, so this needs a case-sensitive file system. Upper-case
// letters sort before lower-case ones byte-wise: ABC.NET comes before Abc.Net because 'B' (66) is
// less than 'b' (98).
TEST(HostPath, ExactMatchWinsAndCaseTwinsAreChosenTheSameWay) {
  TempDir dir;
  dir.write("abc.net", "1");
  dir.write("ABC.NET", "2");
  dir.write("Abc.Net", "3");
  EXPECT_EQ(hostPath("abc.net"), "abc.net");
  EXPECT_EQ(hostPath("ABC.NET"), "ABC.NET");
  // No exact match: the byte-wise smallest of the matches, every time.
  EXPECT_EQ(hostPath("aBC.NET"), "ABC.NET");
}

// Makes a file without a DirectoryChange. A failed assertion here returns only from this helper,
// and the calling test goes on.
void touch(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0) << path;
  ::close(fd);
}

TEST(HostPath, ChangesMadeBehindTheLookupsBackAreSeen) {
  TempDir dir;
  dir.write("data/Old.Dat", "x");
  EXPECT_EQ(hostPath("DATA\\OLD.DAT"), "data/Old.Dat");
  EXPECT_EQ(hostPath("DATA\\NEW.DAT"), "data/NEW.DAT");
  // Created by a direct call (as by another program) after the directory was read.
  touch("data/new.dat");
  EXPECT_EQ(hostPath("DATA\\NEW.DAT"), "data/new.dat");
  touch("data/New.dat");
  // No entry is spelt nEW.DAT, so New.dat beats new.dat: 'N' (78) sorts before 'n' (110).
  EXPECT_EQ(hostPath("DATA\\nEW.DAT"), "data/New.dat");
  // Removed behind its back: no longer matches.
  ASSERT_EQ(::unlink("data/Old.Dat"), 0);
  EXPECT_EQ(hostPath("DATA\\OLD.DAT"), "data/OLD.DAT");
  // The process's own files, then one from outside between them.
  for (int i = 1; i <= 20; ++i) {
    File f;
    std::string name = "DATA\\MXQ" + std::to_string(i) + ".1";
    // Odd numbers open with Mode::Replace and even ones with Mode::Write, so both ways are mixed
    // in one directory.
    ASSERT_TRUE(f.open(name, i % 2 ? Mode::Replace : Mode::Write) && f.write("x") && f.close());
    EXPECT_EQ(hostPath(name), "data/MXQ" + std::to_string(i) + ".1");
  }
  touch("data/mxq21.1");
  EXPECT_EQ(hostPath("DATA\\MXQ21.1"), "data/mxq21.1");
  EXPECT_EQ(hostPath("DATA\\mxq5.1"), "data/MXQ5.1");
  ASSERT_TRUE(renameFile("DATA\\MXQ5.1", "DATA\\Moved.1"));
  // Nothing matches any more, so the asked spelling comes back in lower case; a stale entry would
  // still give MXQ5.1.
  EXPECT_EQ(hostPath("DATA\\mxq5.1"), "data/mxq5.1");
  EXPECT_EQ(hostPath("DATA\\MOVED.1"), "data/Moved.1");
  ASSERT_TRUE(removeFile("DATA\\moved.1"));
  EXPECT_EQ(hostPath("DATA\\MOVED.1"), "data/MOVED.1");
  // A directory replaced by another of the same name is read afresh.
  touch("data/Gone.1");
  EXPECT_EQ(hostPath("DATA\\GONE.1"), "data/Gone.1");
  std::string names[] = {"new.dat", "New.dat", "mxq21.1", "Gone.1"};
  for (const auto& n : names) ::unlink(("data/" + n).c_str());
  for (int i = 1; i <= 20; ++i) ::unlink(("data/MXQ" + std::to_string(i) + ".1").c_str());
  // rmdir succeeds only on an empty directory, so the two loops above must name every file left by
  // the earlier steps. MXQ5.1 was renamed, so its unlink just fails and is ignored.
  ASSERT_EQ(::rmdir("data"), 0);
  ASSERT_EQ(::mkdir("data", 0755), 0);
  touch("data/gone.1");
  EXPECT_EQ(hostPath("DATA\\GONE.1"), "data/gone.1");
}

// What a lookup of name in dir must give, read straight from the directory.
std::string scanned(const std::string& dir, const std::string& name) {
  struct stat st;
  // The exact name is tried first because it wins even when a byte-wise smaller twin exists.
  if (::lstat((dir + "/" + name).c_str(), &st) == 0) return name;
  std::optional<std::string> best;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      std::string entry = e->d_name;
      if (equalsIgnoreCase(entry, name) && (!best || entry < *best)) best = entry;
    }
    ::closedir(d);
  }
  return best ? *best : name;
}

// Runs random changes and compares every spelling with scanned after each one. There is no wait
// after a change, so tooRecent can keep an answer out of the path cache, and the directory cache
// then has to be right by itself.
TEST(HostPath, AgreesWithAFreshReadThroughMixedChanges) {
  TempDir dir;
  ASSERT_EQ(::mkdir("d", 0755), 0);
  const std::vector<std::string> pool = {"a.x", "ab.x", "q1.y"};
  // Bit i of bits upper-cases character i; for "ab.x", bits 5 gives "Ab.x".
  auto spell = [](std::string name, unsigned bits) {
    for (size_t i = 0; i < name.size(); ++i) {
      if (bits & (1u << i)) name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    }
    return name;
  };
  std::vector<std::string> spellings;
  for (const auto& n : pool) {
    // Gives 8 + 16 + 16 = 40 spellings. Dots and digits have no case, so some repeat and only 16
    // are distinct, which does no harm.
    for (unsigned bits = 0; bits < (1u << n.size()); ++bits) spellings.push_back(spell(n, bits));
  }
  // The fixed seed makes the same choices on each run, so the step number in a failure can be
  // reached again.
  std::mt19937 rng(20261221);
  auto pick = [&] { return spellings[rng() % spellings.size()]; };
  for (int step = 0; step < 400; ++step) {
    // The two names may be equal or name files that do not exist, so the removals and renames
    // below may fail and their results are ignored.
    std::string a = pick(), b = pick();
    switch (rng() % 7) {
      case 0: {
        File f;
        ASSERT_TRUE(f.open("D\\" + a, Mode::Replace) && f.write("r") && f.close());
        break;
      }
      case 1: {
        File f;
        ASSERT_TRUE(f.open("D\\" + a, Mode::Write) && f.close());
        break;
      }
      case 2:
        (void)removeFile("D\\" + a);
        break;
      case 3:
        (void)renameFile("D\\" + a, "D\\" + b);
        break;
      case 4:
        touch("d/" + a);
        break;
      case 5:
        ::unlink(("d/" + a).c_str());
        break;
      case 6:
        ::rename(("d/" + a).c_str(), ("d/" + b).c_str());
        break;
    }
    for (const auto& probe : spellings) {
      // The directory is really called d, so the D component is itself resolved by a
      // case-insensitive match each time.
      ASSERT_EQ(hostPath("D\\" + probe), "d/" + scanned("d", probe)) << "step " << step;
    }
  }
}

// Waits until directories changed now are old enough for their times to be trusted, so that
// the next lookup is remembered and the one after it comes from what it remembered.
void settle() {
  struct timespec res {};
  ::clock_getres(CLOCK_REALTIME_COARSE, &res);
  // Must stay longer than the margin in tooRecent, which is twice the clock's resolution but at
  // least 2 ms. With a 4 ms tick this waits 13 ms against a margin of 8; the extra 5 ms also
  // covers the fraction lost in the division.
  long ms = 2 * (res.tv_sec * 1000 + res.tv_nsec / 1000000) + 5;
  ::usleep(static_cast<useconds_t>(ms) * 1000);
}

// Makes each directory along the path: "NETS/KARVNET" makes NETS, then NETS/KARVNET. Failures of
// mkdir are ignored because a leading part may already exist.
void mkdirs(const std::string& path) {
  std::string at;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!at.empty()) ::mkdir(at.c_str(), 0755);
    }
    if (i < path.size()) at.push_back(path[i]);
  }
}

TEST(HostPath, ARememberedAnswerIsCheckedAgainstChangesFromOutside) {
  // The cases cover both things a remembered answer rests on: the stamps of directories where a
  // name was matched in another case or not found, and the existence of a path that ends in an
  // exact name. NETS/KARVNET/P1.NET is exact throughout, so only its existence check can notice
  // the rename.
  struct Case {
    const char* what;
    std::vector<std::string> files;  // made before the first lookup
    std::string dos;
    std::string before;               // the answer before the change
    std::function<void()> change;     // what another program does
    std::string after;                // the answer after it
  } cases[] = {
      {"the match renamed away", {"data/File.Dat"}, "DATA\\FILE.DAT", "data/File.Dat",
       [] { ::rename("data/File.Dat", "data/Other.dat"); }, "data/FILE.DAT"},
      {"the match removed", {"data/File.Dat"}, "DATA\\FILE.DAT", "data/File.Dat",
       [] { ::unlink("data/File.Dat"); }, "data/FILE.DAT"},
      {"the exact name removed, a twin left", {"data/FILE.DAT", "data/file.dat"},
       "DATA\\FILE.DAT", "data/FILE.DAT", [] { ::unlink("data/FILE.DAT"); }, "data/file.dat"},
      {"a smaller twin made in another case", {"data/file.dat"}, "DATA\\FILE.DAT",
       "data/file.dat", [] { touch("data/File.dat"); }, "data/File.dat"},
      {"the exact name made beside a twin", {"data/file.dat"}, "DATA\\FILE.DAT",
       "data/file.dat", [] { touch("data/FILE.DAT"); }, "data/FILE.DAT"},
      {"a missing file made in another case", {"data/x"}, "DATA\\NEW.DAT", "data/NEW.DAT",
       [] { touch("data/new.dat"); }, "data/new.dat"},
      {"a directory replaced by one in another case", {"data/x.dat"}, "DATA\\X.DAT",
       "data/x.dat",
       [] {
         ::unlink("data/x.dat");
         ::rmdir("data");
         mkdirs("Data");
         touch("Data/X.dat");
       },
       "Data/X.dat"},
      {"a directory replaced under the same name", {"DATA/x.dat"}, "DATA\\X.DAT", "DATA/x.dat",
       [] {
         ::rename("DATA", "old");
         // The former directory lives on as old, so the new DATA has another inode and the stamp
         // kept for DATA no longer fits.
         mkdirs("DATA");
         touch("DATA/X.Dat");
       },
       "DATA/X.Dat"},
      {"an exact directory renamed in its path", {"NETS/KARVNET/P1.NET"},
       "NETS\\KARVNET\\P1.NET", "NETS/KARVNET/P1.NET", [] { ::rename("NETS", "nets"); },
       "nets/KARVNET/P1.NET"},
      {"a folded directory given an exact twin", {"nets/p1.net"}, "NETS\\P1.NET",
       "nets/p1.net",
       [] {
         // The nets directory itself stays unchanged; only the stamp of its parent shows that an
         // exact NETS has appeared.
         mkdirs("NETS");
         touch("NETS/P1.NET");
       },
       "NETS/P1.NET"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Several cases ask for the same DOS path, and the cache key does not hold the current
    // directory, so an answer left by an earlier case must be rejected here.
    TempDir dir;
    for (const std::string& f : c.files) {
      // Every name in the table needs a '/': without one, substr would return the whole name and a
      // directory would be made in the file's place.
      mkdirs(f.substr(0, f.rfind('/')));
      touch(f);
    }
    // Without this wait the directory stamps could count as too recent, the first answer would not
    // be kept, and the count check below would fail.
    settle();
    EXPECT_EQ(hostPath(c.dos), c.before);
    const PathLookupCounts first = pathLookupCounts();
    EXPECT_EQ(hostPath(c.dos), c.before);
    // The second lookup came from the remembered answer: what follows tests its check.
    EXPECT_EQ(pathLookupCounts().remembered, first.remembered + 1);
    c.change();
    EXPECT_EQ(hostPath(c.dos), c.after);
    // Asked again so that the new answer holds whether it was remembered or is resolved once more.
    EXPECT_EQ(hostPath(c.dos), c.after);
  }
}

TEST(HostPath, DrivesMapThroughTheEnvironment) {
  TempDir dir;
  dir.write("bbs/Data/CONFIG.DAT", "x");
  ::setenv("KARV_DRIVE_C", (dir.path() + "/bbs").c_str(), 1);
  EXPECT_EQ(hostPath("C:\\DATA\\CONFIG.DAT"), dir.path() + "/bbs/Data/CONFIG.DAT");
  EXPECT_EQ(hostPath("c:\\data\\config.dat"), dir.path() + "/bbs/Data/CONFIG.DAT");
  ::unsetenv("KARV_DRIVE_C");
  ::unsetenv("KARV_DRIVE_Q");
  // An unset drive starts at "/", and names that match nothing there keep their spelling.
  EXPECT_EQ(hostPath("Q:\\KARV-NO-SUCH\\X"), "/KARV-NO-SUCH/X");
  EXPECT_EQ(hostPath("\\etc\\hostname"), "/etc/hostname");
}

TEST(HostPath, MissingDriveVariableNamesTheVariableToSet) {
  ::setenv("KARV_DRIVE_C", "/srv/bbs", 1);
  ::setenv("KARV_DRIVE_E", "", 1);
  ::unsetenv("KARV_DRIVE_D");
  // Only the variable's value is looked at, so /srv/bbs need not exist.
  EXPECT_EQ(missingDriveVariable("C:\\BBS\\DATA\\"), "");
  EXPECT_EQ(missingDriveVariable("d:\\BBS\\DATA\\STATUS.DAT"), "KARV_DRIVE_D");
  EXPECT_EQ(missingDriveVariable("E:\\"), "KARV_DRIVE_E");  // empty is as good as unset
  EXPECT_EQ(missingDriveVariable("DATA\\STATUS.DAT"), "");
  EXPECT_EQ(missingDriveVariable("\\BBS\\"), "");
  EXPECT_EQ(missingDriveVariable("1:\\X"), "");
  EXPECT_EQ(missingDriveVariable("D"), "");
  EXPECT_EQ(unmappedDriveNote("d:\\BBS\\"), "Drive D: is not mapped: set KARV_DRIVE_D to its directory.");
  EXPECT_EQ(unmappedDriveNote("C:\\BBS\\"), "");
  ::unsetenv("KARV_DRIVE_C");
  ::unsetenv("KARV_DRIVE_E");
}

TEST(Wildcard, MatchesBaseAndExtensionSeparatelyIgnoringCase) {
  // Base and extension must both match. "*.*" accepts README because its second "*" matches an
  // empty extension, while "*" has an empty extension and so rejects a.b. "MXQ*.0" rejects
  // MXQ1234.10 since "0" is not "10".
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"N*.NET", "N1234.NET", true},
      {"N*.NET", "n5.net", true},
      {"N*.NET", "N.NET", true},
      {"N*.NET", "NNALL.NET", true},
      {"N*.NET", "X1.NET", false},
      {"N*.NET", "N1.NE", false},
      {"MXQ*.0", "MXQ1234.0", true},
      {"MXQ*.0", "MXQ1234.1", false},
      {"MXQ*.0", "MXQ1234.10", false},
      {"*.*", "README", true},
      {"*.*", "a.b", true},
      {"*", "README", true},
      {"*", "a.b", false},
      {"BBSLIST.?", "BBSLIST.5", true},
      {"BBSLIST.?", "BBSLIST.12", false},
      {"?.NET", "AB.NET", false},
      {"A*B*C.X", "AxxBxxC.x", true},
      {"A*B*C.X", "AxxCxxB.x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchesWildcard(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

}  // namespace
}  // namespace karv::platform
