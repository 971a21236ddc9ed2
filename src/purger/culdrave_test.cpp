// CULDRAVE run in the test's own process, so that the disk seam can fail the calls it makes.
#include "purger/culdrave.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/timeservice.h"
#include "platform/disk.h"
#include "platform/stoprequest.h"
#include "purger/console.h"
#include "tests/fixture/world.h"

namespace karv::purger {
namespace {

using karv::testing::makePacket;
using karv::testing::messageBody;
using karv::testing::Packet;
using karv::testing::packetBytes;
using karv::testing::packetHeader;
using karv::testing::parsePackets;
using karv::testing::World;
using platform::DiskOp;

constexpr uint32_t kOld = World::kNow - 10 * 86400;

Packet mail(const std::string& title) {
  return makePacket(packetHeader(2, 0, 5, 12, 77, 3, kOld),
                    messageBody(title, "Joe @5", "Sun Feb 25 10:00:00 2024 UTC", "Text\r\n"));
}

bool has(const Packet& packet, const std::string& text) {
  return packet.body.find(text) != std::string::npos;
}

// A CULDRAVE tree entered as the current directory for the life of the test.
class CuldraveInProcess : public ::testing::Test {
 protected:
  CuldraveInProcess() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(tree.path());
  }
  ~CuldraveInProcess() override { std::filesystem::current_path(previous_); }

  int run(const std::vector<std::string>& arguments) {
    console.clear();
    return runCuldrave(arguments, console);
  }
  std::vector<Packet> outbound(bool* complete = nullptr) {
    return parsePackets(tree.netFile("P1.NET"), complete);
  }

  World tree{World::culdrave};
  StringConsole console;

