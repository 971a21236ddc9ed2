#include "common/queuetake.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/fixture/tempdir.h"

namespace karv {
namespace {

using karv::testing::TempDir;

TEST(QueueTake, NamesBesideTheQueue) {
  EXPECT_EQ(queueWorkPath("NET\\DEAD.NET"), "NET\\DEAD.WRK");
  EXPECT_EQ(queueWorkPath("NET\\MERIDOX.DAT"), "NET\\MERIDOX.WRK");
  EXPECT_EQ(queueWorkPath("C:\\NET.D\\S1234"), "C:\\NET.D\\S1234.WRK");
  EXPECT_EQ(queueSiblingPath("DEAD.NET", "Q07"), "DEAD.Q07");
}

// A queue is taken only when no work file is in the way; a work file goes back under the
// queue's name only when the network software has not made a new queue file meanwhile.
TEST(QueueTake, TakeAndReturnNeverReplaceAFile) {
  TempDir dir;
  dir.write("DEAD.NET", "first");
  ASSERT_TRUE(takeQueue("DEAD.NET", "DEAD.WRK"));
  EXPECT_EQ(dir.read("DEAD.WRK"), "first");
  dir.write("DEAD.NET", "second");
  EXPECT_EQ(takeQueue("DEAD.NET", "DEAD.WRK").error, EEXIST);
  EXPECT_FALSE(returnWorkFile("DEAD.WRK", "DEAD.NET"));
  EXPECT_EQ(dir.read("DEAD.NET"), "second");
  EXPECT_EQ(dir.read("DEAD.WRK"), "first");
  dir.write("OTHER.WRK", "back");
  EXPECT_TRUE(returnWorkFile("OTHER.WRK", "OTHER.NET"));
  EXPECT_EQ(dir.read("OTHER.NET"), "back");
  EXPECT_FALSE(dir.exists("OTHER.WRK"));
}

TEST(QueueTake, AnIncompleteTailIsKeptInTheFirstFreeName) {
  TempDir dir;
  dir.write("DEAD.Q00", "an older tail");
  std::string kept;
  ASSERT_TRUE(keepIncompleteTail("DEAD.NET", "half", 4, &kept));
  EXPECT_EQ(kept, "DEAD.Q01");
  EXPECT_EQ(dir.read("DEAD.Q01"), "half");
  EXPECT_EQ(dir.read("DEAD.Q00"), "an older tail");
  for (int n = 2; n < 100; ++n) dir.write("DEAD.Q" + std::string(n < 10 ? "0" : "") + std::to_string(n), "x");
  EXPECT_EQ(keepIncompleteTail("DEAD.NET", "more", 4, &kept).error, EEXIST);
}

}  // namespace
}  // namespace karv
