// Rounds of the simulated network through the built programs: a change made on the network
// coordinator reaches every node; a region coordinator updates its own region; a plain node's
// requests are stored, not applied; a forged update is refused; undeliverable mail comes back
// to its sender as a notice.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixture/bbsfiles.h"
#include "tests/sim/sim_network.h"

namespace karv::testing {
namespace {

const std::string kMeridox = std::string(KARV_BIN_DIR) + "/meridox";
const std::string kCuldrave = std::string(KARV_BIN_DIR) + "/culdrave";

// Every tree runs "meridox -N" (the ones named in withU run -U) and ends with code 0.
void runEveryNode(const SimNetwork& net, const std::vector<uint16_t>& withU = {}) {
  for (uint16_t node : net.treeNodes()) {
    bool u = std::find(withU.begin(), withU.end(), node) != withU.end();
    RunOutput out = net.meridox(node, {u ? "-U" : "-N"});
    EXPECT_EQ(out.exitCode, 0) << "node " << node << "\n" << out.output;
  }
}

// The coordinator's node editor session (node 12 is new and node 30 is deleted; neither runs a
// BBS here, so what is sent to them goes into DEAD.NET): a rename, a flag, a new node with a phone
// and a connection, a withdrawn connection, a deletion and a move to another region; then "U", "S".
const char* kCoordinatorEdits =
    "E"
    "E11\r"
    "NNorth Point Renamed\r\r"
    "!"     // rename node 11, flip V.32
    "G2\r"  // move node 11 into region 2
    "E12\rY"
    "NNew Node\r\r"
    "P206-555-0012\r"
    "C10\r1.00\r1.25\r"  // connect the new node with 10, both ways
    "E21\r"
    "R22\rY"  // withdraw 21 <-> 22
    "E30\r"
    "DY"  // delete node 30
    "Q"
    "U"
    "S"
    "QY";

TEST(SimConvergence, ACoordinatorsEditsReachEveryNode) {
  SimNetwork net(kMeridox, kCuldrave, sixNodeNetwork(), sixNodeLinks());
  RunOutput edit = net.meridox(1, {}, kCoordinatorEdits);
  ASSERT_EQ(edit.exitCode, 0) << edit.output;
  std::map<uint16_t, std::string> nodes = net.nodeLines(1);
  std::map<uint16_t, std::string> connections = net.connectionLines(1);
  ASSERT_NE(nodes[11].find("North Point Renamed"), std::string::npos) << nodes[11];
  ASSERT_NE(nodes[11].find(":2"), std::string::npos) << nodes[11];
  ASSERT_EQ(nodes.count(12), 1u);
  EXPECT_EQ(nodes.count(30), 0u);  // region files keep no deleted node

  CarryCount carried = net.carry();
  EXPECT_GT(carried.delivered, 0u);
  for (const Packet& dead : parsePackets(net.read(1, "NET/DEAD.NET"))) {
    EXPECT_TRUE(dead.header.to_node == 12 || dead.header.to_node == 30) << dead.header.to_node;
  }
  EXPECT_GT(carried.dead, 0u);
  runEveryNode(net, {21});

  for (uint16_t node : net.treeNodes()) {
    EXPECT_EQ(net.nodeLines(node), nodes) << "node list of node " << node;
    EXPECT_EQ(net.connectionLines(node), connections) << "connections of node " << node;
    if (node != 1) {  // the receivers routed again after applying the update
      EXPECT_TRUE(net.exists(node, "NET/BBSDATA.IND")) << "routing files of node " << node;
    }
    EXPECT_FALSE(net.exists(node, "NET/MERIDOX.DAT")) << "queue left at node " << node;
  }
  // Feedback reached the sysops of the changed nodes as mail for user 1.
  std::vector<Packet> mail = parsePackets(net.read(11, "NET/LOCAL.NET"));
  ASSERT_FALSE(mail.empty());
  EXPECT_EQ(mail.back().header.main_type, 2);
  EXPECT_EQ(mail.back().header.to_user, 1);
}

TEST(SimConvergence, DuplicatedUpdatesChangeNothingTheSecondTime) {
  SimNetwork net(kMeridox, kCuldrave, sixNodeNetwork(), sixNodeLinks());
  ASSERT_EQ(net.meridox(1, {}, kCoordinatorEdits).exitCode, 0);
  std::map<uint16_t, std::string> nodes = net.nodeLines(1);
  std::map<uint16_t, std::string> connections = net.connectionLines(1);
  net.carry({.duplicate = 1.0, .delay = 0, .seed = 3});
  runEveryNode(net);
  for (uint16_t node : net.treeNodes()) {
    EXPECT_EQ(net.nodeLines(node), nodes) << "node list of node " << node;
    EXPECT_EQ(net.connectionLines(node), connections) << "connections of node " << node;
  }
}

TEST(SimConvergence, ARegionCoordinatorUpdatesOnlyItsOwnRegion) {
  SimNetwork net(kMeridox, kCuldrave, sixNodeNetwork(), sixNodeLinks());
  // Node 20 coordinates region 2: it renames 21 (its region) and 11 (region 1, not its own).
  ASSERT_EQ(net.meridox(20, {}, "EE21\rNSouth Renamed\r\rE11\rNNot Yours\r\rQUSQY").exitCode, 0);
  net.carry();
  runEveryNode(net);
  for (uint16_t node : net.treeNodes()) {
    if (node == 20) continue;
    std::map<uint16_t, std::string> lines = net.nodeLines(node);
    EXPECT_NE(lines[21].find("South Renamed"), std::string::npos) << node << ": " << lines[21];
    EXPECT_EQ(lines[11].find("Not Yours"), std::string::npos) << node << ": " << lines[11];
  }
}

TEST(SimConvergence, APlainNodesRequestsAreStoredNotApplied) {
  SimNetwork net(kMeridox, kCuldrave, sixNodeNetwork(), sixNodeLinks());
  ASSERT_EQ(net.meridox(11, {}, "EE11\rNPlease Rename Me\r\rQTSQY").exitCode, 0);
  net.carry();
  runEveryNode(net);
  // The request climbs to the region coordinator (node 10), which stores it.
  EXPECT_NE(net.read(10, "NET/BBSLIST.REQ").find("Please Rename Me"), std::string::npos);
  for (uint16_t node : net.treeNodes()) {
    if (node == 11) continue;
    EXPECT_EQ(net.nodeLines(node)[11].find("Please Rename Me"), std::string::npos) << node;
  }
}

TEST(SimConvergence, AForgedUpdateFromAPlainNodeIsRefusedEverywhere) {
  SimNetwork net(kMeridox, kCuldrave, sixNodeNetwork(), sixNodeLinks());
  std::map<uint16_t, std::string> before = net.nodeLines(1);
  std::string forged = "@21     *206-555-0021 #14400  :2 \"Forged Name\"\r\n";
  for (uint16_t node : net.treeNodes()) {
    if (node == 11) continue;
    Packet update = makePacket(packetHeader(8, 0, 11, 0, node, 0, 1700000000), forged);
    net.write(node, "NET/MERIDOX.DAT", packetBytes(update));
  }
  runEveryNode(net);
  for (uint16_t node : net.treeNodes()) {
    EXPECT_EQ(net.nodeLines(node), before) << node;
    if (node != 11) {
      EXPECT_NE(net.read(node, "TEXT/MERIDOX.LOG").find("11"), std::string::npos) << node;
    }
  }
}

TEST(SimConvergence, UndeliverableMailComesBackToItsSenderAsANotice) {
  SimNetwork net(kMeridox, kCuldrave, sixNodeNetwork(), sixNodeLinks());
  // Node 21 writes its routing files (CULDRAVE's node index), then mails a node that is in no
  // list; the carrier cannot deliver it and leaves it in node 21's DEAD.NET.
  ASSERT_EQ(net.meridox(21, {}, "!QY").exitCode, 0);
  std::string body =
      messageBody("Lost letter", "Sim Sysop", "Mon Jan 01 00:00:00 2024", "Is anybody there?\r\n");
  net.write(21, "NET/P1.NET", packetBytes(makePacket(packetHeader(2, 0, 21, 7, 999, 1, 1), body)));
  CarryCount first = net.carry();
  EXPECT_EQ(first.dead, 1u);
  RunOutput purge = net.culdrave(21);
  EXPECT_EQ(purge.exitCode, 0) << purge.output;
  EXPECT_FALSE(net.exists(21, "NET/DEAD.NET"));
  net.carry();
  std::vector<Packet> local = parsePackets(net.read(21, "NET/LOCAL.NET"));
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local[0].header.to_user, 7);
  EXPECT_NE(local[0].body.find("Is anybody there?"), std::string::npos);
}

}  // namespace
}  // namespace karv::testing

