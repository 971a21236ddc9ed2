// The network exchange of the built MERIDOX between nodes: applying updates (-U, after
// accepted directives, with RouteAfterUpdate and RaiseStatusDates), the round trip of a
// coordinator's update to a receiver, the out files, and packets of two programs appended to
// one outbound file at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "common/format.h"
#include "common/records.h"
#include "tests/fixture/world.h"

namespace karv::testing {
namespace {

constexpr uint32_t kDate = 830000000;

PacketHeader directive(uint16_t minor, uint16_t from, uint16_t to) {
  return packetHeader(MainType::Directive, minor, from, 0, to, 0, kDate);
}

// The file without its "~" time lines (which carry the time each side wrote it).
std::string withoutTimes(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text[start] != '~') out.append(text, start, end - start);
    start = end;
  }
  return out;
}

constexpr const char* kList =
    "@100 & *206-555-0100 #9600 \"Coordinator\"\n"
    "@200   *206-555-0200 #9600 \"Two Hundred\"\n"
    "@300   *503-555-0300 #2400 \"Three Hundred\"\n";
constexpr const char* kConnections = "@100 200=1.00\n@200 100=1.00 300=2.00\n@300 200=2.00\n";

TEST(ApplyUpdates, MinusUAppliesPendingUpdatesSavesAndStops) {
  World tree{World::meridox};
  tree.addNetwork("ALPHA", 100, kList, kConnections);
  tree.writeText("NET0/BBSLIST.UPD", "@300 *503-555-3333 #14400 \"Renamed\"\n");
  tree.writeText("NET0/CONNECT.UPD", "@300 -200 100=4.00\n");
  RunOutput r = tree.run({"-U"}, "");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Updating ALPHA Listing.\n"), std::string::npos);
  EXPECT_EQ(r.output.find("access granted"), std::string::npos);
  EXPECT_FALSE(tree.exists("NET0/BBSLIST.UPD"));
  EXPECT_FALSE(tree.exists("NET0/CONNECT.UPD"));
  std::string nodes = tree.readText("NET0/BBSLIST.NET");
  EXPECT_NE(nodes.find("*503-555-3333 #14400"), std::string::npos) << nodes;
  EXPECT_NE(nodes.find("\"Renamed\""), std::string::npos) << nodes;
  std::string connections = tree.readText("NET0/CONNECT.NET");
  EXPECT_NE(connections.find("\n@300      100=4.00\n"), std::string::npos) << connections;
  // Nothing was routed: RouteAfterUpdate is not set.
  EXPECT_FALSE(tree.exists("NET0/BBSDATA.NET"));
}

TEST(ApplyUpdates, MinusNWithoutUpdatesSavesNothing) {
  World tree{World::meridox};
  tree.addNetwork("ALPHA", 100, kList, kConnections);
  std::string before = tree.read("NET0/BBSLIST.NET");
  tree.writeText("NET0/BBSLIST.UPD", "@300 \"Not applied\"\n");
  RunOutput r = tree.run({"-N"}, "");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("Updating"), std::string::npos);
  EXPECT_EQ(tree.read("NET0/BBSLIST.NET"), before);
  EXPECT_TRUE(tree.exists("NET0/BBSLIST.UPD"));  // waits for an update or -U
}

TEST(ApplyUpdates, RouteAfterUpdateAndRaiseStatusDates) {
  World tree{World::meridox};
  tree.addNetwork("ALPHA", 200, kList, kConnections);
  tree.writeText("MERIDOX.INI", "options = RouteAfterUpdate RaiseStatusDates\n");
  StatusRecord old(tree.status);
  old.setNodeListUpdateTime(1000);
  old.setConnectUpdateTime(2000);
  tree.status = old.image();
  tree.write("DATA/STATUS.DAT", std::string(tree.status.begin(), tree.status.end()));
  writePackets(tree.dir, "NET0/MERIDOX.DAT",
               {makePacket(directive(0, 100, 200), "@300 :4 \"Moved\"\r\n")});
  RunOutput r = tree.run({"-N"}, "");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Analyzing ALPHA connections.\n"), std::string::npos) << r.output;
  EXPECT_TRUE(tree.exists("NET0/BBSDATA.NET"));
  EXPECT_EQ(tree.read("NET0/BBSDATA.IND").size(), 6u);  // three nodes with a phone
  // STATUS.DAT: the update times raised to the newest region time, every other byte kept.
  std::string status = tree.read("DATA/STATUS.DAT");
  ASSERT_EQ(status.size(), StatusRecord::kSize);
  StatusRecord before(tree.status);
  StatusRecord after(std::vector<uint8_t>(status.begin(), status.end()));
  EXPECT_GT(after.nodeListUpdateTime(), before.nodeListUpdateTime());
  EXPECT_GE(after.connectUpdateTime(), before.connectUpdateTime());
  std::vector<uint8_t> expected = tree.status;
  StatusRecord raised(expected);
  raised.setNodeListUpdateTime(after.nodeListUpdateTime());
  raised.setConnectUpdateTime(after.connectUpdateTime());
  EXPECT_EQ(std::string(status), std::string(raised.image().begin(), raised.image().end()));
}

