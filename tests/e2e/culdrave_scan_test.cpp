// CULDRAVE's pending-file scan: which packets go back to the queue, which are discarded and
// which are answered, the decoder, the text limit, and the file handling that keeps mail safe.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixture/world.h"

namespace karv::testing {
namespace {

constexpr uint32_t kDay = 86400;
constexpr uint32_t kOld = World::kNow - 10 * kDay;
const std::string kTrailer =
    "\r\n\r\n\x03"
    "6Message Truncated\x03"
    "0\r\n";

Packet mail(std::string title, uint16_t fromNode = 5, uint32_t date = kOld,
            std::string text = "Text\r\n") {
  return makePacket(packetHeader(2, 0, fromNode, 12, 77, 3, date),
                    messageBody(title, "Joe @5", "Sun Feb 25 10:00:00 2024 UTC", text));
}

Packet typed(uint16_t mainType, uint16_t minorType, std::string body = "x") {
  return makePacket(packetHeader(mainType, minorType, 5, 12, 77, 3, kOld), std::move(body));
}

// The subject line the notice quotes.
std::string subject(const Packet& notice) {
  size_t at = notice.body.find("Subj:  ");
  if (at == std::string::npos) return "(none)";
  return notice.body.substr(at + 7, notice.body.find("\r\n", at) - at - 7);
}

class CuldraveScan : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!World::haveFakeTime()) GTEST_SKIP() << "faketime is not installed";
  }
  World tree{World::culdrave};
};

TEST_F(CuldraveScan, VoidPacketsAreDroppedAndThePacketsAfterThemProcessed) {
  Packet voidType = mail("void type");
  voidType.header.main_type = 65535;
  Packet voidUser = mail("void user");
  voidUser.header.from_user = 65535;
  tree.writePending({mail("first"), voidType, voidUser, mail("last")});
  ASSERT_EQ(tree.run({}, {}, true).exitCode, 0);
  std::vector<Packet> out = tree.outbound();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(subject(out[0]), "first");
  EXPECT_EQ(subject(out[1]), "last");
}

TEST_F(CuldraveScan, AgeLimitRequeuesYoungPacketsUnchanged) {
  Packet young = mail("young", 5, World::kNow - 7 * kDay + 3600);
  young.header.method = 3;  // not examined, so not decoded either
  Packet lastSecond = mail("last second", 5, World::kNow - 7 * kDay + 1);
  Packet weekOld = mail("week old", 5, World::kNow - 7 * kDay);
  Packet future = mail("future", 5, World::kNow + kDay);
  Packet youngVoid = mail("young void", 5, World::kNow);
  youngVoid.header.main_type = 65535;
  Packet youngForeign = mail("young foreign", 999, World::kNow);
  tree.writePending({young, lastSecond, weekOld, future, youngVoid, youngForeign});
  ASSERT_EQ(tree.run({"-7D"}, {}, true).exitCode, 0);
  std::string out = tree.netFile("P1.NET");
  // Requeued packets come first in their order, byte for byte as they were read.
  std::string requeued = packetBytes({young, lastSecond});
  ASSERT_GE(out.size(), requeued.size());
  EXPECT_EQ(out.substr(0, requeued.size()), requeued);
  std::vector<Packet> rest = parsePackets(out.substr(requeued.size()));
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_EQ(subject(rest[0]), "week old");
  EXPECT_EQ(subject(rest[1]), "future");  // a future date counts as very old
  EXPECT_EQ(rest[2].body, packetBytes(youngForeign).substr(24));

  // Without D every packet is examined.
  tree.writePending({young, lastSecond});
  ASSERT_EQ(tree.run({"-0D"}, {}, true).exitCode, 0);
  EXPECT_EQ(tree.outbound().size(), 5u + 1u);  // the encoded one finds no decoder
}