namespace karv::testing {
namespace {

// Two updates of one node: the later one carried first, the earlier one a round later. The
// updates are applied as they come, so the node ends as the earlier update describes.
TEST(SimConvergence, UpdatesOfOneNodeApplyInTheOrderTheyArrive) {
  SimNetwork net(kMeridox, kCuldrave, sixNodeNetwork(), sixNodeLinks());
  ASSERT_EQ(net.meridox(1, {}, "EE11\rNFirst Name\r\rQUSQY").exitCode, 0);
  net.carry({.duplicate = 0, .delay = 1.0, .seed = 5});  // every packet held back
  ASSERT_EQ(net.meridox(1, {}, "EE11\rNSecond Name\r\rQUSQY").exitCode, 0);
  net.carry();
  runEveryNode(net);
  EXPECT_NE(net.nodeLines(21)[11].find("Second Name"), std::string::npos);
  net.releaseHeld();
  runEveryNode(net);
  for (uint16_t node : net.treeNodes()) {
    if (node == 1) continue;
    EXPECT_NE(net.nodeLines(node)[11].find("First Name"), std::string::npos) << node;
  }
}

// A carrier that holds packets back and duplicates others: once every held packet has
// arrived, in order, every node has the coordinator's lists.
TEST(SimConvergence, DelayedAndDuplicatedPacketsStillConverge) {
  SimNetwork net(kMeridox, kCuldrave, sixNodeNetwork(), sixNodeLinks());
  ASSERT_EQ(net.meridox(1, {}, kCoordinatorEdits).exitCode, 0);
  std::map<uint16_t, std::string> nodes = net.nodeLines(1);
  std::map<uint16_t, std::string> connections = net.connectionLines(1);
  net.carry({.duplicate = 0.3, .delay = 0.4, .seed = 6});
  runEveryNode(net);
  net.releaseHeld();
  runEveryNode(net);
  for (uint16_t node : net.treeNodes()) {
    EXPECT_EQ(net.nodeLines(node), nodes) << "node list of node " << node;
    EXPECT_EQ(net.connectionLines(node), connections) << "connections of node " << node;
  }
}

// A receiving node whose disk is full (a file-size limit smaller than the update) keeps the
// update waiting in its queue; once there is room the next run converges.
class SimFullDisk : public ::testing::TestWithParam<int64_t> {};

TEST_P(SimFullDisk, AReceiverKeepsTheUpdatesWaiting) {
  SimNetwork net(kMeridox, kCuldrave, sixNodeNetwork(), sixNodeLinks());
  ASSERT_EQ(net.meridox(1, {}, kCoordinatorEdits).exitCode, 0);
  std::map<uint16_t, std::string> nodes = net.nodeLines(1);
  std::string region1 = net.read(21, "NET/BBSLIST.1");
  std::string region2 = net.read(21, "NET/BBSLIST.2");
  net.carry();
  RunOutput out = net.meridox(21, {"-N"}, {}, GetParam());
  // Nothing half-done: the old lists stand and the update waits in the queue. (Reading the
  // lists through MERIDOX would start the directive pass, so the files are read as bytes.)
  EXPECT_EQ(net.read(21, "NET/BBSLIST.1"), region1) << out.output;
  EXPECT_EQ(net.read(21, "NET/BBSLIST.2"), region2) << out.output;
  EXPECT_TRUE(net.exists(21, "NET/MERIDOX.DAT") || net.exists(21, "NET/MERIDOX.WRK")) << out.output;
  out = net.meridox(21, {"-N"});
  EXPECT_EQ(out.exitCode, 0) << out.output;
  EXPECT_EQ(net.nodeLines(21), nodes) << out.output;
}
// 64 bytes: the stores fail; 17 bytes: even the void mark of the first directive is cut short.
INSTANTIATE_TEST_SUITE_P(Limits, SimFullDisk, ::testing::Values(17, 64));

}  // namespace
}  // namespace karv::testing

