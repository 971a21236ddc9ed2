// CULDRAVE's answers: the undeliverable-mail notice byte for byte, its variants and limits,
// and the message-base notices with their lookup in the message-base lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixture/world.h"

namespace karv::testing {
namespace {

constexpr uint32_t kDay = 86400;
constexpr uint32_t kOld = World::kNow - 10 * kDay;  // Thu Feb 29 12:00:00 2024
const std::string kTitle =
    "\x03"
    "0Undeliverable Network Mail:\x03"
    "0";
const std::string kTrailer =
    "\r\n\r\n\x03"
    "6Message Truncated\x03"
    "0\r\n";
const std::string kSender = "System Autopurger @1234.TESTNET\r\nSun Mar 10 12:00:00 2024 UTC\r\n";
const std::string kTrace =
    "\x04"
    "0R Culdrave v1.54 TESTNET ->1234\r\n";
// The date line inside the returned message. It differs from the header date kOld, so a quoted
// header that shows it was filled from the body.
const std::string kDate = "Sun Feb 25 10:00:00 2024 UTC";

// Mail from node 5 to user 3 of node 77. Expected notices therefore go to node 5 and name "3@77"
// as the addressee.
Packet mail(std::string title, std::string text = "Text\r\n", uint16_t fromUser = 12) {
  return makePacket(packetHeader(2, 0, 5, fromUser, 77, 3, kOld),
                    messageBody(title, "Joe @5", kDate, text));
}

// The header block a notice puts before the quoted text. It starts with a blank and a lone
// carriage return, without a line feed, and ends with an empty line.
std::string quotedHeader(const std::string& subject, const std::string& to, const std::string& date,
                         const std::string& type) {
  return " \rSubj:  " + subject + "\r\nTo  :  " + to + "\r\nDate:  " + date + "\r\nType:  " + type +
         "\r\n\r\n";
}

class CuldraveNotice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!World::haveFakeTime()) GTEST_SKIP() << "faketime is not installed";
  }
  // Purges the packets and returns what was written.
  std::vector<Packet> purge(const std::vector<Packet>& packets,
                            const std::vector<std::string>& args = {}, RunOptions options = {}) {
    // Some tests purge several times in one tree, and what is written is appended to the outbound
    // file. What an earlier run left must not be counted with the next one.
    std::filesystem::remove(tree.dir / "NET/P1.NET");
    tree.writePending(packets);
    RunOutput run = tree.run(args, options, true);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    output = run.output;
    return tree.outbound();
  }
  World tree{World::culdrave};
  std::string output;
};

TEST_F(CuldraveNotice, NoticeAndConsoleOutputByteForByte) {
  std::vector<Packet> out = purge({mail("Hello there", "Line one\r\nLine two\r\n")});
  EXPECT_EQ(maskTime(output),
            "\rKARV Network Mail Purger (CULDRAVE) - Version 1.54 [Apr 15 1996]\n"
            "\nPurging Network: TESTNET\n"
            "\r  1  2-00000 000   12@5        3" +
                std::string("@77") + std::string(44, ' ') + "\r\n" + purgeSummary(1, 0, 1, 0));
  ASSERT_EQ(out.size(), 1u);
  // The order of a notice's parts: title, NUL, sender and date lines, the program's own trace
  // line, the quoted header, the text and a closing NUL. The NULs are added as single characters
  // because a string literal converted without a length would end at them.
  std::string body = kTitle + '\0' + kSender + kTrace +
                     quotedHeader("Hello there", "3@77", kDate, "2/0") +
                     "Line one\r\nLine two\r\n" + '\0';
  // The answer turns the route round: the returned mail came from user 12 of node 5, so the notice
  // goes there. It carries minor type 1 and the frozen time instead of the old packet's date.
  PacketHeader expected = packetHeader(2, 1, World::kCuldraveNode, 1, 5, 12, World::kNow);
  expected.length = static_cast<uint32_t>(body.size());
  EXPECT_EQ(packetBytes(out[0]), packetBytes(Packet{expected, {}, body}));
}

