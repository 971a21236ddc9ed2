// CULDRAVE and a power loss: at every point of a purge the disk may keep any state the file
// system allows (tests/fixture/crashstates.h); the next run must then leave every packet that
// was pending in the outbound file, and the outbound file whole packets.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/timeservice.h"
#include "purger/console.h"
#include "purger/culdrave.h"
#include "tests/fixture/crashstates.h"
#include "tests/fixture/tempdir.h"
#include "tests/fixture/world.h"

namespace karv::purger {
namespace {

using karv::testing::CrashState;
using karv::testing::DiskRecording;
using karv::testing::Packet;
using karv::testing::TempDir;
using karv::testing::World;

// Runs CULDRAVE with these arguments in dir.
int runIn(const std::string& dir, const std::vector<std::string>& arguments) {
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  StringConsole console;
  int code = runCuldrave(arguments, console);
  std::filesystem::current_path(previous);
  return code;
}

// Six young packets of 100 KiB go back to the queue unchanged (three batches of the
// appender), each known by the number its body starts with.
TEST(CuldravePowerLoss, EveryPendingPacketEndsInTheOutboundFileWhole) {
  World tree{World::culdrave};
  std::vector<Packet> dead;
  for (int i = 0; i < 6; ++i) {
    dead.push_back(karv::testing::makePacket(
        karv::testing::packetHeader(2, 0, 5, 12, 77, 3, time_now() - 3600),
        "#" + std::to_string(i) + "#" + std::string(100 * 1024, 'm')));
  }
  tree.writePending(dead);
  DiskRecording recording(tree.path());
  ASSERT_EQ(runIn(tree.path(), {"-7D"}), 0);
  recording.finish();
  ASSERT_EQ(karv::testing::parsePackets(tree.netFile("P1.NET")).size(), 6u);

  std::vector<CrashState> states = karv::testing::crashStates(
      recording, karv::testing::powerLossStates(6), karv::testing::powerLossSeed(1));
  TempDir scratch(false);
  for (const CrashState& state : states) {
    SCOPED_TRACE("after " + std::to_string(state.point) + " disk calls");
    recording.materialise(state.image, scratch.path());
    EXPECT_EQ(runIn(scratch.path(), {"-7D"}), 0);
    bool whole = false;
    std::vector<Packet> out = karv::testing::parsePackets(scratch.read("NET/P1.NET"), &whole);
    std::string lost;
    for (int i = 0; i < 6; ++i) {
      const std::string mark = "#" + std::to_string(i) + "#";
      bool found = false;
      for (const Packet& p : out) found = found || p.body.starts_with(mark);
      if (!found) lost += " " + std::to_string(i);
    }
    EXPECT_TRUE(whole && lost.empty())
        << (whole ? "" : "P1.NET not whole packets; ") << "lost:" << lost << "; the state:"
        << karv::testing::describe(state.image);
  }
  RecordProperty("states", static_cast<int>(states.size()));
  std::printf("%zu power-loss states of a purge checked\n", states.size());
}

}  // namespace
}  // namespace karv::purger