TEST_F(CuldraveScan, DiscardsByTypeMinorTypeAndSource) {
  tree.writePending({
      typed(12, 0),          // a region's connection file
      typed(2, 3),           // mail with a minor type
      typed(11, 4),          // minor types only for types 3, 5, 8, 10, 26
      typed(8, 1),           // a directive without a notice
      typed(8, 9),           //
      typed(10, 5),          // extra data other than the linker ping
      typed(99, 0),          // an unknown type
      typed(17, 0),          // a message-base notice is never answered
      mail("foreign", 999),  // a source node missing in the index
      mail("kept"),
  });
  RunOutput run = tree.run({}, {}, true);
  ASSERT_EQ(run.exitCode, 0);
  std::vector<Packet> out = tree.outbound();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(subject(out[0]), "kept");
  EXPECT_FALSE(tree.hasNetFile("DEAD.NET"));
}

TEST_F(CuldraveScan, TypesAnsweredByNoticesAndTheMainNetwork) {
  struct Case {
    Packet packet;
    std::string subject;  // "" when discarded on the main network
    bool onMainNetwork;
  };
  std::string message = messageBody("Files", "Joe @5", "Sun Feb 25 10:00:00 2024 UTC", "T\r\n");
  const std::vector<Case> cases = {
      {typed(1, 0, message), "Files", false},
      {typed(14, 0, message), "Files", false},
      {typed(5, 9, message), "Files", true},
      {typed(8, 0), "Node List Update", true},
      {typed(8, 2), "Connection Update", true},
      {typed(8, 12), "Software Version Request", true},
      {typed(8, 13), "Network Alias File Request", true},
      {typed(8, 14), "Network Alias List Request", true},
      {typed(8, 411), "BBS Directory Data", true},
      {typed(9, 0), "Message Base List Update", false},
      {typed(10, 513), "Linker Ping", true},
      {typed(11, 0), "Network Update", false},
      {typed(13, 0), "Extended Regions Information", true},
      {typed(20, 0), "Message Base List Request", true},
  };
  std::vector<Packet> packets;
  for (const Case& c : cases) packets.push_back(c.packet);

  tree.writePending(packets);
  ASSERT_EQ(tree.run({}, {}, true).exitCode, 0);
  std::vector<Packet> out = tree.outbound();
  ASSERT_EQ(out.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(subject(out[i]), cases[i].subject) << i;
    EXPECT_EQ(out[i].header.minor_type, 1) << i;
  }

  // On the main network (its name in any case) types 1, 9, 11 and 14 are not answered.
  std::filesystem::remove(tree.dir / "NET/P1.NET");
  writeNetworks(tree.dir, "DATA/NETWORKS.DAT",
                {makeNetwork("RadeZuv", "NET\\", World::kCuldraveNode)});
  tree.writePending(packets);
  ASSERT_EQ(tree.run({}, {}, true).exitCode, 0);
  out = tree.outbound();
  std::vector<std::string> expected, got;
  for (const Case& c : cases) {
    if (c.onMainNetwork) expected.push_back(c.subject);
  }
  for (const Packet& p : out) got.push_back(subject(p));
  EXPECT_EQ(got, expected);
}

// A decoder script that notes its arguments and replaces the file with decoded.bin.
void writeDecoder(const TempDir& dir, const std::string& rel, const std::string& tag) {
  dir.write(rel,
            "#!/bin/sh\n"
            "printf '%s\\n' " +
                tag + " \"$#\" \"$1\" >> \"" + dir.path() +
                "/args.txt\"\n"
                "cp \"" +
                dir.path() + "/decoded.bin\" \"$1\"\n");
  ::chmod((dir / rel).c_str(), 0755);
}

