#include "editor/exchange/directives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "common/packet.h"
#include "editor/nodedb/loadsave.h"
#include "editor/nodedb/tableops.h"
#include "platform/disk.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::Packet;
using testing::World;

struct DirectiveWorld : World {
  DirectiveWorld() : World(1, 200) {
    std::filesystem::create_directories(dir / "TEXT");
    state.configuration.setTextDirectory("TEXT\\");
    writeText("NET0/BBSLIST.NET", "@100 & \"Coordinator\"\n@200 \"Own\"\n@300 \"Plain\"\n");
    loadNetwork(state, 0, false);
    console.clearOutput();
  }
  static Packet directive(uint16_t minor, std::string body) {
    return testing::makePacket(
        testing::packetHeader(MainType::Directive, minor, 300, 2, 200, 0, 830000000),
        std::move(body));
  }
};

// The packet appender fails while a sysop message is put into LOCAL.NET: the failure is shown,
// LOCAL.NET keeps nothing of it, and the directive with the rest waits in the work file.
TEST(ProcessDirectives, AFailedPacketStoreKeepsTheDirectiveForTheNextStart) {
  DirectiveWorld w;
  w.write("NET0/LOCAL.NET", "");
  testing::writePackets(w.dir, "NET0/MERIDOX.DAT",
                        {DirectiveWorld::directive(10, "for the sysop"),
                         DirectiveWorld::directive(3, "@300 200=1.00\r\n")});
  {
    platform::ScopedDiskFaults faults([](platform::DiskOp op, const std::string& path) {
      return op == platform::DiskOp::Write && path.ends_with("LOCAL.NET") ? ENOSPC : 0;
    });
    EXPECT_FALSE(processDirectives(w.state));
  }
  EXPECT_NE(w.console.output().find("\aUnable to write file:  NET0\\LOCAL.NET (No space left on "
                                    "device)\n"),
            std::string::npos)
      << w.console.output();
  EXPECT_EQ(w.read("NET0/LOCAL.NET"), "");
  EXPECT_FALSE(w.exists("NET0/CONNECT.REQ"));
  std::vector<Packet> left = testing::parsePackets(w.read("NET0/MERIDOX.WRK"));
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].header.main_type, MainType::Directive);
  EXPECT_EQ(left[1].header.main_type, MainType::Directive);

  // The next start: a new queue waits until the work file is done.
  testing::writePackets(w.dir, "NET0/MERIDOX.DAT", {DirectiveWorld::directive(1, "later\r\n")});
  processDirectives(w.state);
  EXPECT_EQ(testing::parsePackets(w.read("NET0/LOCAL.NET")).size(), 1u);
  EXPECT_EQ(w.read("NET0/CONNECT.REQ"), "@300 200=1.00\r\n");
  EXPECT_EQ(w.read("NET0/BBSLIST.REQ"), "later\r\n");
  EXPECT_FALSE(w.exists("NET0/MERIDOX.WRK"));
  EXPECT_FALSE(w.exists("NET0/MERIDOX.DAT"));
}

// A void mark that cannot be written: the directive is not acted on at all.
TEST(ProcessDirectives, ADirectiveThatCannotBeMarkedIsNotActedOn) {
  DirectiveWorld w;
  testing::writePackets(w.dir, "NET0/MERIDOX.DAT", {DirectiveWorld::directive(1, "request\r\n")});
  {
    platform::ScopedDiskFaults faults([](platform::DiskOp op, const std::string& path) {
      return op == platform::DiskOp::Write && path.ends_with("MERIDOX.WRK") ? EIO : 0;
    });
    processDirectives(w.state);
  }
  EXPECT_FALSE(w.exists("NET0/BBSLIST.REQ"));
  EXPECT_TRUE(w.exists("NET0/MERIDOX.WRK"));
  processDirectives(w.state);
  EXPECT_EQ(w.read("NET0/BBSLIST.REQ"), "request\r\n");
}