namespace karv::testing {
namespace {

// A run that stored the updates of its queue and stopped before applying them (a kill, a power
// cut) leaves BBSLIST.UPD and CONNECT.UPD, the pending mark and an empty queue: the next -N
// applies them.
TEST(SimConvergence, UpdatesAStoppedRunStoredAreAppliedAtTheNextStart) {
  SimNetwork net(kMeridox, kCuldrave, sixNodeNetwork(), sixNodeLinks());
  ASSERT_EQ(net.meridox(1, {}, kCoordinatorEdits).exitCode, 0);
  std::map<uint16_t, std::string> nodes = net.nodeLines(1);
  std::map<uint16_t, std::string> connections = net.connectionLines(1);
  net.carry();
  // What the stopped run did: the update directives stored, the queue consumed.
  std::string nodeUpdates, connectionUpdates;
  for (const Packet& p : parsePackets(net.read(21, "NET/MERIDOX.DAT"))) {
    if (p.header.main_type != 8) continue;
    if (p.header.minor_type == 0) nodeUpdates += p.body;
    if (p.header.minor_type == 2) connectionUpdates += p.body;
  }
  ASSERT_FALSE(nodeUpdates.empty());
  net.write(21, "NET/BBSLIST.UPD", nodeUpdates);
  net.write(21, "NET/CONNECT.UPD", connectionUpdates);
  net.write(21, "NET/MERIDOX.PND", "");
  std::filesystem::remove(net.path(21, "NET/MERIDOX.DAT"));

  RunOutput out = net.meridox(21, {"-N"});
  EXPECT_EQ(out.exitCode, 0) << out.output;
  EXPECT_NE(out.output.find("Updating SIMNET Listing."), std::string::npos) << out.output;
  EXPECT_FALSE(net.exists(21, "NET/BBSLIST.UPD"));
  EXPECT_FALSE(net.exists(21, "NET/CONNECT.UPD"));
  EXPECT_FALSE(net.exists(21, "NET/MERIDOX.PND"));
  EXPECT_EQ(net.nodeLines(21), nodes);
  EXPECT_EQ(net.connectionLines(21), connections);
}

}  // namespace
}  // namespace karv::testing