TEST_F(CuldraveScan, DecoderFromTheNetworkDirectoryRewritesTheBody) {
  tree.dir.write("decoded.bin", messageBody("Decoded", "Ann @5", "Date", "Plain text\r\n"));
  writeDecoder(tree.dir, "NET/DE5.EXE", "net");
  writeDecoder(tree.dir, "DE5.EXE", "current");
  Packet encoded = makePacket(packetHeader(2, 0, 5, 12, 77, 3, kOld), "~~encoded~~");
  encoded.header.method = 5;
  tree.writePending({encoded});
  RunOptions options;
  options.environment = {{"KARV_INSTANCE", "2"}};
  ASSERT_EQ(tree.run({}, options, true).exitCode, 0);

  std::vector<Packet> out = tree.outbound("P1-P-2.NET");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(subject(out[0]), "Decoded");
  EXPECT_EQ(out[0].header.method, 0);
  EXPECT_NE(out[0].body.find("Type:  2/0\r\n\r\nPlain text\r\n"), std::string::npos);
  // One argument: the host path of the temporary file, which is gone afterwards.
  EXPECT_EQ(tree.dir.read("args.txt"), "net\n1\nTEMP/TEMPDE.2\n");
  EXPECT_FALSE(tree.dir.exists("TEMP/TEMPDE.2"));

  // An instance value too long for the instance text leaves TEMPDE.XXX.
  tree.writePending({encoded});
  options.environment = {{"KARV_INSTANCE", "123456789"}};
  ASSERT_EQ(tree.run({}, options, true).exitCode, 0);
  EXPECT_EQ(tree.outbound("P1-P-52501.NET").size(), 1u);
  EXPECT_EQ(tree.dir.read("args.txt"), "net\n1\nTEMP/TEMPDE.2\nnet\n1\nTEMP/TEMPDE.XXX\n");
}

TEST_F(CuldraveScan, DecoderSearchOrderAndPacketsThatCannotBeDecoded) {
  tree.dir.write("decoded.bin", messageBody("Decoded", "Ann @5", "Date", "Plain\r\n"));
  writeDecoder(tree.dir, "DE5.EXE", "current");             // method 5: current directory
  writeDecoder(tree.dir, "bin/de6", "path");                // method 6: bare name along PATH
  tree.dir.write("bin/DE7.COM", "#!/bin/sh\nrm \"$1\"\n");  // leaves no file
  ::chmod((tree.dir / "bin/DE7.COM").c_str(), 0755);
  tree.dir.write("bin/DE8.EXE", "#!/bin/sh\n: > \"$1\"\n");  // leaves an empty file
  ::chmod((tree.dir / "bin/DE8.EXE").c_str(), 0755);

  auto encoded = [](uint16_t type, uint16_t method, std::string body = "~~") {
    Packet p = makePacket(packetHeader(type, 0, 5, 12, 77, 3, kOld), std::move(body));
    p.header.method = method;
    return p;
  };
  tree.writePending({
      encoded(2, 5), encoded(8, 6), encoded(2, 7), encoded(2, 8),
      encoded(2, 9),                  // no file, empty file, no decoder
      encoded(3, 5), encoded(26, 5),  // posts are not decoded
      encoded(2, 5, ""),              // nothing to decode
  });
  RunOptions options;
  options.environment = {{"PATH", tree.dir.path() + "/bin:/usr/bin:/bin"}};
  ASSERT_EQ(tree.run({}, options, true).exitCode, 0);
  std::vector<Packet> out = tree.outbound();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(subject(out[0]), "Decoded");
  EXPECT_EQ(subject(out[1]), "Node List Update");  // decoded first, then a named notice
  std::string tmp = "TEMP/TEMPDE.XXX\n";
  EXPECT_EQ(tree.dir.read("args.txt"), "current\n1\n" + tmp + "path\n1\n" + tmp);
  EXPECT_FALSE(tree.dir.exists("TEMP/TEMPDE.XXX"));
}

