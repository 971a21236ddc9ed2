#include "platform/dospath.h"

#include <gtest/gtest.h>
#include <stdlib.h>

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
  EXPECT_EQ(hostPath("DATA\\"), "data/");
  EXPECT_EQ(hostPath("MISSING\\X.DAT"), "MISSING/X.DAT");
  // Empty components (doubled separators) are ignored.
  EXPECT_EQ(hostPath("DATA\\\\STATUS.DAT"), "data/Status.dat");
}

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

TEST(HostPath, DrivesMapThroughTheEnvironment) {
  TempDir dir;
  dir.write("bbs/Data/CONFIG.DAT", "x");
  ::setenv("KARV_DRIVE_C", (dir.path() + "/bbs").c_str(), 1);
  EXPECT_EQ(hostPath("C:\\DATA\\CONFIG.DAT"), dir.path() + "/bbs/Data/CONFIG.DAT");
  EXPECT_EQ(hostPath("c:\\data\\config.dat"), dir.path() + "/bbs/Data/CONFIG.DAT");
  ::unsetenv("KARV_DRIVE_C");
  ::unsetenv("KARV_DRIVE_Q");
  EXPECT_EQ(hostPath("Q:\\KARV-NO-SUCH\\X"), "/KARV-NO-SUCH/X");
  EXPECT_EQ(hostPath("\\etc\\hostname"), "/etc/hostname");
}

TEST(HostPath, MissingDriveVariableNamesTheVariableToSet) {
  ::setenv("KARV_DRIVE_C", "/srv/bbs", 1);
  ::setenv("KARV_DRIVE_E", "", 1);
  ::unsetenv("KARV_DRIVE_D");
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