TEST_F(CuldraveNotice, MailByNameAndMailFromUserZero) {
  Packet byName = mail("To Mary");
  byName.header.main_type = 7;
  byName.header.to_user = 0;
  std::string name = "Mary Smith of the Very Long Name Society, Inc.";  // 46 characters
  // Mail by name has to_user 0 and carries the addressee's name, ended by a NUL, in front of the
  // usual message body.
  byName = makePacket(byName.header, name + '\0' + byName.body);
  Packet system = mail("From the system", "Text\r\n", 0);

  std::vector<Packet> out = purge({byName, system});
  ASSERT_EQ(out.size(), 2u);
  // The addressee's name (40 characters of it) is the To text; the answer is ordinary mail.
  EXPECT_EQ(out[0].header.main_type, 2);
  EXPECT_EQ(out[0].header.to_user, 12);
  EXPECT_NE(out[0].body.find(quotedHeader("To Mary", name.substr(0, 40) + "@77", kDate, "7/0")),
            std::string::npos);
  // To user 0 the answer is mail by name, addressed to the returned packet's sender line.
  EXPECT_EQ(out[1].header.main_type, 7);
  EXPECT_EQ(out[1].header.to_user, 0);
  // Six characters of "Joe @5", a NUL, the title and another NUL: the name comes before the title,
  // as in the mail by name built above.
  EXPECT_EQ(out[1].body.substr(0, 6 + 1 + kTitle.size() + 1),
            "Joe @5" + std::string(1, '\0') + kTitle + '\0');
}

// Seven packets go in and three are answered. A notice's own title gets no answer, so notices
// cannot call forth further notices; a title of 91 characters gets none either, while 90 is still
// accepted.
TEST_F(CuldraveNotice, PacketsThatAreNotAnswered) {
  std::string title90(90, 't'), title91(91, 'u');
  // The length covers both NULs, 5 + 1 + 18 + 1 = 25; without it the string would stop after
  // "Title". The sender line has no line end, so no date line follows it.
  Packet noDateLine = makePacket(packetHeader(2, 0, 5, 12, 77, 3, kOld),
                                 std::string("Title\0Sender without end", 25));
  // No NUL ends the title here, so there is no sender line to find.
  Packet noSender = makePacket(packetHeader(2, 0, 5, 12, 77, 3, kOld), "Only a title");
  std::vector<Packet> out = purge({mail(kTitle), mail(title91), noDateLine, noSender, mail(title90),
                                   mail("Two\rlines"), mail("Cut\nhere")});
  ASSERT_EQ(out.size(), 3u);
  // A title of 90 characters is answered, but the subject line quotes only its first 72. The two
  // checks after this one show a subject cut at a carriage return or a line feed.
  EXPECT_NE(out[0].body.find("Subj:  " + title90.substr(0, 72) + "\r\n"), std::string::npos);
  EXPECT_NE(out[1].body.find("Subj:  Two\r\n"), std::string::npos);
  EXPECT_NE(out[2].body.find("Subj:  Cut\r\n"), std::string::npos);
}

TEST_F(CuldraveNotice, LineLimitQuotesTheFirstLinesAndTheTrailer) {
  std::string six = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n";
  std::string header = quotedHeader("Six", "3@77", kDate, "2/0");
  // The substr skips the title, its NUL, the sender lines and the trace line, so the comparison
  // starts at the quoted header. With a limit of 2 the text is cut at the third line feed: the
  // "\r" before it stays and the trailer follows.
  EXPECT_EQ(purge({mail("Six", six)}, {"-2L"})[0].body.substr(kTitle.size() + 1 + kSender.size() +
                                                              kTrace.size()),
            header + "1\r\n2\r\n3\r" + kTrailer + '\0');
  // A limit of 0 means no limit, so all six lines come back without the trailer.
  EXPECT_EQ(purge({mail("Six", six)}, {"-0L"})[0].body.substr(kTitle.size() + 1 + kSender.size() +
                                                              kTrace.size()),
            header + six + '\0');
  // Six line feeds after the first character: L = 5 cuts at the sixth, L = 6 keeps all.
  EXPECT_EQ(purge({mail("Six", six)}, {"-5L"})[0].body.substr(kTitle.size() + 1 + kSender.size() +
                                                              kTrace.size()),
            header + "1\r\n2\r\n3\r\n4\r\n5\r\n6\r" + kTrailer + '\0');
  EXPECT_EQ(purge({mail("Six", six)}, {"-6L"})[0].body.substr(kTitle.size() + 1 + kSender.size() +
                                                              kTrace.size()),
            header + six + '\0');
}

