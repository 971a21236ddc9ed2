/*
 * Checks snapshots against real files in a temporary directory: which names count, which changes
 * show, and which texts are refused. The change cases share one pattern: write three lists, take a
 * snapshot, change something, then compare with a second snapshot. The text test takes a valid
 * text and damages it in one way at a time, so each refusal has a single cause.
 */
#include "editor/nodedb/listfiles/listsnapshot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/fixture/tempdir.h"

namespace karv::editor {
namespace {

using testing::TempDir;

TEST(ListSnapshot, ListFilesAreTheNetworksListsAndNothingElse) {
  for (const char* name : {"BBSLIST.NET", "connect.net", "CALLOUT.NET", "BBSLIST.0", "BBSLIST.255",
                           "CONNECT.0", "CONNECT.17"}) {
    EXPECT_TRUE(isListFileName(name)) << name;
  }
  // Among these, 256 is past the last region, 007 has leading zeros, -1 has a sign, and CALLOUT
  // takes no region number.
  for (const char* name :
       {"BBSLIST.256", "CONNECT.768", "BBSLIST.UPD", "CONNECT.REQ", "BBSLIST.007", "CALLOUT.0",
        "BBSDATA.NET", "MERIDOX.DAT", "BBSLIST", "BBSLIST.-1"}) {
    EXPECT_FALSE(isListFileName(name)) << name;
  }
}

// Each change another program can make to a network's lists shows as a different snapshot;
// what is not a list file does not.
TEST(ListSnapshot, ChangesOfTheListsShowAndOthersDoNot) {
  struct Case {
    const char* what;
    void (*change)(const TempDir&);
    bool differs;
  };
  const Case cases[] = {
      {"replaced by rename (same bytes)",
       [](const TempDir& d) {
         // Both files exist until the rename, so the new one has another inode although its bytes
         // are the same.
         d.write("NET/.new", "@1 \"One\"\n");
         std::rename((d / "NET/.new").c_str(), (d / "NET/BBSLIST.NET").c_str());
       },
       true},
      {"rewritten in place", [](const TempDir& d) { d.write("NET/CONNECT.NET", "@1 2\n@2 1\n"); },
       true},
      {"new region file", [](const TempDir& d) { d.write("NET/BBSLIST.4", "@4\n"); }, true},
      {"removed", [](const TempDir& d) { std::remove((d / "NET/CALLOUT.NET").c_str()); }, true},
      {"pending update and stores",
       [](const TempDir& d) {
         d.write("NET/BBSLIST.258", "@1\n");
         d.write("NET/BBSLIST.UPD", "@1\n");
         d.write("NET/DEAD.NET", "x");
       },
       false},
      {"nothing", [](const TempDir&) {}, false},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case keeps one change from leaking into the next.
    TempDir d;
    d.write("NET/BBSLIST.NET", "@1 \"One\"\n");
    d.write("NET/CONNECT.NET", "@1 2\n");
    d.write("NET/CALLOUT.NET", "@2\n");
    ListSnapshot before = takeListSnapshot("NET\\");
    // Without this, two snapshots that found no files would compare equal and the unchanged cases
    // would pass for nothing.
    ASSERT_EQ(before.files.size(), 3u);
    c.change(d);
    EXPECT_EQ(!sameListFiles(before, takeListSnapshot("NET\\")), c.differs) << c.what;
  }
}

TEST(ListSnapshot, AnEmptyDirectoryIsASnapshotButNoneIsNotTaken) {
  TempDir d;
  d.write("NET/README", "");
  ListSnapshot empty = takeListSnapshot("NET\\");
  EXPECT_TRUE(sameListFiles(empty, takeListSnapshot("NET\\")));
  // Both have no files, like the empty directory above, but neither was taken.
  EXPECT_FALSE(sameListFiles(ListSnapshot{}, ListSnapshot{}));
  d.write("NET/BBSLIST.NET", "@1\n");
  EXPECT_FALSE(sameListFiles(empty, takeListSnapshot("NET\\")));
}

TEST(ListSnapshot, TextKeepsEverythingAndRefusesWhatIsNotWhole) {
  TempDir d;
  d.write("NET/BBSLIST.NET", "@1 \"One\"\n");
  d.write("NET/CONNECT.3", "@1 2\n");
  ListSnapshot snapshot = takeListSnapshot("NET\\");
  std::string text = listSnapshotText(snapshot);
  ListSnapshot back;
  ASSERT_TRUE(parseListSnapshot(text, back));
  EXPECT_TRUE(sameListFiles(snapshot, back));

  // Drops only the last line feed, so the end line itself is incomplete.
  std::string cut = text.substr(0, text.size() - 1);
  // Drops the four bytes of the end line and its line feed; every remaining line is whole.
  std::string noEnd = text.substr(0, text.size() - 4);
  std::string foreign = text;
  // The replacement is a path, which must not get in as a file name.
  foreign.replace(foreign.find("CONNECT.3"), 9, "../../etc");
  std::string negativeInode = text;
  // Skipping 10 characters passes the name and its blank, so the next blank found is the one after
  // the device. With "CONNECT.3 66 1234" the sign goes in at offset 13, giving "CONNECT.3 66
  // -1234".
  negativeInode.insert(negativeInode.find(' ', negativeInode.find("CONNECT.3") + 10) + 1, "-");
  for (const std::string& bad :
       {cut, noEnd, foreign, negativeInode, std::string("end\n"), text + "end\n", std::string()}) {
    ListSnapshot untouched;
    EXPECT_FALSE(parseListSnapshot(bad, untouched)) << bad;
    EXPECT_FALSE(untouched.taken);
  }
}

}  // namespace
}  // namespace karv::editor
