// CULDRAVE stopped half-way through a long purge, by SIGTERM (SIGINT, SIGHUP) or kill -9 at
// seeded moments, and run again: no packet is lost; after SIGTERM none comes twice; after
// kill -9 only packets after the last progress mark come twice.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "common/queuemark.h"
#include "platform/disk.h"
#include "tests/fixture/editor_live.h"
#include "tests/fixture/world.h"

namespace karv::testing {
namespace {

constexpr int kPackets = 20000;

// Every fifth packet is ten days old and answered by a notice that quotes its text; the others
// are young and go back to the queue (-7D). Either way "Text P<n>;" shows in P1.NET.
std::vector<Packet> pending() {
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  std::vector<Packet> packets;
  for (int i = 0; i < kPackets; ++i) {
    uint32_t date = i % 5 == 0 ? World::kNow : now;
    std::string tag = "P" + std::to_string(i);
    packets.push_back(makePacket(packetHeader(2, 0, 5, 12, 77, 3, date),
                                 messageBody("Subject " + tag, "Joe @5", "date", "Text " + tag + ";\r\n")));
  }
  return packets;
}

// How often each packet's text is in the outbound pending file, by packet number.
std::vector<int> copies(const World& tree) {
  std::vector<int> seen(kPackets, 0);
  bool complete = false;
  for (const Packet& p : parsePackets(tree.netFile("P1.NET"), &complete)) {
    size_t at = p.body.find("Text P");
    if (at == std::string::npos) continue;
    int n = std::stoi(p.body.substr(at + 6));
    if (n >= 0 && n < kPackets) ++seen[n];
  }
  EXPECT_TRUE(complete);
  return seen;
}

class CuldraveStop : public ::testing::Test {
 protected:
  // Starts a purge and sends sig once its progress line shows packet `at`. Returns the exit
  // status, or -1 when a signal ended it. The test reads the output only while it waits, so
  // the purge stops on a full pipe soon after `at`; `at` lies early enough that the progress
  // lines still to come fill the pipe before the purge could end on its own.
  int stopAt(int at, int sig) {
    LiveProgram::Options options;
    options.directory = tree.path();
    options.environment = tree.environment();
    LiveProgram purge(tree.program(), {"-7D"}, options);
    EXPECT_TRUE(purge.started());
    const std::string shown = "\r" + std::to_string(at) + " ";
    // The whole output is searched each time: what output() drains is not yet searched.
    (void)purge.waitFor(shown, 0, 30000);
    purge.signal(sig);
    int status = purge.wait(60000);
    output = purge.output();
    return status;
  }

  World tree{World::culdrave};
  std::string output;
};

// SIGTERM, Ctrl-C and a hang-up alike.
TEST_F(CuldraveStop, AStopSignalFinishesThePacketInHandAndTheNextRunSendsNothingTwice) {
  std::mt19937 seeded(20);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    std::filesystem::remove(tree.dir / "NET/P1.NET");
    tree.writePending(pending());
    int at = std::uniform_int_distribution<int>(100, kPackets / 4)(seeded);
    EXPECT_EQ(stopAt(at, sig), 10) << "signal " << sig << " at " << at;
    EXPECT_NE(output.find("\nInterrupted: the rest of NET\\DEAD.WRK is purged at the next run.\n"
                          "Packets read: "),
              std::string::npos)
        << at;
    EXPECT_TRUE(tree.hasNetFile("DEAD.WRK"));
    EXPECT_TRUE(tree.hasNetFile("DEAD.MRK"));

    RunOutput again = tree.run({"-7D"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.output.find("\nResuming NET\\DEAD.WRK after packet "), std::string::npos);
    std::vector<int> seen = copies(tree);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kPackets) << "stopped at " << at;
    EXPECT_FALSE(tree.hasNetFile("DEAD.WRK"));
    EXPECT_FALSE(tree.hasNetFile("DEAD.MRK"));
  }
}

TEST_F(CuldraveStop, AfterKillNineOnlyThePacketsAfterTheLastMarkComeTwice) {
  std::mt19937 seeded(9);
  uint64_t furthest = 0;
  for (int trial = 0; trial < 3; ++trial) {
    std::filesystem::remove(tree.dir / "NET/P1.NET");
    tree.writePending(pending());
    int at = std::uniform_int_distribution<int>(kPackets / 4, kPackets / 2)(seeded);
    EXPECT_EQ(stopAt(at, SIGKILL), -1) << at;
    // How far the mark says the work file is done with.
    const std::string work = tree.path() + "/NET/DEAD.WRK";
    ProgressMark mark(tree.path() + "/NET/DEAD.NET");
    std::optional<WorkMark> left = mark.read(platform::fileIdentity(work));
    uint64_t marked = left ? left->packets : 0;
    furthest = std::max(furthest, marked);

    ASSERT_EQ(tree.run({"-7D"}).exitCode, 0);
    std::vector<int> seen = copies(tree);
    for (int i = 0; i < kPackets; ++i) {
      if (static_cast<uint64_t>(i) < marked) {
        ASSERT_EQ(seen[i], 1) << "packet " << i << " before the mark at " << marked;
      } else {
        ASSERT_GE(seen[i], 1) << "packet " << i << " lost; mark at " << marked;
        ASSERT_LE(seen[i], 2) << "packet " << i;
      }
    }
    EXPECT_FALSE(tree.hasNetFile("DEAD.WRK"));
    EXPECT_FALSE(tree.hasNetFile("DEAD.MRK"));
  }
  EXPECT_GT(furthest, 0u) << "no trial was resumed at a mark";
}

}  // namespace
}  // namespace karv::testing
