// CULDRAVE's progress line over a long run: the packet counter goes past 65,535 without
// wrapping, through a pipe the line keeps its fields and widens as they need, and on a
// terminal (a pseudo-terminal of a given width) each line fits the width, also after the
// window is resized.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/fixture/editor_live.h"
#include "tests/fixture/world.h"

namespace karv::testing {
namespace {

constexpr int kPackets = 99999;
const std::vector<uint16_t> kListed = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109};

// 99,998 void packets and, last, one of type 65535 with a destination list of ten nodes: all
// are read, shown and dropped.
void writeLongRun(World& tree, int packets = kPackets) {
  std::vector<uint16_t> nodes = {5, World::kCuldraveNode};
  nodes.insert(nodes.end(), kListed.begin(), kListed.end());
  tree.setNodes(nodes);
  Packet empty = makePacket(packetHeader(65535, 0, 5, 12, 77, 3, World::kNow), "");
  std::string bytes;
  const std::string one = packetBytes(empty);
  bytes.reserve(one.size() * packets + 64);
  for (int i = 1; i < packets; ++i) bytes += one;
  Packet listed = makePacket(packetHeader(65535, 0, 5, 12, 0, 3, World::kNow), "", kListed);
  bytes += packetBytes(listed);
  tree.writeNetFile("DEAD.NET", bytes);
}

// The text of packet n's progress line as the terminal shows it (between its carriage
// returns, without the clear-to-end-of-line before it).
std::string shownLine(const std::string& out, int n) {
  const std::string start = "\r\x1b[K" + std::to_string(n) + " ";
  size_t at = out.rfind(start);
  if (at == std::string::npos) return "(not shown)";
  at += 4;
  return out.substr(at, out.find('\r', at) - at);
}

TEST(CuldraveProgress, ThroughAPipeTheCounterPassesAllSixteenBitsAndTheLineWidens) {
  World tree(World::culdrave);
  writeLongRun(tree);
  RunOutput run = tree.run({});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("\r65535 65535-00000 000   12@5        3@77" + std::string(44, ' ') +
                            "\r\r65536 65535-00000 000   12@5        3@77"),
            std::string::npos);
  const std::string last = "\r99999 65535-00000 000   12@5        3"
                           "@100 @101 @102 @103 @104 @105 @106 @107 ...    \r";
  EXPECT_NE(run.output.find(last + "\n" + "Packets read: 99999, requeued: 0, answered with "
                            "notices: 0, discarded: 99999, kept as incomplete: 0, time: "),
            std::string::npos)
      << run.output.substr(run.output.size() - 300);
}

TEST(CuldraveProgress, OnATerminalEveryLineFitsItsWidthAlsoAfterAResize) {
  World tree(World::culdrave);
  writeLongRun(tree);
  LiveProgram::Options options;
  options.directory = tree.path();
  options.environment = tree.environment();
  options.terminal = true;
  options.columns = 80;
  {
    LiveProgram purge(tree.program(), {}, options);
    ASSERT_TRUE(purge.started());
    ASSERT_EQ(purge.wait(120000), 0);
    const std::string out = purge.output();
    // The last line keeps the counter, the type, the sender, the user and the first
    // destinations; it loses the method and the blanks.
    EXPECT_EQ(shownLine(out, kPackets),
              "99999 65535-00000   12@5        3@100 @101 @102 @103 @104 @105 @106 @107 ...");
    for (int n : {1, 999, 1000, 65536, kPackets - 1}) {
      EXPECT_LE(shownLine(out, n).size(), 79u) << n;
    }
  }

  // A narrower window from some packet on: the lines after it fit the new width.
  writeLongRun(tree, 40000);
  LiveProgram purge(tree.program(), {}, options);
  ASSERT_TRUE(purge.started());
  const std::string shown = "\r\x1b[K1000 ";
  (void)purge.waitFor(shown, 0, 30000);
  purge.resize(40);
  ASSERT_EQ(purge.wait(120000), 0);
  const std::string out = purge.output();
  EXPECT_EQ(shownLine(out, 39999), "39999 65535-00000   12@5        3@77");
  EXPECT_EQ(shownLine(out, 40000), "40000 65535-00000   12@5        3@100");
}

}  // namespace
}  // namespace karv::testing