TEST_F(CuldraveNotice, ControlLinesGoBeforeTheQuotedHeader) {
  // Lines starting with byte 4 at the head of the text are moved, in their order, behind the
  // notice's own trace line. The quoted text then begins at "Hello".
  std::string control =
      "\x04"
      "0Path 5 7 9\r\n\x04"
      "1Trace\r\n";
  std::vector<Packet> out = purge({mail("Ctl", control + "Hello\r\n")});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].body, kTitle + '\0' + kSender + kTrace + control +
                             quotedHeader("Ctl", "3@77", kDate, "2/0") + "Hello\r\n" + '\0');
}

TEST_F(CuldraveNotice, NamedNoticeShowsTheDateInUniversalTime) {
  RunOptions options;
  options.environment = {{"TZ", "EST5"}};
  // The type 13 packet holds no title or sender line, so its notice takes a fixed name as the
  // subject and the date from the packet header. The type 8 packet has a message body, and its
  // date line "D" is quoted as it stands.
  std::vector<Packet> out =
      purge({makePacket(packetHeader(13, 0, 5, 12, 77, 3, kOld), "region data"),
             makePacket(packetHeader(8, 10, 5, 12, 77, 3, kOld),
                        messageBody("Hi", "Sysop", "D", "M\r\n"))},
            {}, options);
  ASSERT_EQ(out.size(), 2u);
  // The clock reads 12:00 in a zone 5 hours west; the packet's date plus the offset in UTC.
  EXPECT_EQ(out[0].header.date, World::kNow + 5 * 3600);
  EXPECT_EQ(out[0].header.minor_type, 1);
  EXPECT_EQ(out[0].body, kTitle + '\0' +
                             "System Autopurger @1234.TESTNET\r\nSun Mar 10 12:00:00 2024 EST\r\n" +
                             kTrace +
                             quotedHeader("Extended Regions Information", "3@77",
                                          "Thu Feb 29 17:00:00 2024 UTC", "13/0") +
                             '\0');
  // A directive message keeps its minor type 10.
  EXPECT_EQ(out[1].header.minor_type, 10);
  EXPECT_NE(out[1].body.find(quotedHeader("Hi", "3@77", "D", "8/10") + "M\r\n"), std::string::npos);
}

// A post carries its base name and a NUL before the message. Its destinations are in the list,
// with node 0 in the header.
Packet post(std::string base, uint16_t fromUser, std::vector<uint16_t> to, uint16_t minor = 0) {
  PacketHeader header = packetHeader(26, minor, 5, fromUser, 0, 0, kOld);
  return makePacket(header, base + '\0' + messageBody("Post", "Writer", "D", "Text\r\n"), to);
}

// A notice for a post is sent in the name of the node that was not reached, from user 0, and is
// dated with the frozen time.
Packet notice17(uint16_t from, uint16_t to, uint16_t toUser, std::string body, uint16_t minor = 0) {
  return makePacket(packetHeader(17, minor, from, 0, to, toUser, World::kNow), body);
}