// Every store and queue the pass appended to is synced, once, before the work file goes: a
// power loss after the removal must not take the directives' data with it. A store that
// cannot be synced keeps the work file.
TEST(ProcessDirectives, EveryStoreIsSyncedOnceBeforeTheWorkFileIsRemoved) {
  DirectiveWorld w;
  std::filesystem::create_directories(w.dir / "DATA");
  auto update = testing::makePacket(
      testing::packetHeader(MainType::Directive, 0, 100, 0, 200, 0, 830000000), "@300 \"New\"\n");
  testing::writePackets(w.dir, "NET0/MERIDOX.DAT",
                        {DirectiveWorld::directive(1, "a\r\n"), DirectiveWorld::directive(3, "b\r\n"),
                         DirectiveWorld::directive(9, "hello"),
                         DirectiveWorld::directive(10, "sysop"),
                         DirectiveWorld::directive(12, ""), DirectiveWorld::directive(15, "@1.X\r\n"),
                         DirectiveWorld::directive(1, "again\r\n"), update});
  std::vector<std::pair<platform::DiskOp, std::string>> ops;
  {
    platform::ScopedDiskFaults faults([&ops](platform::DiskOp op, const std::string& path) {
      ops.emplace_back(op, path);
      return 0;
    });
    EXPECT_TRUE(processDirectives(w.state));
  }
  ASSERT_FALSE(w.exists("NET0/MERIDOX.WRK"));
  auto removed = std::find_if(ops.begin(), ops.end(), [](const auto& op) {
    return op.first == platform::DiskOp::Remove && op.second.ends_with("MERIDOX.WRK");
  });
  ASSERT_NE(removed, ops.end());
  for (const char* store : {"BBSLIST.REQ", "CONNECT.REQ", "MERIDOX.LOG", "LOCAL.NET", "P1.NET",
                            "ALIASES.NET", "BBSLIST.UPD", "MERIDOX.PND"}) {
    auto syncs = std::count_if(ops.begin(), removed, [store](const auto& op) {
      return op.first == platform::DiskOp::Sync && op.second.ends_with(store);
    });
    EXPECT_EQ(syncs, 1) << store;
  }

  testing::writePackets(w.dir, "NET0/MERIDOX.DAT", {DirectiveWorld::directive(1, "c\r\n")});
  {
    platform::ScopedDiskFaults faults([](platform::DiskOp op, const std::string& path) {
      return op == platform::DiskOp::Sync && path.ends_with("BBSLIST.REQ") ? EIO : 0;
    });
    processDirectives(w.state);
  }
  EXPECT_TRUE(w.exists("NET0/MERIDOX.WRK"));
  EXPECT_NE(w.console.output().find("\aUnable to write file:  NET0\\BBSLIST.REQ (Input/output "
                                    "error)\n"),
            std::string::npos)
      << w.console.output();
}

// The update pass loads the network, applies the stored updates and saves: a save another
// program made after the load (a session's "S") is not written over but merged, and the
// update files go once both are in the network's own files.
TEST(ApplyUpdates, AnotherProgramsSaveSinceTheLoadIsKept) {
  DirectiveWorld w;
  w.writeText("NET0/BBSLIST.UPD", "@300 \"Plain Updated\"\n");
  w.writeText("NET0/BBSLIST.NET.new",
              "@100 & \"Coordinator\"\n@200 \"Own\"\n@300 \"Plain\"\n@400 \"Saved Elsewhere\"\n");
  std::filesystem::rename(w.dir / "NET0/BBSLIST.NET.new", w.dir / "NET0/BBSLIST.NET");
  applyUpdates(w.state);
  const std::string out = w.console.output();
  EXPECT_NE(out.find("NET0's lists were changed by another program since they were loaded.\n"
                     "Merging this run's changes into them.\n"),
            std::string::npos)
      << out;
  std::string list = w.readText("NET0/BBSLIST.NET");
  EXPECT_NE(list.find("\"Plain Updated\""), std::string::npos) << list;
  EXPECT_NE(list.find("\"Saved Elsewhere\""), std::string::npos) << list;
  EXPECT_FALSE(w.exists("NET0/BBSLIST.UPD"));
}

}  // namespace
}  // namespace karv::editor