TEST(UpdatesToOutFiles, ABroadcastUpdateIsOnlyItsBodyInTheOutFile) {
  World tree{World::meridox};
  tree.addNetwork("ALPHA", 100, kList, kConnections);
  tree.writeText("MERIDOX.INI", "options = UpdatesToOutFiles\n");
  // An update the coordinator applies to itself marks the nodes, as the node editor would.
  writePackets(tree.dir, "NET0/MERIDOX.DAT",
               {makePacket(directive(0, 100, 100), "@300 *503-555-3333 \"Changed\"\r\n"),
                makePacket(directive(2, 100, 100), "@300 100=3.00\r\n")});
  RunOutput r = tree.run({}, "UQY");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(tree.read("NET0/BBSLIST.OUT"),
            "@300 *503-555-3333 #2400 '' [0 :0  \"Changed\"\r\n");
  EXPECT_EQ(tree.read("NET0/CONNECT.OUT"), "@300 100=3.00 200=2.00\r\n");
  // Only the feedback message went to the outbound file.
  std::vector<Packet> out = parsePackets(tree.read("NET0/P1.NET"));
  ASSERT_EQ(out.size(), 2u);
  for (const Packet& p : out) {
    EXPECT_EQ(p.header.minor_type, 10);
    EXPECT_EQ(p.header.to_node, 300);
  }
}

// "U" says what it did not do: on a network this system does not coordinate it sends nothing
// and says so; with changes not saved yet it sends them and says they are not saved here.
TEST(IssueUpdate, SaysWhenItMayNotAndWhenTheChangesSentAreNotSaved) {
  World tree{World::meridox};
  tree.addNetwork("ALPHA", 100, kList, kConnections);
  tree.addNetwork("BETA", 300, kList, kConnections);
  const std::string unsaved = "The changes sent are not yet saved here (S saves them).\n";
  RunOutput r = tree.run({}, "EE200\rB14400\rQUSU+UQY");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const size_t first = r.output.find("Command :U\n");
  const size_t saved = r.output.find("Command :S\n");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(saved, std::string::npos);
  // Once, after the first "U"; the second comes after the save.
  EXPECT_NE(r.output.find(unsaved, first), std::string::npos) << r.output;
  EXPECT_GT(r.output.find(unsaved, first), first);
  EXPECT_LT(r.output.find(unsaved, first), saved);
  EXPECT_EQ(r.output.find(unsaved, saved), std::string::npos);
  EXPECT_NE(r.output.find("Command :U\n\aThis system does not coordinate BETA or its region: "
                          "no update sent.\n"),
            std::string::npos)
      << r.output;
  // Both updates of ALPHA went out with node 200's change; nothing for BETA.
  size_t updates = 0;
  for (const Packet& p : parsePackets(tree.read("NET0/P1.NET"))) {
    if (p.header.main_type == MainType::Directive && p.header.minor_type == 0) ++updates;
  }
  EXPECT_EQ(updates, 2u);
  EXPECT_FALSE(tree.exists("NET1/P1.NET"));
}