 private:
  std::filesystem::path previous_;
};

// The network software appends to P1.NET while the purge runs, and a later write fails: the
// roll-back takes off CULDRAVE's packets that end the file and leaves the other program's
// packet and everything before it; DEAD.NET stays for the next run.
TEST_F(CuldraveInProcess, RollBackAfterAWriteFailureNeverCutsAnotherProgramsPacket) {
  // Six young packets of 100 KiB go back to the queue unchanged, two to a batch of the
  // appender: three writes.
  std::vector<Packet> dead;
  for (int i = 0; i < 6; ++i) {
    dead.push_back(makePacket(packetHeader(2, 0, 5, 12, 77, 3, time_now() - 3600),
                              std::to_string(i) + std::string(100 * 1024, 'm')));
  }
  tree.writePending(dead);
  const std::string deadBytes = tree.netFile("DEAD.NET");
  const Packet foreign = makePacket(packetHeader(2, 0, 77, 1, 5, 1, kOld), "from the network");
  // The foreign packet goes in just before CULDRAVE locks the file for its second batch (the
  // first lock is the look for a torn batch at open); the third batch's write fails.
  int locks = 0;
  int writes = 0;
  platform::ScopedDiskFaults faults([&](DiskOp op, const std::string& path) {
    if (!path.ends_with("P1.NET")) return 0;
    if (op == DiskOp::Lock && ++locks == 3) {
      std::ofstream f(tree.path() + "/NET/P1.NET", std::ios::binary | std::ios::app);
      f << packetBytes(foreign);
    }
    return op == DiskOp::Write && ++writes == 3 ? ENOSPC : 0;
  });
  EXPECT_EQ(run({"-7D"}), 8);
  EXPECT_NE(console.text().find("\nUnable to write output file NET\\P1.NET (No space left on "
                                "device).\n\n"),
            std::string::npos)
      << console.text();
  EXPECT_EQ(tree.netFile("DEAD.NET"), deadBytes);
  bool complete = false;
  std::vector<Packet> out = outbound(&complete);
  EXPECT_TRUE(complete);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(packetBytes(out[2]), packetBytes(foreign));

  platform::setDiskFaultHook({});
  EXPECT_EQ(run({"-7D"}), 0);
  out = outbound(&complete);
  EXPECT_TRUE(complete);
  ASSERT_EQ(out.size(), 9u);  // the two before the foreign packet come again: never lost
  EXPECT_EQ(packetBytes(out[2]), packetBytes(foreign));
  EXPECT_FALSE(tree.hasNetFile("DEAD.NET"));
}

// A purged file that cannot be deleted is reported with the system's reason; the run goes on
// with the next file and ends normally.
TEST_F(CuldraveInProcess, AFailedDeleteOfAPurgedFileIsReportedAndTheRunGoesOn) {
  tree.writePending({mail("first")}, "A.NET");
  tree.writePending({mail("second")}, "B.NET");
  platform::ScopedDiskFaults faults([](DiskOp op, const std::string& path) {
    return op == DiskOp::Remove && path.ends_with("A.WRK") ? EACCES : 0;
  });
  EXPECT_EQ(run({"A", "B"}), 0);
  EXPECT_NE(console.text().find("\nUnable to delete pending file NET\\A.WRK (Permission denied).\n"),
            std::string::npos)
      << console.text();
  EXPECT_TRUE(tree.hasNetFile("A.WRK"));
  EXPECT_FALSE(tree.hasNetFile("A.NET"));
  EXPECT_FALSE(tree.hasNetFile("B.NET"));
  EXPECT_FALSE(tree.hasNetFile("B.WRK"));
  EXPECT_EQ(outbound().size(), 2u);
}

// A pending file that is there but cannot be taken is mail not purged: the run still purges
// the others, and ends with code 11, not 0.
TEST_F(CuldraveInProcess, APendingFileThatCannotBeTakenEndsWithCode11) {
  tree.writePending({mail("first")}, "A.NET");
  tree.writePending({mail("second")}, "B.NET");
  const std::string a = tree.netFile("A.NET");
  platform::ScopedDiskFaults faults([](DiskOp op, const std::string& path) {
    return op == DiskOp::Rename && path.ends_with("A.WRK") ? EACCES : 0;
  });
  EXPECT_EQ(run({"A", "B"}), 11);
  EXPECT_NE(console.text().find("\nUnable to rename pending file NET\\A.NET to NET\\A.WRK "
                                "(Permission denied); it is left in place.\n"),
            std::string::npos)
      << console.text();
  EXPECT_EQ(tree.netFile("A.NET"), a);
  EXPECT_FALSE(tree.hasNetFile("B.NET"));
  ASSERT_EQ(outbound().size(), 1u);
  EXPECT_TRUE(has(outbound()[0], "second"));
  // The closing line counts only what was purged.
  EXPECT_NE(console.text().find("\nPackets read: 1, requeued: 0, answered with notices: 1, "),
            std::string::npos);
}

// Asks for a stop (as SIGTERM would) when the progress line of a chosen packet is shown, that
// is while that packet is in hand.
class StopAtPacket : public StringConsole {
 public:
  explicit StopAtPacket(std::string progress) : progress_(std::move(progress)) {}
  void write(std::string_view text) override {
    StringConsole::write(text);
    if (text.starts_with(progress_)) platform::setStopRequested(SIGTERM);
  }

