/*
 * Checks the simulated carrier by queueing packets in a node's NET/P1.NET, calling carry() and
 * parsing what arrives in the receiving trees, then checks the trees themselves through the lists
 * MERIDOX writes from them. The counts that carry() and releaseHeld() return are compared with the
 * queue files, so a lost packet and a miscount both show.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixture/bbsfiles.h"
#include "tests/sim/sim_network.h"

namespace karv::testing {
namespace {

const std::string kMeridox = std::string(KARV_BIN_DIR) + "/meridox";
const std::string kCuldrave = std::string(KARV_BIN_DIR) + "/culdrave";

TEST(SimCarrier, MovesEachDestinationToItsQueueAndTheRestToTheSendersDeadFile) {
  SimNetwork net(kMeridox, kCuldrave, sixNodeNetwork(), sixNodeLinks());
  // One packet goes to three listed nodes. Node 30 is in the network but has no tree, so of the
  // four destinations 10, 22 and 11 count as delivered and 30 as dead.
  Packet directive = makePacket(packetHeader(8, 10, 1, 0, 0, 0, 1), "to three", {10, 30, 22});
  Packet mail = makePacket(packetHeader(2, 0, 1, 5, 11, 1, 1), "hello");
  net.write(1, "NET/P1.NET", packetBytes(std::vector<Packet>{directive, mail}));

  CarryCount count = net.carry();
  EXPECT_EQ(count.packets, 2u);
  EXPECT_EQ(count.delivered, 3u);
  EXPECT_EQ(count.dead, 1u);
  EXPECT_EQ(net.read(1, "NET/P1.NET"), "");

  for (uint16_t node : {10, 22}) {
    std::vector<Packet> got = parsePackets(net.read(node, "NET/MERIDOX.DAT"));
    ASSERT_EQ(got.size(), 1u) << node;
    EXPECT_EQ(got[0].header.to_node, node);
    EXPECT_EQ(got[0].header.list_len, 0);
    EXPECT_EQ(got[0].body, "to three");
  }
  std::vector<Packet> local = parsePackets(net.read(11, "NET/LOCAL.NET"));
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local[0].body, "hello");
  std::vector<Packet> dead = parsePackets(net.read(1, "NET/DEAD.NET"));
  ASSERT_EQ(dead.size(), 1u);
  EXPECT_EQ(dead[0].header.to_node, 30);
}

TEST(SimCarrier, DuplicatesAndHeldPacketsAreFaultsOnPurpose) {
  SimNetwork net(kMeridox, kCuldrave, sixNodeNetwork(), sixNodeLinks());
  std::vector<Packet> packets;
  for (uint16_t i = 0; i < 40; ++i) {
    packets.push_back(makePacket(packetHeader(8, 9, 1, 0, 21, 0, i), std::to_string(i)));
  }
  net.write(1, "NET/P1.NET", packetBytes(packets));
  CarryCount count = net.carry({.duplicate = 0.25, .delay = 0.25, .seed = 7});
  EXPECT_GT(count.held, 0u);
  // The packets not held arrive at least once, which makes 40 - held; a larger count proves that
  // duplicates were made.
  EXPECT_GT(count.delivered, 40u - count.held);  // some went twice
  CarryCount late = net.releaseHeld();
  EXPECT_EQ(late.delivered, count.held);
  EXPECT_EQ(net.heldPackets(), 0u);
  // A release makes no duplicates, so the queue has the first round's copies plus one for each
  // held packet.
  EXPECT_EQ(parsePackets(net.read(21, "NET/MERIDOX.DAT")).size(), count.delivered + late.delivered);
}

// Every tree of the simulated network is a BBS that MERIDOX starts in: the region layout is
// read, the own node is found, and the whole-network lists come back with every node and
// connection of the network.
TEST(SimNetworkTrees, EveryTreeLoadsTheSameNetwork) {
  SimNetwork net(kMeridox, kCuldrave, sixNodeNetwork(), sixNodeLinks());
  std::map<uint16_t, std::string> reference = net.nodeLines(1);
  ASSERT_EQ(reference.size(), 7u);
  EXPECT_NE(reference[1].find('&'), std::string::npos) << reference[1];
  EXPECT_NE(reference[20].find('%'), std::string::npos) << reference[20];
  EXPECT_NE(reference[21].find(":2"), std::string::npos) << reference[21];
  std::map<uint16_t, std::string> connections = net.connectionLines(1);
  // Node 20's link to 1 crosses regions and is stored in CONNECT.0, the other three in CONNECT.2;
  // the written list joins them.
  EXPECT_EQ(connections[20],
            "@20     "
            "    1=1.50    21=0.50    22=0.75    30=3.00");
  for (uint16_t node : net.treeNodes()) {
    EXPECT_EQ(net.nodeLines(node), reference) << node;
  }
}

}  // namespace
}  // namespace karv::testing
