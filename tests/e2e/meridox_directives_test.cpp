// The directive queue of the built MERIDOX at start-up: every directive row with its effect,
// the update contract and options, long and cut bodies, a stopped run, and the queue taken
// whole (by rename) before it is worked, with a store that fails on a full disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "common/format.h"
#include "common/records.h"
#include "common/timeservice.h"
#include "platform/environment.h"
#include "tests/fixture/world.h"

namespace karv::testing {
namespace {

// Node 200 is this system; node 100 is the network coordinator, 400 coordinates a region.
constexpr const char* kNodeList =
    "@100 &  *206-555-0100 #14400 \"Coordinator\"\n"
    "@200    *206-555-0200 #9600  \"Own System\"\n"
    "@300    *503-555-0300 #2400  \"Plain System\"\n"
    "@400 %  *503-555-0400 #2400  \"Region Coordinator\"\n";
// Must agree with the node that addNetwork gives the tree: directive() addresses packets here, and
// the replies are checked for it as their sender.
constexpr uint16_t kOwn = 200;
constexpr uint32_t kDate = 830000000;

PacketHeader directive(uint16_t minor, uint16_t from = 300, uint16_t method = 0) {
  PacketHeader h = packetHeader(MainType::Directive, minor, from, 7, kOwn, 0, kDate);
  h.method = method;
  return h;
}

// Gives the date text expected in logs and replies. It matches the program's text only when both
// use the same time zone, so the zone is set to UTC before time_init runs. setenv acts on the
// whole test process, so don't call this while other threads run.
std::string dateText(uint32_t t) {
  ::setenv("TZ", "UTC0", 1);
  time_init();
  return time_text_local(t);
}

// A small shell script made executable.
void writeScript(const World& tree, const std::string& rel, const std::string& body) {
  // The shebang lets a file with an .EXE name run as a shell script, so a test can take the place
  // of an external encoder. The mode is set after the write because the file has to exist first.
  tree.write(rel, "#!/bin/sh\n" + body);
  ::chmod((tree.dir / rel).c_str(), 0755);
}

// The tree every test starts from: network ALPHA with kNodeList, and the text directory.
void prepare(World& tree) {
  tree.addNetwork("ALPHA", kOwn, kNodeList);
  std::filesystem::create_directories(tree.dir / "TEXT");
}

// Fixture with a fresh tree for each test, so no queue, log or outbound file carries over. Tests
// that loop over cases build their own World for each case for the same reason.
class Directives : public ::testing::Test {
 protected:
  void SetUp() override { prepare(tree); }

  // Writes under the name where new directives arrive. The program renames that file to
  // MERIDOX.WRK before working it, so after a stopped run a test can queue more here without
  // touching the unfinished work file.
  void queue(const std::vector<Packet>& packets) { writePackets(tree.dir, "NET0/MERIDOX.DAT", packets); }
  std::vector<Packet> outbound(bool* complete = nullptr) {
    return parsePackets(tree.read("NET0/P1.NET"), complete);
  }
  void settings(const std::string& text) { tree.writeText("MERIDOX.INI", text); }

