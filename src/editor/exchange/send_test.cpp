#include "editor/exchange/send.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/packet.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::Packet;
using testing::World;

// Node 30 is in the list on purpose: a broadcast has to leave the own node out and reach 10, 20,
// 40 and 50.
constexpr const char* kFiveNodes =
    "@10 & *206-555-0010 \"Ten\"\n"
    "@20   *206-555-0020 \"Twenty\"\n"
    "@30   *206-555-0030 \"Thirty\"\n"
    "@40   *206-555-0040 \"Forty\"\n"
    "@50   *206-555-0050 \"Fifty\"\n";

// A loaded network of five nodes; this system is node 30.
struct SendWorld : World {
  // The list must be on disk before loadNetwork reads it. The output is cleared last, so a test
  // that compares console text sees only what its own sends print. The user numbers 4 and 6
  // differ, so a header with the two swapped would fail.
  SendWorld() : World(1, 30) {
    writeText("NET0/BBSLIST.NET", kFiveNodes);
    loadNetwork(state, 0, false);
    state.to_user = 4;
    state.from_user = 6;
    console.clearOutput();
  }
  // Fails the test when the parser does not call the file complete, so a torn packet cannot pass
  // as a shorter list. It uses EXPECT because an ASSERT macro needs a function returning void.
  std::vector<Packet> sent(const char* file = "NET0/P1.NET") const {
    bool complete = false;
    std::vector<Packet> packets = testing::parsePackets(read(file), &complete);
    EXPECT_TRUE(complete);
    return packets;
  }
  // An executable script at rel.
  void script(const std::string& rel, const std::string& body) const {
    // The first line lets a shell script stand in for an encoder program; the execute permission
    // set after it is what makes it runnable.
    write(rel, "#!/bin/sh\n" + body);
    ::chmod((dir / rel).c_str(), 0755);
  }
};

// A single destination goes into to_node with no list (list_len 0). The length 4 is the size of
// "body".
TEST(SendPacket, OneDestinationGetsAHeaderWithTheEditorsUserNumbers) {
  SendWorld w;
  EXPECT_GE(sendPacket(w.state, 0, 20, "body", MainType::NetworkFile, 4, false), 0);
  std::vector<Packet> sent = w.sent();
  ASSERT_EQ(sent.size(), 1u);
  const PacketHeader& h = sent[0].header;
  EXPECT_EQ(h.to_node, 20);
  EXPECT_EQ(h.to_user, 4);
  EXPECT_EQ(h.from_node, 30);
  EXPECT_EQ(h.from_user, 6);
  EXPECT_EQ(h.main_type, MainType::NetworkFile);
  EXPECT_EQ(h.minor_type, 4);
  EXPECT_EQ(h.list_len, 0);
  EXPECT_EQ(h.date, World::now());
  EXPECT_EQ(h.length, 4u);
  EXPECT_EQ(h.method, 0);
  EXPECT_EQ(sent[0].body, "body");
  EXPECT_EQ(w.console.output(), "");  // progress off
}

TEST(SendPacket, NodeZeroGoesToTheSelectionOrToEveryOtherNode) {
  SendWorld w;
  sendPacket(w.state, 0, 0, "all", MainType::NetworkFile, 1, true);
  ASSERT_EQ(selectionAdd(w.state, 0, 50), SelectionInserted);
  ASSERT_EQ(selectionAdd(w.state, 0, 10), SelectionInserted);
  sendPacket(w.state, 0, 0, "some", MainType::NetworkFile, 1, true);
  std::vector<Packet> sent = w.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header.to_node, 0);
  EXPECT_EQ(sent[0].header.list_len, 4);
  EXPECT_EQ(sent[0].list, (std::vector<uint16_t>{10, 20, 40, 50}));
  EXPECT_EQ(sent[1].header.list_len, 2);
  EXPECT_EQ(sent[1].list, (std::vector<uint16_t>{10, 50}));
  EXPECT_EQ(sent[1].body, "some");
  EXPECT_EQ(w.console.output(), "Sending \rSending \r");
}

// A broadcast with nobody to receive it is not an error: the result is non-negative, yet no
// pending file is created. A caller cannot take the result as proof that a packet was queued.
TEST(SendPacket, ANetworkWithNoOtherNodeSendsABroadcastNowhere) {
  World w(1, 30);
  w.writeText("NET0/BBSLIST.NET", "@30 \"Alone\"\n");
  loadNetwork(w.state, 0, false);
  EXPECT_GE(sendPacket(w.state, 0, 0, "x", MainType::NetworkFile, 1, false), 0);
  EXPECT_FALSE(w.exists("NET0/P1.NET"));
}