// The round trip that matters most: the coordinator of a region network changes node data
// and connections (here by applying an update addressed to itself, as the node editor would
// mark them), issues "U", and a receiver that gets the packets ends with the same lists.
TEST(RoundTrip, AReceiverEndsWithTheCoordinatorsListsForTheChangedNodes) {
  const std::string region1 =
      "@100 & *206-555-0100 #9600 \"Coordinator\"\n"
      "@110   *206-555-0110 #2400 \"Moving System\"\n";
  const std::string region2 =
      "@200   *503-555-0200 #9600 \"Two Hundred\"\n"
      "@300   *503-555-0300 #2400 \"Receiver\"\n";
  const std::string connections =
      "@100 110=1.00 200=2.00\n@110 100=1.00\n@200 100=2.00 300=0.50\n@300 200=0.50\n";
  auto regionTree = [&](World& t, uint16_t own, const std::string& r1) {
    t.addNetwork("ALPHA", own, r1 + region2, connections);
    t.remove("NET0/BBSLIST.NET");
    t.writeText("NET0/BBSLIST.0", "1\n2\n");
    t.writeText("NET0/BBSLIST.1", r1);
    t.writeText("NET0/BBSLIST.2", region2);
  };

  World coordinator{World::meridox};
  regionTree(coordinator, 100, region1);
  writePackets(coordinator.dir, "NET0/MERIDOX.DAT",
               {makePacket(directive(0, 100, 100),
                           "@110 *206-555-9999 #14400 :2 \"Moved System\"\r\n"
                           "@300 *503-555-0300 #2400 'RCV' \"Receiver\"\r\n"),
                makePacket(directive(2, 100, 100), "@100 -200 110=3.00\r\n@110 100=3.00 300=1.50\r\n")});
  RunOutput r = coordinator.run({}, "UQY");
  ASSERT_EQ(r.exitCode, 0) << r.output;

  // The network software carries the two update directives to node 300.
  std::vector<Packet> delivered;
  for (Packet p : parsePackets(coordinator.read("NET0/P1.NET"))) {
    if (p.header.main_type != MainType::Directive || p.header.minor_type == 10) continue;
    EXPECT_EQ(p.header.to_node, 0);
    EXPECT_EQ(p.list, (std::vector<uint16_t>{110, 200, 300}));
    p.header.to_node = 300;
    p.header.list_len = 0;
    p.list.clear();
    delivered.push_back(p);
  }
  ASSERT_EQ(delivered.size(), 2u);

  // The receiver knew node 110 otherwise, with an alias and a registration of its own.
  World receiver{World::meridox};
  regionTree(receiver, 300,
             "@100 & *206-555-0100 #9600 \"Coordinator\"\n"
             "@110   *206-555-0110 #2400 'OLD' [12345 ^ \"Old Name\"\n");
  writePackets(receiver.dir, "NET0/MERIDOX.DAT", delivered);
  r = receiver.run({"-N"}, "");
  ASSERT_EQ(r.exitCode, 0) << r.output;

  for (const char* file : {"NET0/BBSLIST.1", "NET0/BBSLIST.2", "NET0/CONNECT.NET"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(withoutTimes(receiver.readText(file)), withoutTimes(coordinator.readText(file)));
  }
  std::string moved = receiver.readText("NET0/BBSLIST.2");
  EXPECT_NE(moved.find("\"Moved System\""), std::string::npos) << moved;
  EXPECT_NE(moved.find("'RCV'"), std::string::npos) << moved;
  EXPECT_EQ(receiver.readText("NET0/BBSLIST.1").find("@110"), std::string::npos);
  std::string links = receiver.readText("NET0/CONNECT.NET");
  std::string first = links.substr(links.find("@100"));
  first = first.substr(0, first.find('\n'));
  EXPECT_EQ(first.find("200="), std::string::npos) << links;  // withdrawn
  EXPECT_NE(first.find("110=3.00"), std::string::npos) << links;
}

// CULDRAVE and MERIDOX append to the same outbound file at once; every packet stays whole.
TEST(OutboundFile, TwoProgramsAppendingAtOnceGiveWholePackets) {
  World tree{World::meridox};
  tree.addNetwork("ALPHA", 100, kList, kConnections);
  constexpr int kCount = 2000;
  std::vector<Packet> queue;
  for (int i = 0; i < kCount; ++i) queue.push_back(makePacket(directive(12, 300, 100), ""));
  writePackets(tree.dir, "NET0/MERIDOX.DAT", queue);

  // A second writer in the same directory: CULDRAVE keeps every packet of DEAD.NET.
  World purger{World::culdrave};
  std::filesystem::remove_all(purger.dir / "NET");
  std::filesystem::create_directory_symlink(tree.dir / "NET0", purger.dir / "NET");
  purger.setNodes({100, 200, 300});
  std::vector<Packet> dead;
  for (int i = 0; i < kCount; ++i) {
    dead.push_back(makePacket(packetHeader(MainType::Mail, 0, 300, 1, 200, 5, kDate),
                              messageBody("Title", "Sender", "Date", std::string(300, 'm'))));
  }
  purger.writePending(dead);

  RunOutput fromEditor, fromPurger;
  std::thread editor([&] { fromEditor = tree.run({"-N"}, ""); });
  std::thread other([&] { fromPurger = purger.run({}); });
  editor.join();
  other.join();
  ASSERT_EQ(fromEditor.exitCode, 0) << fromEditor.output;
  ASSERT_EQ(fromPurger.exitCode, 0) << fromPurger.output;
  bool complete = false;
  std::vector<Packet> out = parsePackets(tree.read("NET0/P1.NET"), &complete);
  EXPECT_TRUE(complete);
  size_t replies = 0, mail = 0;
  for (const Packet& p : out) {
    if (p.header.main_type == MainType::Directive && p.header.to_node == 300) ++replies;
    if (p.header.main_type == MainType::Mail) ++mail;
  }
  EXPECT_EQ(replies, static_cast<size_t>(kCount));
  EXPECT_EQ(replies + mail, out.size());
  EXPECT_EQ(mail, static_cast<size_t>(kCount));
}

}  // namespace
}  // namespace karv::testing