 private:
  std::string progress_;
};

// A stop asked for while a packet is worked: that packet is finished, the rest stays in the
// work file with its mark, and the next run goes on after it.
TEST_F(CuldraveInProcess, AStopRequestEndsAfterThePacketInHandWithCode10) {
  std::vector<Packet> dead;
  for (int i = 0; i < 5; ++i) dead.push_back(mail("mail " + std::to_string(i)));
  tree.writePending(dead);
  StopAtPacket stopping("\r  2 ");
  EXPECT_EQ(runCuldrave({}, stopping), 10);
  platform::setStopRequested(0);
  EXPECT_NE(stopping.text().find("\nInterrupted: the rest of NET\\DEAD.WRK is purged at the next "
                                 "run.\nPackets read: 2, "),
            std::string::npos)
      << stopping.text();
  EXPECT_EQ(outbound().size(), 2u);
  EXPECT_TRUE(tree.hasNetFile("DEAD.WRK"));
  EXPECT_FALSE(tree.hasNetFile("DEAD.NET"));

  EXPECT_EQ(run({}), 0);
  EXPECT_NE(console.text().find("\nResuming NET\\DEAD.WRK after packet 2, where an earlier run "
                                "stopped.\n"),
            std::string::npos)
      << console.text();
  std::vector<Packet> out = outbound();
  ASSERT_EQ(out.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(has(out[i], "mail " + std::to_string(i))) << i;
  EXPECT_FALSE(tree.hasNetFile("DEAD.WRK"));
  EXPECT_FALSE(tree.hasNetFile("DEAD.MRK"));
}

// While one CULDRAVE works on a network, a second one for the same network touches nothing
// and ends with code 9.
TEST_F(CuldraveInProcess, ASecondCuldraveOnTheSameNetworkEndsWithCode9) {
  tree.writePending({mail("first")});
  const std::string dead = tree.netFile("DEAD.NET");
  platform::FileLock first;
  ASSERT_TRUE(first.acquire("NET\\CULDRAVE.LCK", false));
  EXPECT_EQ(run({}), 9);
  EXPECT_NE(console.text().find("Another CULDRAVE is purging this network.\n\n"), std::string::npos);
  EXPECT_EQ(tree.netFile("DEAD.NET"), dead);
  EXPECT_FALSE(tree.hasNetFile("P1.NET"));
  first.release();
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(outbound().size(), 1u);
}

// A work file left by a stopped run is purged first; then the pending file is taken.
TEST_F(CuldraveInProcess, AWorkFileLeftByAStoppedRunIsFinishedFirst) {
  karv::testing::writePackets(tree.dir, "NET/DEAD.WRK", {mail("left by the stopped run")});
  tree.writePending({mail("arrived since")});
  EXPECT_EQ(run({}), 0);
  std::vector<Packet> out = outbound();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(has(out[0], "left by the stopped run"));
  EXPECT_TRUE(has(out[1], "arrived since"));
  EXPECT_FALSE(tree.hasNetFile("DEAD.WRK"));
  EXPECT_FALSE(tree.hasNetFile("DEAD.NET"));
}

// The network software goes on writing while DEAD.NET is purged: a packet it finishes into
// the file it had open (now the work file) is purged with it; one it writes to DEAD.NET anew
// lands in a new file, which stays whole for the next run.
TEST_F(CuldraveInProcess, PacketsWrittenDuringThePurgeAreWorkedOrLeftForTheNextRun) {
  tree.writePending({mail("one"), mail("two")});
  int writes = 0;
  // A writer that had DEAD.NET open before CULDRAVE took it finishes its packet into the
  // taken file just before CULDRAVE locks it at its end, and a new DEAD.NET is begun.
  platform::ScopedDiskFaults faults([&](DiskOp op, const std::string& path) {
    if (op == DiskOp::Lock && path.ends_with("DEAD.WRK") && ++writes == 1) {
      std::ofstream late(tree.path() + "/NET/DEAD.WRK", std::ios::binary | std::ios::app);
      late << packetBytes(mail("finished into the taken file"));
      std::ofstream next(tree.path() + "/NET/DEAD.NET", std::ios::binary | std::ios::app);
      next << packetBytes(mail("for the next run"));
    }
    return 0;
  });
  EXPECT_EQ(run({}), 0);
  std::vector<Packet> out = outbound();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(has(out[2], "finished into the taken file"));
  EXPECT_EQ(tree.netFile("DEAD.NET"), packetBytes(mail("for the next run")));
  EXPECT_FALSE(tree.hasNetFile("DEAD.WRK"));
}

// The outbound pending file is never purged into itself, however it is named: through a link
// as DEAD.NET, or as SUB\..\P1.
TEST_F(CuldraveInProcess, ThePendingFileThatIsTheOutboundFileIsSkipped) {
  karv::testing::writePackets(tree.dir, "NET/P1.NET", {mail("queued")});
  const std::string queued = tree.netFile("P1.NET");
  std::filesystem::create_symlink("P1.NET", tree.path() + "/NET/DEAD.NET");
  std::filesystem::create_directory(tree.path() + "/NET/SUB");
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(run({"SUB\\..\\P1", "sub\\..\\p1"}), 0);
  EXPECT_EQ(tree.netFile("P1.NET"), queued);
  EXPECT_TRUE(std::filesystem::is_symlink(tree.path() + "/NET/DEAD.NET"));
  EXPECT_FALSE(tree.hasNetFile("DEAD.WRK"));
}

}  // namespace
}  // namespace karv::purger