// The main type changes from Directive to Mail while the minor type stays. Methods 3 and 5 are set
// beforehand so that the 0 in the header and the state must come from the send itself. The second
// packet still goes to user 4, which shows that user 1 was not stored in the state.
TEST(SendPacket, AMessageToTheOwnNodeBecomesMailToUserOne) {
  SendWorld w;
  w.state.settings.defaultMethod = 3;
  w.state.currentMethod = 5;
  sendPacket(w.state, 0, 30, "feedback", MainType::Directive, Directive::SysopMessage, false);
  EXPECT_EQ(w.state.currentMethod, 0);
  sendPacket(w.state, 0, 20, "next", MainType::NetworkFile, 0, false);
  std::vector<Packet> sent = w.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header.main_type, MainType::Mail);
  EXPECT_EQ(sent[0].header.minor_type, Directive::SysopMessage);
  EXPECT_EQ(sent[0].header.to_node, 30);
  EXPECT_EQ(sent[0].header.to_user, 1);
  EXPECT_EQ(sent[0].header.method, 0);
  EXPECT_EQ(sent[1].header.to_user, 4);
}

// The two updates are stored differently: BBSLIST.OUT gets the bare text without a header,
// CONNECT.OUT a whole packet. Default method 2 is set to show that neither path uses it.
TEST(SendPacket, UpdatesGoToTheOutFilesWhenTheOptionIsSet) {
  SendWorld w;
  w.state.settings.options = UpdatesToOutFiles;
  w.state.settings.defaultMethod = 2;
  sendPacket(w.state, 0, 0, "@10 \"Ten\"\n", MainType::Directive, Directive::NodeListUpdate, false);
  sendPacket(w.state, 0, 20, "@10 20=1.00\n", MainType::Directive, Directive::ConnectionUpdate,
             false);
  EXPECT_EQ(w.read("NET0/BBSLIST.OUT"), "@10 \"Ten\"\n");
  std::vector<Packet> out = w.sent("NET0/CONNECT.OUT");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].header.to_node, 20);
  EXPECT_EQ(out[0].header.method, 0);
  EXPECT_EQ(out[0].body, "@10 20=1.00\n");
  EXPECT_FALSE(w.exists("NET0/P1.NET"));
  EXPECT_EQ(w.state.currentMethod, 0);
}

TEST(SendPacket, AnInstanceNumberNamesTheOutboundFile) {
  SendWorld w;
  w.state.instance = 2;
  sendPacket(w.state, 0, 20, "x", MainType::NetworkFile, 0, false);
  EXPECT_EQ(w.sent("NET0/P1-P-2.NET").size(), 1u);
  EXPECT_FALSE(w.exists("NET0/P1.NET"));
}

// A directory cannot be opened for appending whatever the permissions, so this also holds when the
// tests run as root.
TEST(SendPacket, AnOutboundFileThatCannotBeOpenedGivesANegativeResult) {
  SendWorld w;
  std::filesystem::create_directories(w.dir / "NET0/P1.NET");  // a directory in its place
  EXPECT_LT(sendPacket(w.state, 0, 20, "x", MainType::NetworkFile, 0, false), 0);
}

// The encoder records its arguments and marks the body, so the test sees that it ran.
constexpr const char* kEncoder =
    "echo \"$@\" >> args.txt\n"
    "{ printf 'ENC:'; cat \"$1\"; } > \"$1.new\" && mv \"$1.new\" \"$1\"\n";

// A missing or non-executable encoder makes the packet go out plain with method 0, and
// currentMethod drops to 0 with it. The recorded arguments are the temporary file, the minor type,
// the main type and the own node: "12 8 30" for the version request, "0 1 30" for the network
// file.
TEST(SendPacket, TheEncoderIsFoundInTheNetworkDirectoryThenTheCurrentOne) {
  struct Case {
    const char* name;
    const char* where;  // where EN3.EXE lies, "" for nowhere
    bool executable;
    uint16_t method;  // of the packet sent
    const char* body;
  };
  const Case cases[] = {
      {"in the network directory", "NET0/EN3.EXE", true, 3, "ENC:data"},
      {"in the current directory", "EN3.EXE", true, 3, "ENC:data"},
      {"nowhere", "", true, 0, "data"},
      {"present but not a program", "EN3.EXE", false, 0, "data"},
  };
  // Every case gets its own world, since the encoder script, args.txt and currentMethod would
  // otherwise leak into the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendWorld w;
    w.state.settings.defaultMethod = 3;
    if (*c.where != '\0') {
      w.script(c.where, kEncoder);
      if (!c.executable) ::chmod((w.dir / c.where).c_str(), 0644);
    }
    sendPacket(w.state, 0, 20, "data", MainType::Directive, Directive::VersionRequest, true);
    sendPacket(w.state, 0, 20, "next", MainType::NetworkFile, 0, false);
    std::vector<Packet> sent = w.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header.method, c.method);
    EXPECT_EQ(sent[0].body, c.body);
    // The length counts the body after encoding: 8 for "ENC:data", 4 for plain "data".
    EXPECT_EQ(sent[0].header.length, std::string(c.body).size());
    // A packet of another main type uses what the directive left in currentMethod.
    EXPECT_EQ(sent[1].header.method, c.method);
    EXPECT_EQ(w.state.currentMethod, c.method);
    EXPECT_FALSE(w.exists("TEMP/TEMPDE.NET"));
    if (c.method != 0) {
      std::string where = std::string(c.where) == "EN3.EXE" ? "EN3.EXE" : "NET0\\EN3.EXE";
      EXPECT_EQ(w.console.output(), "Encoding using " + where + "\rSending \r");
      EXPECT_EQ(w.read("args.txt"), "TEMP/TEMPDE.NET 12 8 30\nTEMP/TEMPDE.NET 0 1 30\n");
      EXPECT_EQ(sent[1].body, "ENC:next");
    }
  }
}