// A temporary directory that is not there costs no mail: the encoded packet cannot be handed
// to its decoder, so it and the rest of its file stay for the next run, which decodes it once
// the directory is there; the run says why and ends with code 12.
TEST_F(CuldraveScan, AnEncodedPacketThatCannotBeHandedToItsDecoderIsKept) {
  tree.dir.write("decoded.bin", messageBody("Decoded", "Ann @5", "Date", "Plain text\r\n"));
  writeDecoder(tree.dir, "NET/DE5.EXE", "net");
  Packet encoded = makePacket(packetHeader(2, 0, 5, 12, 77, 3, kOld), "~~encoded~~");
  encoded.header.method = 5;
  tree.writePending({mail("before"), encoded, mail("after")});
  tree.writePending({mail("other file")}, "OTHER.NET");
  std::filesystem::remove_all(tree.dir / "TEMP");
  RunOutput run = tree.run({"DEAD", "OTHER"}, {}, true);
  EXPECT_EQ(run.exitCode, 12);
  EXPECT_NE(run.output.find("\nUnable to write the decoder's temporary file TEMP\\TEMPDE.XXX (No "
                            "such file or directory); the packet and the rest of NET\\DEAD.WRK "
                            "are kept for the next run.\n"),
            std::string::npos)
      << run.output;
  std::vector<Packet> out = tree.outbound();
  ASSERT_EQ(out.size(), 2u);  // the packet before it, and the next file
  EXPECT_EQ(subject(out[0]), "before");
  EXPECT_EQ(subject(out[1]), "other file");
  EXPECT_TRUE(tree.hasNetFile("DEAD.WRK"));
  EXPECT_FALSE(tree.dir.exists("args.txt"));  // the decoder never ran

  std::filesystem::create_directory(tree.dir / "TEMP");
  ASSERT_EQ(tree.run({}, {}, true).exitCode, 0);
  out = tree.outbound();
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(subject(out[2]), "Decoded");
  EXPECT_EQ(subject(out[3]), "after");
  EXPECT_FALSE(tree.hasNetFile("DEAD.WRK"));
}

TEST_F(CuldraveScan, TextLimitCutsTheBodyWithTheTrailer) {
  // 3,000 bytes of body: title, sender and date lines (8 bytes), 2,991 characters, NUL.
  std::string body = messageBody("T", "S", "D", std::string(2991, 'x'));
  ASSERT_EQ(body.size(), 3000u);
  // With 1K the trailer goes at offset 996: a body of 996 bytes loses its end there too.
  std::string lines = messageBody("T", "S", "D", "");
  lines.pop_back();
  struct Case {
    std::string body;
    std::string text;  // as quoted
  };
  const std::vector<Case> cases = {
      // Cut to 1,023 bytes, the last 27 the trailer: 988 characters of text remain.
      {body, std::string(988, 'x') + kTrailer},
      {lines + std::string(988, 'x'), std::string(988, 'x') + kTrailer},
      {lines + std::string(987, 'x'), std::string(987, 'x')},
      {lines + std::string(987, 'x') + '\0', std::string(987, 'x')},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(tree.dir / "NET/P1.NET");
    tree.writePending({makePacket(packetHeader(2, 0, 5, 12, 77, 3, kOld), c.body)});
    ASSERT_EQ(tree.run({"-1K"}, {}, true).exitCode, 0);
    std::vector<Packet> out = tree.outbound();
    ASSERT_EQ(out.size(), 1u);
    std::string quoted = "Type:  2/0\r\n\r\n" + c.text + '\0';
    ASSERT_GE(out[0].body.size(), quoted.size());
    EXPECT_EQ(out[0].body.substr(out[0].body.size() - quoted.size()), quoted) << c.body.size();
  }
}

