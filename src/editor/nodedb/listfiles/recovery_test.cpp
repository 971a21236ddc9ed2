// The recovery set of an interrupted run when the disk fails while it is written: it is there
// whole, or not at all, and the sysop is told which.
#include "editor/nodedb/listfiles/recovery.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "editor/nodedb/listfiles/loadsave.h"
#include "editor/nodedb/tables/network.h"
#include "editor/nodedb/tables/tableops.h"
#include "platform/disk.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using platform::DiskOp;
using testing::World;

// Network 0 loaded and Modified: node 7 changed, with a connection to node 12.
void editNetwork(World& w) {
  addNode(w.state, 0, 1);
  NodeRecord* seven = addNode(w.state, 0, 7);
  addNode(w.state, 0, 12);
  std::strcpy(seven->name, "Changed System");
  seven->phone[0] = 206;
  seven->state |= NodeState::Changed;
  setConnection(w.state, 0, *seven, 12, 1.5f, 1);
  w.net().status |= NetStatus::Loaded | NetStatus::Modified;
}

TEST(RecoverySet, AFailingDiskLeavesTheSetWholeOrAbsent) {
  for (DiskOp op : {DiskOp::Write, DiskOp::Sync, DiskOp::Rename}) {
    for (unsigned skip = 0; skip < 8; ++skip) {
      SCOPED_TRACE(std::to_string(static_cast<int>(op)) + " after " + std::to_string(skip));
      World w;
      editNetwork(w);
      {
        platform::ScopedDiskFaults faults;
        platform::failNext(op, ENOSPC, skip);
        keepUnsavedChanges(w.state);
      }
      const std::string out = w.console.output();
      // What the next start does before it looks for the set.
      recoverFiles(w.state, recoverySetDirectory(w.state, 0));
      if (!w.exists("TEMP/RECOVER.0/RECOVER.INF")) {
        EXPECT_NE(out.find("The unsaved changes of NET0 could not be kept.\n"), std::string::npos)
            << out;
        EXPECT_EQ(out.find("are kept"), std::string::npos) << out;
        continue;
      }
      // Whole: every file of the set is there, and the marks name the changed node.
      RecoveryInfo info;
      ASSERT_TRUE(parseRecoveryInfo(w.read("TEMP/RECOVER.0/RECOVER.INF"), info));
      EXPECT_EQ(info.name, "NET0");
      for (const char* name : {"CALLOUT.NET", "BBSLIST.NET", "CONNECT.NET", "CHANGES.CON"}) {
        EXPECT_TRUE(w.exists(std::string("TEMP/RECOVER.0/") + name)) << name;
      }
      EXPECT_NE(w.readText("TEMP/RECOVER.0/CHANGES.NOD").find("\"Changed System\""),
                std::string::npos);
      EXPECT_TRUE(out.find("The unsaved changes of NET0 are kept in TEMP\\RECOVER.0\\") !=
                      std::string::npos ||
                  out.find("The new files are put in place when MERIDOX next starts.\n") !=
                      std::string::npos)
          << out;
    }
  }
}

// A declined set whose RECOVER.INF cannot be removed stays whole, to be offered again: never
// RECOVER.INF over a set whose lists and marks are gone.
TEST(RecoverySet, ASetThatCannotBeRemovedStaysWhole) {
  World w;
  editNetwork(w);
  keepUnsavedChanges(w.state);
  ASSERT_TRUE(w.exists("TEMP/RECOVER.0/RECOVER.INF"));
  w.console.addKeys("N");
  {
    platform::ScopedDiskFaults faults([](DiskOp op, const std::string& path) {
      return op == DiskOp::Remove && path.ends_with("RECOVER.INF") ? EACCES : 0;
    });
    offerKeptChanges(w.state, true);
  }
  for (const char* name : {"RECOVER.INF", "CHANGES.NOD", "CHANGES.CON", "BBSLIST.NET"}) {
    EXPECT_TRUE(w.exists(std::string("TEMP/RECOVER.0/") + name)) << name;
  }
  // Declined again with a disk that lets it go: the set goes whole.
  w.console.addKeys("N");
  offerKeptChanges(w.state, true);
  EXPECT_FALSE(w.exists("TEMP/RECOVER.0"));
}

}  // namespace
}  // namespace karv::editor