TEST_F(CuldraveNotice, MessageBaseNoticesForEachUnreachedNode) {
  tree.setNodes({5, 10, 20, 30, 77, 4321, World::kCuldraveNode});
  // These lists name the host of each base: 30 for GENERAL and 4321 for SYSOPS. SUBS.1 below gives
  // 99 for the base numbered 1000; that node is absent from setNodes, so a host need not be in the
  // node index.
  tree.writeNetFile("SUBS.LST", "GENERAL 30\r\nSYSOPS 4321\r\n");
  Packet numbered = makePacket(packetHeader(3, 1000, 5, 12, 77, 0, kOld), "the post itself");
  tree.writeNetFile("SUBS.1", "1000 99\r\n");
  std::vector<Packet> out = purge({
      post("SYSOPS", 12, {77}),
      post("sysops", 0, {77}),  // from user 0: no lookup, back to the post's node
      numbered,
      post("SYSOPS", 12, {4321}),  // the only destination is the host itself
      post("GENERAL", 12, {10, 20, 30}),
  });
  // Five notices come from five posts. The post to 4321 gives none and GENERAL gives two, from 10
  // and 20, because its third destination, 30, is the host. The name keeps the post's own
  // spelling, and the numbered post has an empty name with its number in the minor type.
  std::vector<Packet> expected = {
      notice17(77, 4321, 12, std::string("SYSOPS\0", 7)),
      notice17(77, 5, 0, std::string("sysops\0", 7)),
      notice17(77, 99, 12, std::string(1, '\0'), 1000),
      notice17(10, 30, 12, std::string("GENERAL\0", 8)),
      notice17(20, 30, 12, std::string("GENERAL\0", 8)),
  };
  EXPECT_EQ(packetBytes(out), packetBytes(expected));

  // With option P posts are discarded without notices.
  EXPECT_TRUE(purge({post("SYSOPS", 12, {77}), numbered}, {"-1P"}).empty());
  EXPECT_FALSE(tree.hasNetFile("DEAD.NET"));
}

// All the lists exist at first, each giving another host. Every round must find the host of the
// first list still there, which is then removed so that the next one in the order decides.
TEST_F(CuldraveNotice, MessageBaseListsAreSearchedInTheirOrder) {
  struct Stage {
    std::string file;  // relative to the tree
    std::string text;
    uint16_t host;
  };
  // The details of each list are tested too. In NNBASE.NET "BASE 2" has no third token and is
  // passed over, and "base" matches whatever its case. In SUBS.XTR the first "$" line for the base
  // wins, giving 8 and not 103.
  const std::vector<Stage> stages = {
      {"NET/NNBASE.NET", "OTHER 1 2\r\nBASE 2\r\nbase x 101\r\n", 101},  // third token
      {"NET/NNALL.NET", "BASE 102\r\n", 102},
      {"DATA/SUBS.XTR", "BASE 9\r\n$ BASE 8\r\n$A\tBASE 103\r\n", 8},  // only "$" lines
      {"NET/SUBS.LST", "BASE 104 extra\r\n", 104},
      {"NET/SUBS.0", "BASE 105\r\n", 105},
  };
  for (const Stage& s : stages) tree.dir.write(s.file, s.text);
  for (const Stage& s : stages) {
    std::vector<Packet> out = purge({post("BASE", 12, {77})});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].header.to_node, s.host) << s.file;
    std::filesystem::remove(tree.dir / s.file);
  }
  // The numbered series ends at its first gap from SUBS.1 on; SUBS.0 may be missing.
  tree.dir.write("NET/SUBS.1", "X 1\r\n");
  tree.dir.write("NET/SUBS.3", "BASE 107\r\n");
  // SUBS.2 is missing, so SUBS.3 is not reached and no host is found; the notice then goes back to
  // node 5, where the post came from.
  EXPECT_EQ(purge({post("BASE", 12, {77})})[0].header.to_node, 5);
  tree.dir.write("NET/SUBS.2", "BASE 106\r\n");
  // With the gap filled the series goes on to SUBS.2, whose 106 is found before the 107 in SUBS.3.
  EXPECT_EQ(purge({post("BASE", 12, {77})})[0].header.to_node, 106);
}

}  // namespace
}  // namespace karv::testing