TEST_F(CuldraveScan, DestinationListLongerThanTheNodeIndexEndsWithCode7) {
  Packet listed = mail("listed");
  listed.header.to_node = 0;
  listed = makePacket(listed.header, listed.body, {5, 77, 1234, 5});
  tree.writePending({mail("before"), listed, mail("after")});
  RunOutput run = tree.run({}, {}, true);
  EXPECT_EQ(run.exitCode, 7);
  // The message, then the closing line on a line of its own.
  const std::string end = "Corrupted network pending file.\n\r\n" + purgeSummary(1, 0, 1, 0);
  const std::string shown = maskTime(run.output);
  ASSERT_GE(shown.size(), end.size());
  EXPECT_EQ(shown.substr(shown.size() - end.size()), end);
  EXPECT_TRUE(tree.hasNetFile("DEAD.NET"));
  std::vector<Packet> out = tree.outbound();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(subject(out[0]), "before");

  // An empty node index: no source check, and any destination list is too long.
  tree.setNodes({});
  tree.writePending({mail("unknown source", 999)});
  ASSERT_EQ(tree.run({}, {}, true).exitCode, 0);
  ASSERT_EQ(tree.outbound().size(), 2u);
  tree.writePending({makePacket(listed.header, listed.body, {5})});
  EXPECT_EQ(tree.run({}, {}, true).exitCode, 7);
}

TEST_F(CuldraveScan, DestinationSummaryInTheProgressLineAndTheNotice) {
  std::vector<uint16_t> hundreds, thousands;
  for (uint16_t n = 0; n < 10; ++n) {
    hundreds.push_back(100 + n);
    thousands.push_back(1000 + n);
  }
  std::vector<uint16_t> nodes = {5, World::kCuldraveNode};
  nodes.insert(nodes.end(), hundreds.begin(), hundreds.end());
  nodes.insert(nodes.end(), thousands.begin(), thousands.end());
  tree.setNodes(nodes);
  Packet a = mail("hundreds");
  a.header.to_node = 0;
  Packet b = a;
  b.body = mail("thousands").body;
  tree.writePending(
      {makePacket(a.header, a.body, hundreds), makePacket(b.header, b.body, thousands)});
  RunOutput run = tree.run({}, {}, true);
  ASSERT_EQ(run.exitCode, 0);
  std::string first = "@100 @101 @102 @103 @104 @105 @106 @107 ...";
  std::string second = "@1000 @1001 @1002 @1003 @1004 @1005 @1006 ";
  EXPECT_NE(run.output.find("\r  1  2-00000 000   12@5        3" + first + "    \r"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("\r  2  2-00000 000   12@5        3" + second + "     \r"),
            std::string::npos);
  std::vector<Packet> out = tree.outbound();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_NE(out[0].body.find("To  :  3" + first + "\r\n"), std::string::npos);
  EXPECT_NE(out[1].body.find("To  :  3" + second + "\r\n"), std::string::npos);
}

TEST_F(CuldraveScan, CompressedDataFileIsLeftWhollyUntouched) {
  Packet marked = mail("marked");
  marked.header.to_user = 65534;
  tree.writePending({mail("before"), marked, mail("after")});
  std::string dead = tree.netFile("DEAD.NET");
  tree.writePending({mail("other")}, "OTHER.NET");
  RunOutput run = tree.run({"DEAD", "OTHER"}, {}, true);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("Cannot process compressed data file NET\\DEAD.NET\n."),
            std::string::npos);
  EXPECT_EQ(tree.netFile("DEAD.NET"), dead);
  std::vector<Packet> out = tree.outbound();
  ASSERT_EQ(out.size(), 1u);  // nothing of the compressed file, all of the next one
  EXPECT_EQ(subject(out[0]), "other");
  EXPECT_FALSE(tree.hasNetFile("OTHER.NET"));

  // The file is skipped before any packet is read: a destination list too long for the node
  // index before the marker does not end the run with code 7.
  Packet listed = makePacket(mail("listed").header, "listed", {5, 77, 1234, 5});
  tree.writePending({listed, marked});
  dead = tree.netFile("DEAD.NET");
  run = tree.run({}, {}, true);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(tree.netFile("DEAD.NET"), dead);
  EXPECT_EQ(tree.outbound().size(), 1u);
}