namespace karv::testing {
namespace {

// A run killed inside a long append to BBSLIST.UPD leaves part of it and the store journal:
// the next start cuts the torn end off before anything is applied, so no half line becomes a
// node's name or a connection. Bytes another program appended after ours would be kept.
TEST(SimConvergence, AStoreTornByAStopIsCutBackAtTheNextStart) {
  SimNetwork net(kMeridox, kCuldrave, sixNodeNetwork(), sixNodeLinks());
  std::string whole = "@22 *202-555-0022 #14400 :2 \"Stored Whole\"\r\n";
  std::string append = "@21 *202-555-0021 #14400 :2 \"Torn Name\"\r\n";
  std::string torn = append.substr(0, 35);
  net.write(21, "NET/BBSLIST.UPD", whole + torn);
  net.write(21, "NET/MERIDOX.JNL",
            storeJournal("BBSLIST.UPD", net.path(21, "NET/BBSLIST.UPD"), whole.size(), append));
  net.write(21, "NET/MERIDOX.PND", "");
  RunOutput out = net.meridox(21, {"-N"});
  EXPECT_EQ(out.exitCode, 0) << out.output;
  EXPECT_NE(out.output.find("Removed the unfinished end of NET\\BBSLIST.UPD"), std::string::npos)
      << out.output;
  std::map<uint16_t, std::string> lines = net.nodeLines(21);
  EXPECT_NE(lines[22].find("Stored Whole"), std::string::npos) << lines[22];
  EXPECT_NE(lines[21].find("South Point"), std::string::npos) << lines[21];
  EXPECT_FALSE(net.exists(21, "NET/MERIDOX.JNL"));
}

TEST(SimConvergence, AStoreJournalNeverCutsWhatAnotherProgramAppendedAfter) {
  SimNetwork net(kMeridox, kCuldrave, sixNodeNetwork(), sixNodeLinks());
  std::string log = "older entries\r\n";
  std::string entry = "\r\n===> Message from 0@1.SIMNET [Mon Apr 15 14:03:22 1996 EST] (9)";
  std::string ours = entry.substr(0, 30);  // cut short
  std::string theirs = std::string(80, 'x');
  net.write(21, "TEXT/MERIDOX.LOG", log + ours + theirs);
  net.write(21, "NET/MERIDOX.JNL",
            storeJournal("MERIDOX.LOG", net.path(21, "TEXT/MERIDOX.LOG"), log.size(), entry));
  RunOutput out = net.meridox(21, {"-N"});
  EXPECT_EQ(out.exitCode, 0) << out.output;
  EXPECT_EQ(net.read(21, "TEXT/MERIDOX.LOG"), log + ours + theirs);
  EXPECT_NE(out.output.find("TEXT\\MERIDOX.LOG was changed since"), std::string::npos)
      << out.output;
}

}  // namespace
}  // namespace karv::testing

