#include "purger/msgbase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/fixture/tempdir.h"

namespace karv::purger {
namespace {

TEST(MessageBaseLookup, KeyFromAPostNeverNamesAFileOutsideTheNetworkDirectory) {
  testing::TempDir dir;
  // Were the key used as it stands, NET\NNX\..\..\DATA\Y.NET would be DATA/Y.NET.
  std::filesystem::create_directories(dir / "NET/NNX");
  dir.write("DATA/Y.NET", "X\\..\\..\\DATA\\Y 1 666\n");
  MessageBaseLookup lookup("NET\\", "DATA\\");
  EXPECT_EQ(lookup.find("X\\..\\..\\DATA\\Y"), std::nullopt);
  EXPECT_EQ(lookup.find("X/../../DATA/Y"), std::nullopt);
  // The other lists are still searched for such a key.
  dir.write("NET/NNALL.NET", "A:B 77\n");
  MessageBaseLookup again("NET\\", "DATA\\");
  EXPECT_EQ(again.find("a:b"), 77);
}

TEST(MessageBaseLookup, LinesWithoutAHostAndOverLongLinesDoNotMatch) {
  testing::TempDir dir;
  dir.write("NET/SUBS.LST",
            "BASE\n"  // no host token: passed over
            "X " +
                std::string(170, 'y') +
                " BASE 5\n"  // its tail is not a line of its own
                "base\t42 more\n");
  dir.write("NET/SUBS.0", "BASE 1\n");
  MessageBaseLookup lookup("NET\\", "DATA\\");
  EXPECT_EQ(lookup.find("BASE"), 42);

  dir.write("NET/SUBS.LST", "BASE\n");
  MessageBaseLookup next("NET\\", "DATA\\");
  EXPECT_EQ(next.find("BASE"), 1);  // the search goes on to the next file

  // A NUL byte ends a line's text, but the next line is still a line of its own.
  dir.write("NET/SUBS.LST", std::string("OTHER 7\0tail\nBASE 8\n", 20));
  MessageBaseLookup afterNul("NET\\", "DATA\\");
  EXPECT_EQ(afterNul.find("BASE"), 8);
  EXPECT_EQ(afterNul.find("OTHER"), 7);

  // Of a 161-character line the first 160 characters count.
  dir.write("NET/SUBS.LST", "BASE" + std::string(153, ' ') + "1234\n");
  MessageBaseLookup longLine("NET\\", "DATA\\");
  EXPECT_EQ(longLine.find("BASE"), 123);
}

TEST(MessageBaseLookup, AnswersAreRememberedForTheRun) {
  testing::TempDir dir;
  dir.write("NET/SUBS.LST", "BASE 9\n");
  MessageBaseLookup lookup("NET\\", "DATA\\");
  EXPECT_EQ(lookup.find("Base"), 9);
  EXPECT_EQ(lookup.find("OTHER"), std::nullopt);
  std::filesystem::remove(dir / "NET/SUBS.LST");
  dir.write("NET/SUBS.0", "OTHER 3\n");
  EXPECT_EQ(lookup.find("BASE"), 9);
  EXPECT_EQ(lookup.find("other"), std::nullopt);
}

TEST(MessageBaseNotices, OnePerDestinationExceptTheHost) {
  testing::TempDir dir;
  dir.write("NET/SUBS.LST", "BASE 20\n");
  MessageBaseLookup lookup("NET\\", "DATA\\");
  const uint8_t body[] = "BASE\0rest of the post";
  const uint16_t list[] = {10, 20, 30};
  UndeliveredPost post;
  post.header.to_node = 5;
  post.header.to_user = 12;
  post.header.minor_type = 4;
  post.header.list_len = 3;
  post.header.date = 99;
  post.body = body;
  post.length = sizeof body - 1;
  post.list = list;
  post.firstDestination = 10;
  post.typeText = "26/4";
  std::vector<MessageBaseNotice> notices = buildMessageBaseNotices(post, lookup);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].header.from_node, 10);
  EXPECT_EQ(notices[1].header.from_node, 30);
  for (const MessageBaseNotice& n : notices) {
    EXPECT_EQ(n.header.to_node, 20);
    EXPECT_EQ(n.header.to_user, 12);
    EXPECT_EQ(n.header.from_user, 0);
    EXPECT_EQ(n.header.main_type, 17);
    EXPECT_EQ(n.header.minor_type, 4);
    EXPECT_EQ(n.header.list_len, 0);
    EXPECT_EQ(n.header.length, 5u);
    EXPECT_EQ(n.body, std::string("BASE", 5));
  }

  // A type-3 post (emptied body) is keyed by its minor type.
  dir.write("NET/SUBS.LST", "4 77\n");
  MessageBaseLookup byNumber("NET\\", "DATA\\");
  post.length = 0;
  post.header.list_len = 0;
  post.typeText = "3/4";
  notices = buildMessageBaseNotices(post, byNumber);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].header.to_node, 77);
  EXPECT_EQ(notices[0].body, std::string(1, '\0'));
}

}  // namespace
}  // namespace karv::purger