TEST_F(CuldraveScan, OutboundPendingFileIsNeverPurgedIntoItself) {
  writePackets(tree.dir, "NET/P1.NET", {mail("queued")});
  std::string queued = tree.netFile("P1.NET");
  tree.writePending({mail("dead")});
  ASSERT_EQ(tree.run({"p1", "DEAD"}, {}, true).exitCode, 0);
  std::string out = tree.netFile("P1.NET");
  ASSERT_GT(out.size(), queued.size());
  EXPECT_EQ(out.substr(0, queued.size()), queued);
  std::vector<Packet> added = parsePackets(out.substr(queued.size()));
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(subject(added[0]), "dead");
}

TEST_F(CuldraveScan, RequeuedPacketsGoOutWholeAndAnIncompleteTailIsKept) {
  // A body longer than the body buffer, and one cut short by the end of the file: that one
  // is not a packet yet, and its bytes are kept, not purged.
  std::string big(100000, 'b');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>(i);
  Packet large = makePacket(packetHeader(2, 0, 5, 12, 77, 3, World::kNow), big);
  Packet listed = makePacket(packetHeader(2, 0, 5, 12, 0, 3, World::kNow), "listed", {77, 5});
  Packet cut = makePacket(packetHeader(2, 0, 5, 12, 77, 3, World::kNow), std::string(5000, 'c'));
  std::string bytes = packetBytes({large, listed, cut});
  bytes.resize(bytes.size() - 4000);
  tree.writeNetFile("DEAD.NET", bytes);
  RunOutput first = tree.run({"-7D"}, {}, true);
  ASSERT_EQ(first.exitCode, 0);
  EXPECT_NE(first.output.find("\nIncomplete packet at the end of NET\\DEAD.NET (1024 bytes) kept "
                              "in NET\\DEAD.Q00.\n"),
            std::string::npos)
      << first.output;
  EXPECT_EQ(tree.netFile("P1.NET"), packetBytes({large, listed}));
  EXPECT_EQ(tree.netFile("DEAD.Q00"), packetBytes(cut).substr(0, 1024));
  EXPECT_FALSE(tree.hasNetFile("DEAD.NET"));
  EXPECT_FALSE(tree.hasNetFile("DEAD.WRK"));

  // Examined, the long body is cut to the buffer and the next packet is found after it.
  Packet longMail = mail("long", 5, kOld, std::string(70000, 'l'));
  tree.writePending({longMail, mail("next")});
  std::filesystem::remove(tree.dir / "NET/P1.NET");
  ASSERT_EQ(tree.run({}, {}, true).exitCode, 0);
  std::vector<Packet> out = tree.outbound();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(subject(out[0]), "long");
  EXPECT_NE(out[0].body.find(kTrailer), std::string::npos);
  EXPECT_EQ(subject(out[1]), "next");
}

// The pending file is read in large pieces: packets that straddle the pieces' ends and bodies
// longer than a piece come out the same as small ones.
TEST_F(CuldraveScan, LongFilesAndBodiesLongerThanAReadComeOutWhole) {
  auto patterned = [](size_t size, int seed) {
    std::string text(size, ' ');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 131 + seed) % 251);
    return text;
  };
  std::vector<Packet> young;
  for (int i = 0; i < 4000; ++i) {
    young.push_back(makePacket(packetHeader(2, 0, 5, 12, 77, 3, World::kNow),
                               patterned(500 + (i * 37) % 700, i)));
    if (i % 1000 == 500) {  // bodies of 1.5 and 2.5 MiB
      young.push_back(makePacket(packetHeader(2, 0, 5, 12, 77, 3, World::kNow),
                                 patterned((3 + i / 1000 * 2) << 19, i)));
    }
  }
  std::vector<Packet> dead = young;
  // Examined, a body of 3 MiB is cut to the body buffer, and the packet after it is found.
  dead.push_back(mail("long", 5, kOld, std::string(3 << 20, 'l')));
  dead.push_back(mail("next"));
  tree.writePending(dead);
  ASSERT_EQ(tree.run({"-7D"}, {}, true).exitCode, 0);
  const std::string out = tree.netFile("P1.NET");
  const std::string requeued = packetBytes(young);
  ASSERT_GT(out.size(), requeued.size());
  EXPECT_TRUE(out.substr(0, requeued.size()) == requeued);
  std::vector<Packet> notices = parsePackets(out.substr(requeued.size()));
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(subject(notices[0]), "long");
  EXPECT_NE(notices[0].body.find(kTrailer), std::string::npos);
  EXPECT_EQ(subject(notices[1]), "next");
  EXPECT_FALSE(tree.hasNetFile("DEAD.NET"));
  EXPECT_FALSE(tree.hasNetFile("DEAD.WRK"));
}