namespace karv::testing {
namespace {

// A hostile region coordinator: node 20 (region 2) bypasses its editor and queues a crafted
// update for every node. Outside region 2 it changes nothing anywhere: no node renamed, moved,
// added or given or stripped of the coordinator flag, no connection changed; inside its region
// its change applies, except at node 22, whose own node it tried to delete.
TEST(SimConvergence, AHostileRegionCoordinatorChangesNothingOutsideItsRegion) {
  SimNetwork net(kMeridox, kCuldrave, sixNodeNetwork(), sixNodeLinks());
  std::map<uint16_t, std::string> nodes = net.nodeLines(1);
  std::map<uint16_t, std::string> connections = net.connectionLines(1);
  std::string nodeUpdate =
      "@11 *201-555-0011 #14400 :1 \"Taken Over\"\r\n"
      "@10 *201-555-0010 #14400 :2 \"North Hub\"\r\n"
      "@12 *201-555-0012 #9600 :1 \"Planted\"\r\n"
      "@20 &%^ *202-555-0020 #14400 :2 \"South Hub\"\r\n"
      "@1 *201-555-0001 #14400 :1 \"Sim Central\"\r\n"
      "@21 *202-555-0021 #14400 :2 \"South Renamed\"\r\n"
      "@22 . *202-555-0022 #14400 :2 \"South Bay\"\r\n";
  std::string connectionUpdate = "@10 -1 11=9.99\r\n@1 -10 -20\r\n@21 20=2.00\r\n";
  std::vector<uint16_t> everyone = {1, 10, 11, 21, 22};
  std::string queued;
  for (auto [minor, body] :
       {std::pair<uint16_t, std::string>{0, nodeUpdate}, {2, connectionUpdate}}) {
    queued +=
        packetBytes(makePacket(packetHeader(8, minor, 20, 0, 0, 0, 1700000000), body, everyone));
  }
  net.write(20, "NET/P1.NET", queued);
  net.carry();
  for (uint16_t node : everyone) {
    RunOutput out = net.meridox(node, {"-N"});
    EXPECT_EQ(out.exitCode, 0) << node << "\n" << out.output;
    bool shown = out.output.find(
                     "\aUpdate from @20 refused for @22: would delete this system's "
                     "own node\n") != std::string::npos;
    EXPECT_EQ(shown, node == 22) << node << "\n" << out.output;
    EXPECT_NE(net.read(node, "TEXT/MERIDOX.LOG").find("@11: outside the sender's region"),
              std::string::npos)
        << node;
  }
  for (uint16_t node : everyone) {
    SCOPED_TRACE(node);
    std::map<uint16_t, std::string> lines = net.nodeLines(node);
    std::map<uint16_t, std::string> links = net.connectionLines(node);
    for (uint16_t n : {1, 10, 11, 20, 30}) EXPECT_EQ(lines[n], nodes[n]) << n;
    EXPECT_EQ(lines.count(12), 0u);
    for (uint16_t n : {1, 10, 11}) EXPECT_EQ(links[n], connections[n]) << n;
    EXPECT_NE(lines[21].find("South Renamed"), std::string::npos) << lines[21];
    EXPECT_NE(links[21].find("20=2.00"), std::string::npos) << links[21];
    // Deleted where the sender may delete it, kept where it is the receiver's own node.
    EXPECT_EQ(lines.count(22), node == 22 ? 1u : 0u);
  }
  // The receiver of the deletion still starts: its own node is listed.
  EXPECT_EQ(net.meridox(22, {"-N"}).exitCode, 0);
}

}  // namespace
}  // namespace karv::testing

