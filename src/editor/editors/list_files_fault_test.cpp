// The list editors' files when the disk fails: a save that cannot be written, flushed or
// renamed into place leaves the old file whole and the editor going on.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "editor/editors/alias_editor.h"
#include "editor/editors/subscriber_editor.h"
#include "editor/exchange/refresh.h"
#include "editor/nodedb/network_tables.h"
#include "platform/disk.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using platform::DiskOp;
using testing::World;

struct FaultWorld : World {
  FaultWorld() {
    state.access = AccessLevel::Sysop;
    state.configuration.setDataDirectory("DATA\\");
    for (uint16_t n : {1, 7, 12}) addNode(state, 0, n);
    writeText("DATA/ALIASES.NET", "@2.NET0 @1.OTHER\n");
    writeText("NET0/N5.NET", "12\n99\n7\n");
  }
  void keys(const std::string& k) {
    console.clearOutput();
    console.addKeys(k + "q");
  }
};

TEST(ListFileFaults, AFailedSaveKeepsTheOldFile) {
  for (DiskOp op : {DiskOp::Write, DiskOp::Sync, DiskOp::Rename}) {
    FaultWorld w;
    const std::string aliases = w.read("DATA/ALIASES.NET");
    const std::string list = w.read("NET0/N5.NET");
    platform::ScopedDiskFaults faults;
    // The alias file: "L" then "S" with the disk failing once.
    platform::failNext(op, ENOSPC);
    w.keys("ls");
    aliasEditor(w.state, 0);
    EXPECT_EQ(w.read("DATA/ALIASES.NET"), aliases) << static_cast<int>(op);
    EXPECT_EQ(w.list("DATA"), (std::vector<std::string>{"ALIASES.NET"})) << static_cast<int>(op);
    // The subscriber list: "R" then "W".
    platform::failNext(op, ENOSPC);
    w.keys("r5\rw");
    subscriberEditor(w.state, 0);
    EXPECT_EQ(w.read("NET0/N5.NET"), list) << static_cast<int>(op);
    // The refresh.
    platform::failNext(op, EIO);
    refreshSubscriberLists(w.state, 0);
    EXPECT_EQ(w.read("NET0/N5.NET"), list) << static_cast<int>(op);
    EXPECT_EQ(w.list("NET0"), (std::vector<std::string>{"N5.NET"})) << static_cast<int>(op);
    // With the disk back, the same commands write.
    w.keys("s");
    aliasEditor(w.state, 0);
    EXPECT_EQ(w.readText("DATA/ALIASES.NET"), "@2.NET0 @1.OTHER \n");
    refreshSubscriberLists(w.state, 0);
    EXPECT_EQ(w.readText("NET0/N5.NET"), "7\n12\n");
  }
}

}  // namespace
}  // namespace karv::editor
