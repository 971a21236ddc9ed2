/*
 * Runs small shell scripts from a temporary directory to check which file findProgram picks for a
 * name, and what runProgram hands to the child and reports back. The scripts are looked up by bare
 * name, so the tests rely on that directory being the current one.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "tests/fixture/tempdir.h"

namespace karv::platform {
namespace {

using karv::testing::TempDir;

void writeScript(const TempDir& dir, const std::string& rel, const std::string& body) {
  dir.write(rel, "#!/bin/sh\n" + body);
  ::chmod((dir / rel).c_str(), 0755);
}

TEST(Process, ArgumentsReachTheChildUnchanged) {
  TempDir dir;
  writeScript(dir, "ARGS", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > out.txt\nexit 3\n");
  // Printing each argument in brackets shows a split at the space, a shell expansion or a dropped
  // empty argument as a difference.
  std::vector<std::string> args = {"C:\\TEMP\\TEMPDE.NET", "two words", "$(rm -rf x); `id` | >&",
                                   ""};
  RunResult r = runProgram(findProgram("ARGS"), args);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(dir.read("out.txt"),
            "[C:\\TEMP\\TEMPDE.NET]\n[two words]\n[$(rm -rf x); `id` | >&]\n[]\n");
}

TEST(Process, SearchOrderIsCurrentDirectoryThenPathWithComBeforeExe) {
  TempDir dir;
  writeScript(dir, "bin1/DE5.EXE", "exit 0\n");
  writeScript(dir, "bin2/de5.com", "exit 0\n");
  writeScript(dir, "bin2/DE5.EXE", "exit 0\n");
  dir.write("bin1/DE7.EXE", "not executable");
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  ::setenv("PATH", (dir / "bin1" + ":" + dir / "bin2").c_str(), 1);
  // The order of directories outranks the order of extensions: bin1 has only DE5.EXE, yet it wins
  // over de5.com in bin2.
  EXPECT_EQ(findProgram("DE5"), dir / "bin1/DE5.EXE");
  EXPECT_EQ(findProgram("DE7"), "");
  writeScript(dir, "De5", "exit 0\n");  // the current directory comes first
  EXPECT_EQ(findProgram("DE5"), "./De5");
  // Within one directory .com wins over .EXE, and the case of the name does not matter.
  EXPECT_EQ(findProgram("BIN2\\DE5"), "bin2/de5.com");
  EXPECT_EQ(findProgram("NOSUCH"), "");
  ::setenv("PATH", oldPath.c_str(), 1);
}

TEST(Process, ProgramThatCannotStartIsReportedApartFromAnExitStatus) {
  TempDir dir;
  RunResult r = runProgram(dir / "missing", {});
  EXPECT_FALSE(r.started);
  writeScript(dir, "FAIL", "exit 1\n");
  r = runProgram(dir / "FAIL", {});
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace karv::platform