namespace karv::testing {
namespace {

// A connection change file of 300 nodes with 59-60 connections each crosses the 65,535-byte
// limit of a directive several times. The receivers get its parts one at a time, each part at
// a start of its own: node 1001 in order, node 1002 in reverse order, node 1003 in order with a
// part delivered once more at the end. Every one ends with the coordinator's connections.
TEST(SimConvergence, ThePartsOfALargeUpdateApplyInAnyOrderAtSeparateStarts) {
  std::vector<SimNode> nodes = {{1, 1, "&", "Big Central", true}};
  std::vector<SimLink> links = {{1, 1000, 100}, {1000, 1, 100}};
  for (uint16_t n = 1000; n < 1300; ++n) {
    bool tree = n == 1001 || n == 1002 || n == 1003;
    nodes.push_back({n, 1, "", "Node " + std::to_string(n), tree});
    links.push_back({n, static_cast<uint16_t>(n == 1299 ? 1000 : n + 1), 50});
  }
  SimNetwork net(kMeridox, kCuldrave, nodes, links);
  std::string changes;
  for (unsigned n = 1000; n < 1300; ++n) {
    changes += "@" + std::to_string(n);
    for (unsigned k = 1; k <= 60 - n % 2; ++k) {
      unsigned cents = 5 + (n * 7 + k * 13) % 995;
      changes += k % 12 == 0 ? "\r\n\t" : " ";  // lines the list reader takes whole
      changes += std::to_string(1000 + (n - 1000 + 7 * k) % 300) + "=" +
                 std::to_string(cents / 100) + "." + std::to_string(10 + cents % 90);
    }
    changes += "\r\n";
  }
  // The coordinator's sysop applies the change at start-up, then issues it.
  net.write(1, "NET/CONNECT.UPD", changes);
  net.write(1, "NET/MERIDOX.PND", "");
  RunOutput issued = net.meridox(1, {}, "USQY");
  ASSERT_EQ(issued.exitCode, 0) << issued.output;
  std::map<uint16_t, std::string> expected = net.connectionLines(1);
  size_t parts = 0;
  for (const Packet& p : parsePackets(net.read(1, "NET/P1.NET"))) {
    if (p.header.main_type != 8 || p.header.minor_type != 2) continue;
    ++parts;
    EXPECT_EQ(p.body.front(), '@') << "part " << parts;
  }
  ASSERT_GE(parts, 3u);

  net.carry({.delay = 1.0, .dropUnknown = true});
  auto order = [](uint16_t to, size_t n) {
    std::vector<size_t> picks;
    for (size_t k = 0; k < n; ++k) picks.push_back(to == 1002 ? n - 1 - k : k);
    if (to == 1003) picks.push_back(n - 2);
    return picks;
  };
  size_t rounds = net.releaseHeldInRounds(order, [&](size_t) {
    for (uint16_t node : {1001, 1002, 1003}) {
      RunOutput out = net.meridox(node, {"-N"});
      EXPECT_EQ(out.exitCode, 0) << node << "\n" << out.output;
    }
  });
  EXPECT_GE(rounds, parts);
  EXPECT_EQ(net.heldPackets(), 0u);
  for (uint16_t node : {1001, 1002, 1003}) {
    std::map<uint16_t, std::string> lines = net.connectionLines(node);
    for (const auto& [source, line] : expected) {
      EXPECT_EQ(lines[source], line) << "node " << node << ", source " << source;
    }
    EXPECT_EQ(net.read(node, "TEXT/MERIDOX.LOG").find("skipped"), std::string::npos) << node;
  }
}

}  // namespace
}  // namespace karv::testing

namespace karv::testing {
namespace {

// A node deleted at the coordinator, issued, restored and issued again: the receivers get both
// updates in one queue and end with the node restored (region files keep no deleted node, so
// the deletion must not outlive the restore that follows it). At node 11 itself the deletion
// of its own node is refused.
TEST(SimConvergence, ANodeRestoredAtTheCoordinatorIsRestoredEverywhere) {
  SimNetwork net(kMeridox, kCuldrave, sixNodeNetwork(), sixNodeLinks());
  std::map<uint16_t, std::string> nodes = net.nodeLines(1);
  ASSERT_EQ(net.meridox(1, {}, "EE11\rDYQUEE11\rDYQUSQY").exitCode, 0);
  EXPECT_EQ(net.nodeLines(1)[11], nodes[11]);
  net.carry();
  runEveryNode(net);
  for (uint16_t node : net.treeNodes()) EXPECT_EQ(net.nodeLines(node)[11], nodes[11]) << node;
}

}  // namespace
}  // namespace karv::testing
