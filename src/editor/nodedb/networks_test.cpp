/*
 * Checks the network prompt and the network table against the exact text they print. Keys are
 * queued in a World before the call and the console output is compared afterwards, so a change to
 * a column width or to the prompt wording must be made here too.
 */
#include "editor/nodedb/networks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::World;

TEST(SelectNetwork, WithOneNetworkReturnsZeroWithoutAPrompt) {
  World world(1);
  // A prompt would consume these keys, so finding them still pending afterwards shows that nothing
  // was read.
  world.console.addKeys("5\r");
  EXPECT_EQ(selectNetwork(world.state, 0), 0);
  EXPECT_EQ(world.console.output(), "");
  EXPECT_EQ(world.console.pendingKeys(), "5\r");
}

TEST(SelectNetwork, EnterOrABadEntryKeepsTheCurrentNetwork) {
  struct Case {
    std::string keys;
    uint16_t result;
  };
  // Valid indexes are 0 to 2, so 3 is the first one past the end.
  const Case cases[] = {{"\r", 1}, {"2\r", 2}, {"0\r", 0}, {"3\r", 1}, {"x\r", 1}};
  for (const Case& c : cases) {
    World world(3);
    world.console.addKeys(c.keys);
    EXPECT_EQ(selectNetwork(world.state, 1), c.result) << c.keys;
    EXPECT_EQ(world.console.output().substr(0, 32), "Select Network (0-2,<CR>=NET1): ") << c.keys;
  }
}

TEST(ShowNetworkTable, FullLinesForAccessedNetworksOnly) {
  World world(3, 4012);
  NetworkState& a = world.net(0);
  a.status =
      NetStatus::Accessed | NetStatus::Loaded | NetStatus::Modified | NetStatus::ConnectionsSorted;
  a.networkCoordinator = 1;
  a.groupCoordinator = 4001;
  a.areaCoordinator = 4001;
  a.ownRegion = 1;
  a.nodeCount = 40;
  NetworkState& b = world.net(2);
  b.status = NetStatus::Accessed | NetStatus::IsCoordinator;  // released by "C"
  b.nodeCount = 12;
  std::strcpy(b.control, "CASCADE ");
  // The expected row shows 15 of these 21 characters, one less than the table's 16-character
  // column, so the cut comes from the record and not from the print format.
  world.state.networks[2].setName("A-NAME-LONGER-THAN-16");
  world.state.networks[2].setType(3);
  showNetworkTable(world.state, 2);
  EXPECT_EQ(world.console.output(),
            "\n\f\r #   Network Name   Node#  Ty  Flag   NC     GC     AC    Reg  Nodes  Control$\n"
            " -- --------------  -----  --  ----  -----  -----  -----  ---  -----  --------\n"
            "  0 NET0             4012   0  LM-S      1   4001   4001    1     40  <NULL>\n"
            "  1 NET1             4012   0  ---- \t <<< Network Not Accessed >>>\n"
            "> 2 A-NAME-LONGER-T  4012   3  --N-      0      0      0    0     12  CASCADE \n");
}

}  // namespace
}  // namespace karv::editor