  World tree{World::meridox};
};

// Thirteen packets go in and five replies come out: minor types 12, 13, 14, 5 and 8 are answered.
// The others are stored, logged, delivered as mail or dropped. Since files are compared whole, an
// extra or repeated action shows up as well as a missing one.
TEST_F(Directives, EveryRowIsActedOnOnceAndTheQueueIsConsumed) {
  tree.write("DATA/ALIASES.NET", "ALIAS FILE\r\n");
  std::string sysopMail = messageBody("Hello", "Sysop @300.ALPHA", "today", "Text\r\n");
  // This note has the same minor type as "A note" but node 0 and a destination list. It must leave
  // no trace, which the exact comparison of the log below proves.
  PacketHeader listed = directive(9);
  listed.to_node = 0;
  queue({
      makePacket(packetHeader(MainType::Mail, 0, 300, 7, kOwn, 1, kDate), "not a directive"),
      makePacket(directive(1), "@300 *503-555-9999\r\n"),
      makePacket(directive(3), "@300 200=1.00\r\n"),
      makePacket(directive(9), "A note"),
      makePacket(directive(10), sysopMail),
      makePacket(directive(11), "ignored"),
      makePacket(directive(12), ""),
      makePacket(directive(13), ""),
      makePacket(directive(14), ""),
      makePacket(directive(15), "MORE ALIASES\r\n"),
      makePacket(directive(5), ""),
      makePacket(listed, "has a destination list", {200}),
      makePacket(directive(8), ""),
  });
  RunOutput r = tree.run({"-N"}, "");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // All three names must be gone: the queue was renamed, the work file was finished and removed,
  // and no incomplete tail was set aside.
  EXPECT_FALSE(tree.exists("NET0/MERIDOX.DAT"));
  EXPECT_FALSE(tree.exists("NET0/MERIDOX.WRK"));
  EXPECT_FALSE(tree.exists("NET0/MERIDOX.BAD"));

  // Minor types 1 and 3 are requests, so their bodies are stored unchanged in the .REQ files.
  EXPECT_EQ(tree.read("NET0/BBSLIST.REQ"), "@300 *503-555-9999\r\n");
  EXPECT_EQ(tree.read("NET0/CONNECT.REQ"), "@300 200=1.00\r\n");
  EXPECT_EQ(tree.read("TEXT/MERIDOX.LOG"),
            "\r\n===> Message from 7@300.ALPHA [" + dateText(kDate) + "] (9):\r\n\nA note");
  std::vector<Packet> local = parsePackets(tree.read("NET0/LOCAL.NET"));
  ASSERT_EQ(local.size(), 1u);
  // The expected mail header starts as the directive's own: minor type 10, sender and date stay,
  // while the main type becomes Mail and the receiver becomes user 1.
  PacketHeader mail = directive(10);
  mail.main_type = MainType::Mail;
  mail.to_user = 1;
  mail.length = static_cast<uint32_t>(sysopMail.size());
  // Comparing the 24 encoded bytes checks the header as it is stored, without naming each field.
  uint8_t want[24], got[24];
  mail.encode(want);
  local[0].header.encode(got);
  EXPECT_EQ(std::string(want, want + 24), std::string(got, got + 24));
  EXPECT_EQ(local[0].body, sysopMail);
  EXPECT_EQ(tree.read("DATA/ALIASES.NET"), "ALIAS FILE\r\nMORE ALIASES\r\n");

  // Replies: version, alias file, alias list, unknown directive, report, in queue order.
  bool complete = false;
  std::vector<Packet> sent = outbound(&complete);
  EXPECT_TRUE(complete);
  ASSERT_EQ(sent.size(), 5u);
  // Replies go to the node, not to the person: to_user is 0 although user 7 sent the directives.
  for (const Packet& p : sent) {
    EXPECT_EQ(p.header.to_node, 300);
    EXPECT_EQ(p.header.from_node, kOwn);
    EXPECT_EQ(p.header.to_user, 0);
    EXPECT_EQ(p.header.from_user, 0);
    EXPECT_EQ(p.header.main_type, MainType::Directive);
    EXPECT_EQ(p.header.list_len, 0);
    EXPECT_EQ(p.header.method, 0);
    EXPECT_EQ(p.header.length, p.body.size());
  }
  // The expected text is built from the status record the tree was given. Versions are held in
  // hundredths, so a stored 425 would print as 4.25.
  StatusRecord status(tree.status);
  platform::SystemVersion dos = platform::systemVersion();
  std::string version =
      format("KARV BBS Version : %-4.2f\r\n", status.bbsVersion() / 100.0) +
      format("Net SW Release   : %u\r\n", unsigned{status.netVersion()}) +
      format("DOS Version      : %u.%02u\r\n", dos.major, dos.minor) +
      "BBS List Update  : " + dateText(status.nodeListUpdateTime()) + "\r\n" +
      "Connection Update: " + dateText(status.connectUpdateTime()) + "\r\n" +
      "Requests Routed => @100.ALPHA\r\n" + "MERIDOX  Version : 1.54\r\n";
  // The version goes back as minor type 9, the same type that this program writes to its log on
  // arrival.
  EXPECT_EQ(sent[0].header.minor_type, 9);
  EXPECT_EQ(sent[0].body, version);
  EXPECT_EQ(sent[1].header.minor_type, 15);
  // The alias file was sent before the minor type 15 packet was worked, so "MORE ALIASES" is
  // missing here although the file on disk has it by now. This pins the queue order.
  EXPECT_EQ(sent[1].body, "ALIAS FILE\r\n");
  EXPECT_EQ(sent[2].header.minor_type, 15);
  EXPECT_EQ(sent[2].body, "@200.ALPHA \r\n");
  EXPECT_EQ(sent[3].header.minor_type, 9);
  EXPECT_EQ(sent[3].body,
            "Unknown MERIDOX directive (5) received by system @200.ALPHA\r\n"
            "MERIDOX  Version : 1.54\r\n");
  EXPECT_EQ(sent[4].header.minor_type, 9);
  EXPECT_NE(sent[4].body.find("Own System"), std::string::npos) << sent[4].body;
}

// Same request as in the first test, but the system itself is node 100. The routing line then
// names node 0 instead of 100.
TEST_F(Directives, TheNetworkCoordinatorsVersionReplyRoutesRequestsToNodeZero) {
  World coordinator{World::meridox};
  coordinator.addNetwork("ALPHA", 100, kNodeList);
  std::filesystem::create_directories(coordinator.dir / "TEXT");
  PacketHeader h = directive(12);
  // directive() addresses node 200, so the packet must be readdressed to the node this tree runs
  // as.
  h.to_node = 100;
  writePackets(coordinator.dir, "NET0/MERIDOX.DAT", {makePacket(h, "")});
  RunOutput r = coordinator.run({"-N"}, "");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::vector<Packet> sent = parsePackets(coordinator.read("NET0/P1.NET"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].body.find("Requests Routed => @0.ALPHA\r\n"), std::string::npos)
      << sent[0].body;
}

// Each case sends a node list update (0) and a connection update (2), so both kinds are held to
// the same rule. A refused sender is logged, while a coordinator's update refused for its method
// leaves the log empty.
TEST_F(Directives, UpdatesAreTakenOnlyFromCoordinatorsAndAsTheMethodOptionsSay) {
  struct Case {
    const char* name;
    uint16_t from;
    uint16_t method;
    const char* options;
    bool accepted;
    bool logged;  // a line about the refused sender
  };
  // The last case has a method the option accepts and is still logged as refused for its sender,
  // so a permitted method does not make up for a plain node.
  const Case cases[] = {
      {"the network coordinator", 100, 0, "", true, false},
      {"a region coordinator", 400, 0, "", true, false},
      {"a plain node", 300, 0, "", false, true},
      {"a node the table does not hold", 999, 1, "", false, true},
      {"the coordinator, plain, RejectPlainUpdates", 100, 0, "RejectPlainUpdates", false, false},
      {"the coordinator, method 2, RejectPlainUpdates", 100, 2, "RejectPlainUpdates", true, false},
      {"the coordinator, method 2, AcceptMethod1UpdatesOnly", 100, 2, "AcceptMethod1UpdatesOnly",
       false, false},
      {"the coordinator, method 1, AcceptMethod1UpdatesOnly", 100, 1, "AcceptMethod1UpdatesOnly",
       true, false},
      {"a plain node, method 1, AcceptMethod1UpdatesOnly", 300, 1, "AcceptMethod1UpdatesOnly",
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World t{World::meridox};
    prepare(t);
    t.writeText("MERIDOX.INI", std::string("options = ") + c.options + "\n");
    // The phone number ending in 7777 is not in kNodeList, so finding it in the saved list means
    // the update was applied.
    writePackets(t.dir, "NET0/MERIDOX.DAT",
                 {makePacket(directive(0, c.from, c.method), "@300 *503-555-7777\r\n"),
                  makePacket(directive(2, c.from, c.method), "@300 400=2.50\r\n")});
    RunOutput r = t.run({"-N"}, "");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string saved = t.read("NET0/BBSLIST.NET");
    EXPECT_EQ(saved.find("503-555-7777") != std::string::npos, c.accepted) << saved;
    EXPECT_EQ(t.read("NET0/CONNECT.NET").find("400=2.50") != std::string::npos, c.accepted);
    EXPECT_EQ(r.output.find("Updating ALPHA Listing.\n") != std::string::npos, c.accepted);
    // Holds for accepted and refused updates alike: no pending update file may remain for a later
    // run to apply.
    EXPECT_FALSE(t.exists("NET0/BBSLIST.UPD"));
    EXPECT_FALSE(t.exists("NET0/MERIDOX.DAT"));
    std::string log = t.read("TEXT/MERIDOX.LOG");
    if (c.logged) {
      // The number in brackets is the minor type, so (0) is the node list update. It must open the
      // log, and the refusal of (2) is looked for after it.
      std::string line = format("\r\n===> Update from 7@%u.ALPHA [%s] (0) refused: the sender is "
                                "not a coordinator\r\n",
                                unsigned{c.from}, dateText(kDate).c_str());
      EXPECT_EQ(log.substr(0, line.size()), line);
      EXPECT_NE(log.find("(2) refused"), std::string::npos);
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

// The first update changes node 300 and the second adds node 500, which kNodeList lacks. The test
// fails if the second update replaces the first instead of joining it.
TEST_F(Directives, TwoUpdatesInOneQueueAreAppliedTogether) {
  queue({makePacket(directive(0, 100), "@300 *503-555-1111\r\n"),
         makePacket(directive(0, 100), "@500 *503-555-5555 #2400 \"New System\"\r\n")});
  RunOutput r = tree.run({"-N"}, "");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::string saved = tree.read("NET0/BBSLIST.NET");
  EXPECT_NE(saved.find("503-555-1111"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"New System\""), std::string::npos) << saved;
}

// Of 70000 bytes the first 65535 are logged and 4465 dropped. The reader must still step over the
// full stored length, or it would take body bytes for the next header and the version request
// would get no reply.
TEST_F(Directives, ALongBodyIsCutAndTheNextPacketIsStillFound) {
  std::string big(70000, 'x');
  queue({makePacket(directive(9), big), makePacket(directive(12), "")});
  RunOutput r = tree.run({"-N"}, "");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::string log = tree.read("TEXT/MERIDOX.LOG");
  std::string head = "\r\n===> Message from 7@300.ALPHA [" + dateText(kDate) + "] (9):\r\n\n";
  EXPECT_EQ(log, head + std::string(65535, 'x'));
  std::vector<Packet> sent = outbound();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header.minor_type, 9);
  EXPECT_NE(sent[0].body.find("MERIDOX  Version : 1.54"), std::string::npos);
}

// The full packet is 32 bytes: a 24-byte header and the 8 bytes of "the tail". A cut at 10 ends
// inside the header, and a cut at 28 leaves the header with 4 body bytes.
TEST_F(Directives, AnIncompleteTailIsQuarantinedNotDeleted) {
  struct Case {
    const char* name;
    size_t cut;  // bytes of the last packet that are there
  };
  std::string whole = packetBytes(makePacket(directive(9), "the tail"));
  const Case cases[] = {{"a header cut short", 10}, {"a body cut short", 28}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World t{World::meridox};
    prepare(t);
    // A whole version request comes before the tail, so the test also shows that damage at the end
    // does not stop the packets ahead of it.
    std::string bytes = packetBytes(makePacket(directive(12), "")) + whole.substr(0, c.cut);
    t.write("NET0/MERIDOX.DAT", bytes);
    RunOutput r = t.run({"-N"}, "");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Incomplete directive data kept in NET0\\MERIDOX.BAD\n"),
              std::string::npos)
        << r.output;
    // The kept file holds just the cut bytes, without the request that was already answered.
    EXPECT_EQ(t.read("NET0/MERIDOX.BAD"), whole.substr(0, c.cut));
    EXPECT_FALSE(t.exists("NET0/MERIDOX.DAT"));
    EXPECT_FALSE(t.exists("NET0/MERIDOX.WRK"));
    EXPECT_EQ(parsePackets(t.read("NET0/P1.NET")).size(), 1u);
    EXPECT_EQ(t.read("TEXT/MERIDOX.LOG"), "");
  }
}

// The encoder of method 1 stands in for a stop of the program: it kills MERIDOX while the
// third of five directives (a version request, answered with method 1) is being answered.
// The five are one batch, and nothing of a batch is written before all of it is gathered.
TEST_F(Directives, AStopAfterTheThirdOfFiveIsRedoneOnceAtTheNextStart) {
  settings("defaultMethod = 1\n");
  writeScript(tree, "EN1.EXE", "kill -9 $PPID\n");
  queue({makePacket(directive(9), "one"), makePacket(directive(9), "two"),
         makePacket(directive(12), ""), makePacket(directive(9), "four"),
         makePacket(directive(9), "five")});
  RunOutput r = tree.run({"-N"}, "");
  EXPECT_NE(r.exitCode, 0);
  ASSERT_TRUE(tree.exists("NET0/MERIDOX.WRK"));
  EXPECT_FALSE(tree.exists("NET0/MERIDOX.DAT"));
  std::vector<Packet> left = parsePackets(tree.read("NET0/MERIDOX.WRK"));
  ASSERT_EQ(left.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(left[i].header.main_type, MainType::Directive) << i;
  std::string head = "\r\n===> Message from 7@300.ALPHA [" + dateText(kDate) + "] (9):\r\n\n";
  EXPECT_EQ(tree.read("TEXT/MERIDOX.LOG"), "");

  // A new queue that arrived meanwhile waits until the work file is finished.
  queue({makePacket(directive(9), "six")});
  tree.remove("EN1.EXE");
  r = tree.run({"-N"}, "");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(tree.read("TEXT/MERIDOX.LOG"),
            head + "one" + head + "two" + head + "four" + head + "five" + head + "six");
  EXPECT_FALSE(tree.exists("NET0/MERIDOX.WRK"));
  EXPECT_FALSE(tree.exists("NET0/MERIDOX.DAT"));
  // The pass that stopped is cut back and redone: the messages are logged once each, and the
  // version request that was in flight at the stop (never answered) is answered once now.
  std::vector<Packet> replies = outbound();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].header.minor_type, 9);
}

// The network software appends while the pass runs: to the new queue (MERIDOX.DAT, which the
// pass renamed away), and, as a writer still holding the old file would, to the work file.
TEST_F(Directives, DirectivesAppendedWhileThePassRunsAreNotLost) {
  settings("defaultMethod = 1\n");
  std::string late = packetBytes(makePacket(directive(9), "late"));
  std::string stillOpen = packetBytes(makePacket(directive(9), "still open"));
  // The packets are kept as files because the script has to append their raw bytes. It uses
  // relative paths, so it depends on running in the tree's directory.
  tree.write("late.bin", late);
  tree.write("open.bin", stillOpen);
  writeScript(tree, "EN1.EXE",
              "cat late.bin >> NET0/MERIDOX.DAT\n"
              "[ -e done ] || { cat open.bin >> NET0/MERIDOX.WRK; touch done; }\n");
  // The version request comes first so that the script runs while "first" is still waiting in the
  // work file.
  queue({makePacket(directive(12), ""), makePacket(directive(9), "first")});
  RunOutput r = tree.run({"-N"}, "");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::string head = "\r\n===> Message from 7@300.ALPHA [" + dateText(kDate) + "] (9):\r\n\n";
  // What was added to the work file is handled in the same pass, so the end of the file must be
  // judged as it is now and not as it was at the start.
  EXPECT_EQ(tree.read("TEXT/MERIDOX.LOG"), head + "first" + head + "still open");
  // The new queue is left untouched by this pass, and the next start picks it up.
  EXPECT_EQ(tree.read("NET0/MERIDOX.DAT"), late);
  EXPECT_FALSE(tree.exists("NET0/MERIDOX.WRK"));

  r = tree.run({"-N"}, "");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(tree.read("TEXT/MERIDOX.LOG"), head + "first" + head + "still open" + head + "late");
}

// A full disk (a file-size limit) while a directive's data is stored: nothing half-appended
// stays, the directives of the batch it was in stay for the next start (what the batch put in
// the other stores is taken off again), and nothing is lost.
TEST_F(Directives, AFullDiskDuringAStoreKeepsTheDirective) {
  const std::string before(4000, 'r');
  tree.write("NET0/BBSLIST.REQ", before);
  std::string request(500, 'q');
  queue({makePacket(directive(9), "logged"), makePacket(directive(1), request),
         makePacket(directive(9), "after")});
  RunOptions options;
  options.directory = tree.path();
  options.environment = tree.environment();
  options.fileSizeLimit = 4096;
  RunOutput r = runProgram(tree.program(), {"-N"}, options);
  // The pass stopped on a store it could not make: a batch sees it in the return code.
  ASSERT_EQ(r.exitCode, 16) << r.output;
  EXPECT_NE(r.output.find("\aUnable to write file:  NET0\\BBSLIST.REQ ("), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("\aDirective processing stopped; the rest stays in NET0\\MERIDOX.WRK\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(tree.read("NET0/BBSLIST.REQ"), before);
  std::vector<Packet> left = parsePackets(tree.read("NET0/MERIDOX.WRK"));
  ASSERT_EQ(left.size(), 3u);
  for (const Packet& p : left) EXPECT_EQ(p.header.main_type, MainType::Directive);
  std::string head = "\r\n===> Message from 7@300.ALPHA [" + dateText(kDate) + "] (9):\r\n\n";
  EXPECT_EQ(tree.read("TEXT/MERIDOX.LOG"), "");

  r = tree.run({"-N"}, "");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(tree.read("NET0/BBSLIST.REQ"), before + request);
  EXPECT_EQ(tree.read("TEXT/MERIDOX.LOG"), head + "logged" + head + "after");
  EXPECT_FALSE(tree.exists("NET0/MERIDOX.WRK"));
}

// Two editors started at once on one network (two BBS instances with -N): every directive is
// answered once.
TEST_F(Directives, TwoEditorsStartedAtOnceActOnEachDirectiveOnce) {
  // With a short queue one program could finish before the other begins, and the test would pass
  // without the two ever overlapping.
  constexpr size_t kCount = 3000;
  std::vector<Packet> packets;
  for (size_t i = 0; i < kCount; ++i) packets.push_back(makePacket(directive(12), ""));
  queue(packets);
  // Each thread fills its own result, and both are joined before either is read.
  RunOutput first, second;
  std::thread a([&] { first = tree.run({"-N"}, ""); });
  std::thread b([&] { second = tree.run({"-N"}, ""); });
  a.join();
  b.join();
  ASSERT_EQ(first.exitCode, 0) << first.output;
  ASSERT_EQ(second.exitCode, 0) << second.output;
  bool complete = false;
  // Fewer than 3000 replies would mean lost directives, and more would mean some were answered
  // twice. The call also sets complete, so that check has to follow it.
  EXPECT_EQ(outbound(&complete).size(), kCount);
  EXPECT_TRUE(complete);
  EXPECT_FALSE(tree.exists("NET0/MERIDOX.WRK"));
  EXPECT_FALSE(tree.exists("NET0/MERIDOX.DAT"));
}

}  // namespace
}  // namespace karv::testing