TEST_F(CuldraveScan, WriteFailureLeavesTheInputAndEndsWithCode8) {
  // What an earlier run wrote stays; the first pending file is purged and committed before
  // the second one fails.
  Packet earlier = makePacket(packetHeader(2, 0, 5, 12, 77, 3, kOld), "earlier");
  writePackets(tree.dir, "NET/P1.NET", {earlier});
  tree.writePending({mail("small")}, "A.NET");
  std::vector<Packet> many;
  for (int i = 0; i < 60; ++i) many.push_back(mail("mail " + std::to_string(i)));
  tree.writePending(many, "B.NET");
  std::string b = tree.netFile("B.NET");

  RunOptions limited;
  limited.fileSizeLimit = 8192;
  RunOutput run = tree.run({"A", "B"}, limited, true);
  EXPECT_EQ(run.exitCode, 8);
  EXPECT_NE(run.output.find("\nUnable to write output file NET\\P1.NET (File too large).\n\n"),
            std::string::npos)
      << run.output;
  EXPECT_FALSE(tree.hasNetFile("A.NET"));
  EXPECT_EQ(tree.netFile("B.NET"), b);
  std::vector<Packet> out = tree.outbound();
  ASSERT_EQ(out.size(), 2u);  // nothing half-written of B
  EXPECT_EQ(out[0].body, "earlier");
  EXPECT_EQ(subject(out[1]), "small");

  // Run again with room: every packet of B once.
  ASSERT_EQ(tree.run({"B"}, {}, true).exitCode, 0);
  out = tree.outbound();
  ASSERT_EQ(out.size(), 62u);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(subject(out[2 + i]), "mail " + std::to_string(i));
  EXPECT_FALSE(tree.hasNetFile("B.NET"));
}

TEST_F(CuldraveScan, WriteFailureAfterALongRequeuedBodyLeavesNoTornPacket) {
  // The young packet's body goes out partly copied through from the pending file; a later
  // write of the same file fails, and all of it is taken off the outbound pending file again.
  Packet young =
      makePacket(packetHeader(2, 0, 5, 12, 77, 3, World::kNow), std::string(100000, 'y'));
  std::vector<Packet> packets = {young};
  for (int i = 0; i < 60; ++i) packets.push_back(mail("mail " + std::to_string(i)));
  tree.writePending(packets);
  std::string dead = tree.netFile("DEAD.NET");

  RunOptions limited;
  limited.fileSizeLimit = 100024 + 4096;
  RunOutput run = tree.run({"-7D"}, limited, true);
  EXPECT_EQ(run.exitCode, 8) << run.output;
  EXPECT_TRUE(tree.netFile("DEAD.NET") == dead);
  EXPECT_EQ(tree.netFile("P1.NET").size(), 0u);

  ASSERT_EQ(tree.run({"-7D"}, {}, true).exitCode, 0);
  bool complete = false;
  std::vector<Packet> out = parsePackets(tree.netFile("P1.NET"), &complete);
  EXPECT_TRUE(complete);
  ASSERT_EQ(out.size(), 61u);
  EXPECT_TRUE(packetBytes(out[0]) == packetBytes(young));
}

}  // namespace
}  // namespace karv::testing