TEST(SendFile, AFileIsSentWholeAndAMissingOneSendsNothing) {
  SendWorld w;
  std::string big(40000, 'b');
  w.write("BIG.DAT", big);
  sendFile(w.state, 0, 20, "BIG.DAT", MainType::NetworkFile, 0);
  sendFile(w.state, 0, 20, "MISSING.DAT", MainType::NetworkFile, 0);
  std::vector<Packet> sent = w.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header.length, 40000u);
  EXPECT_EQ(sent[0].body, big);
  EXPECT_EQ(w.console.output(), "Sending \r");
}

// Text of just over 150,000 bytes needs three pieces, as two hold at most 131,070. Comparing the
// joined bodies with the text shows that no line is lost, repeated or out of order.
TEST(SendFile, ADirectiveFileLongerThanOneBodyGoesOutInWholeLines) {
  SendWorld w;
  std::string text;
  for (int i = 0; text.size() < 150000; ++i) text += "@" + std::to_string(i) + " \"A node\"\r\n";
  w.write("BIG.UPD", text);
  sendFile(w.state, 0, 20, "BIG.UPD", MainType::Directive, Directive::NodeListUpdate);
  std::vector<Packet> sent = w.sent();
  ASSERT_EQ(sent.size(), 3u);
  std::string joined;
  for (const Packet& p : sent) {
    EXPECT_LE(p.body.size(), kDirectiveBodyLimit);
    EXPECT_EQ(p.body.back(), '\n');
    EXPECT_EQ(p.header.minor_type, Directive::NodeListUpdate);
    joined += p.body;
  }
  EXPECT_EQ(joined, text);
}

// A connection change file runs each node's entry over an "@n" line and tab-indented
// continuation lines: every directive it goes out in begins with an entry of its own.
TEST(SendFile, AnUpdateFileIsCutOnlyBeforeAnEntry) {
  SendWorld w;
  std::string text;
  for (int n = 1000; text.size() < 150000; ++n) {
    text += "@" + std::to_string(n);
    for (int k = 0; k < 60; ++k) {
      text += (k > 0 && k % 12 == 0) ? "\r\n\t" : " ";
      text += std::to_string(1000 + (n + k) % 300) + "=1." + std::to_string(10 + k);
    }
    text += "\r\n";
  }
  w.write("CONNECT.NET", text);
  sendFile(w.state, 0, 20, "CONNECT.NET", MainType::Directive, Directive::ConnectionUpdate);
  std::vector<Packet> sent = w.sent();
  ASSERT_EQ(sent.size(), 3u);
  std::string joined;
  for (const Packet& p : sent) {
    EXPECT_LE(p.body.size(), kDirectiveBodyLimit);
    EXPECT_EQ(p.body.front(), '@') << p.body.substr(0, 40);
    EXPECT_TRUE(p.body.ends_with("\r\n"));
    joined += p.body;
  }
  EXPECT_EQ(joined, text);
}

TEST(SplitAtEntries, PiecesBeginWithAnEntryWhereOneFits) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(splitAtEntries("@1 a\n\tb\n@2 c\n\td\n", 12), (Pieces{"@1 a\n\tb\n", "@2 c\n\td\n"}));
  EXPECT_EQ(splitAtEntries("@1 a\n@2 b\n@3 c\n", 12), (Pieces{"@1 a\n@2 b\n", "@3 c\n"}));
  // An entry longer than the limit is cut at its line ends.
  EXPECT_EQ(splitAtEntries("@1 aa\n\tbb\n\tcc\n", 8), (Pieces{"@1 aa\n", "\tbb\n\tcc\n"}));
  EXPECT_EQ(splitAtEntries("", 4), (Pieces{""}));
}

// With limit 4 the first window of "ab\ncd\nef" is "ab\nc", so the cut falls after the line end
// and gives "ab\n". Text of exactly the limit stays whole, and empty text gives one empty piece,
// not none.
TEST(SplitAtLines, PiecesEndAtLineEndsOrAtTheLimit) {
  EXPECT_EQ(splitAtLines("ab\ncd\nef", 4), (std::vector<std::string_view>{"ab\n", "cd\n", "ef"}));
  EXPECT_EQ(splitAtLines("abcdefghij", 4), (std::vector<std::string_view>{"abcd", "efgh", "ij"}));
  EXPECT_EQ(splitAtLines("abc\n", 4), (std::vector<std::string_view>{"abc\n"}));
  EXPECT_EQ(splitAtLines("", 4), (std::vector<std::string_view>{""}));
}

}  // namespace
}  // namespace karv::editor
