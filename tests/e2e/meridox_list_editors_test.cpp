// The callout editor ("$"), the alias file editor ("*"), the subscriber-list editor ("M") and
// the subscriber refresh ("P") of the built MERIDOX, driven with keys from a pipe: one session
// per editor that runs every command, with the screens and the files written checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixture/world.h"

namespace karv::testing {
namespace {

constexpr const char* kCalloutHead =
    "\f\r Node #  Cost   Flags     M#  Days Freq.  Hours  MinKb  Ins  Password\n"
    " ------  ----  ---------  --  ---- -----  -----  -----  ---  --------\n";

std::string after(const std::string& text, const std::string& marker) {
  size_t at = text.find(marker);
  return at == std::string::npos ? std::string() : text.substr(at + marker.size());
}

// CR LF lines read back as LF.
std::string unDos(const std::string& raw) {
  std::string text;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text.push_back(raw[i]);
  }
  return text;
}

// A door file that gives user access (line 12 is 0).
std::string userDoorFile() {
  std::string text;
  for (unsigned n = 1; n <= 14; ++n) text += (n == 12 ? "0" : std::to_string(n)) + "\r\n";
  return text;
}

class ListEditors : public ::testing::Test {
 protected:
  World tree{World::meridox};
};

TEST_F(ListEditors, CalloutEditorSessionTouchesEveryCommandAndSaves) {
  tree.addNetwork("ALPHA", 100, {}, "@100 200=1.25\n@200 100=1.25\n");
  tree.writeText("NET0/CALLOUT.NET",
                 "@200   \"PASSWD\" &+~   %5  /3  (6  )22\n@300   +~\n");
  // Move to 200, flip every option, set every value, hide and restore the password, go to
  // 300 and back, sort, help; then save the network and quit.
  std::string keys =
      "$+sbc*nraplD2\r4\rf3\ri2\rk500\rm7\rw23\r8\r\"y\"e300\r-o?q"
      "sqy";
  RunOutput r = tree.run({}, keys);
  EXPECT_EQ(r.exitCode, 0);
  std::string session = after(r.output, "\nCommand :$\n");
  EXPECT_EQ(session.find("PASSWD"), std::string::npos) << "the password is never shown";
  // The first screen: no entry current, 300 without a connection costs -1.00.
  const std::string first =
      std::string(kCalloutHead) +
      " @200    1.25  S---NR---   5  3/ 0    0   06-22      0    0  ********\n"
      " @300   -1.00  ----NR---   0  0/ 0    0   00-24      0    0  \n"
      "\nCallout Editor :+\n" + kCalloutHead;
  EXPECT_EQ(session.substr(0, first.size()), first) << session;
  // After every change, before the password key.
  EXPECT_NE(session.find(">@200    1.25  -BC*--APL   7  2/ 4    3   08-23    500    2  ********\n"
                         " @300   -1.00  ----NR---   0  0/ 0    0   00-24      0    0  \n"
                         "\nCallout Editor :\"\nDelete network password? " +
                         std::string(kCalloutHead) +
                         ">@200    1.25  -BC*--APL   7  2/ 4    3   08-23    500    2  \n"),
            std::string::npos)
      << session;
  EXPECT_NE(session.find("\nCallout Editor :E\nALPHA Node # ? 300\n" + std::string(kCalloutHead) +
                         " @200    1.25  -BC*--APL   7  2/ 4    3   08-23    500    2  ********\n"
                         ">@300 "),
            std::string::npos)
      << session;
  EXPECT_NE(session.find("\nCallout Editor :?\n"), std::string::npos);
  EXPECT_NE(session.find("\nCallout Editor :Q\n\nCommand :S\n"), std::string::npos);
  // Switching "*" on asked node 200 for its alias list.
  std::vector<Packet> sent = tree.outbound();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header.to_node, 200);
  EXPECT_EQ(sent[0].header.from_node, 100);
  EXPECT_EQ(sent[0].header.main_type, 8);
  EXPECT_EQ(sent[0].header.minor_type, 14);
  EXPECT_EQ(sent[0].header.length, 0u);
  EXPECT_EQ(sent[0].header.list_len, 0);
  // The saved file keeps the password as the file stores it; 300 has no connection and goes.
  EXPECT_EQ(unDos(tree.read("NET0/CALLOUT.NET")),
            "@200   \"PASSWD\" ^*;$=- %7  /2  !3  #4  (8  )23 |500 \\2 \n");
}

TEST_F(ListEditors, CalloutEditorHiddenPasswordIsNotSaved) {
  tree.addNetwork("ALPHA", 100, {}, "@100 200=1.25\n@200 100=1.25\n");
  tree.writeText("NET0/CALLOUT.NET", "@200   \"PASSWD\" &+~\n");
  RunOutput r = tree.run({}, "$+\"yqsqy");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(unDos(tree.read("NET0/CALLOUT.NET")), "@200   &+~  \n");
}

TEST_F(ListEditors, AliasEditorSessionTouchesEveryCommand) {
  tree.addNetwork("ALPHA");
  tree.addNetwork("BETA");
  // The data directory's file is spelled in lower case; it is the one read and replaced.
  tree.writeText("DATA/aliases.net", "@12.ALPHA @345.beta\nJoe@345.BETA @9.gamma x.y @\n");
  tree.writeText("MORE.TXT", "@7.alpha @8.BETA\n");
  std::string keys =
      "*\tl\tlrmore.txt\rr\rO\twout.txt\rw\rsa300\rn0\ra\r?cpq"
      "q";
  RunOutput r = tree.run({}, keys);
  EXPECT_EQ(r.exitCode, 0);
  std::string session = after(r.output, "\nCommand :*\n");
  const std::string expected =
      "\n0 Entries, 0 Systems\n\nAlias Command: \t\n"
      "\n0 Entries, 0 Systems\n\nAlias Command: L\n"
      "\n3 Entries, 1 Systems\n\nAlias Command: \t\n"
      "  0: [001]  @9.gamma\n"
      "  1: [001]  @345.BETA\n"
      "  2: [001]  @12.ALPHA\n"
      "\n3 Entries, 1 Systems\n\nAlias Command: L\n"
      "\n3 Entries, 1 Systems\n\nAlias Command: R\nNetwork Alias File: MORE.TXT\n"
      "\n5 Entries, 2 Systems\n\nAlias Command: R\nNetwork Alias File: \n"
      "\n5 Entries, 2 Systems\n\nAlias Command: O\nSorting\r"
      "\n5 Entries, 2 Systems\n\nAlias Command: \t\n"
      "  0: [001]  @7.ALPHA\n"
      "  1: [002]  @12.ALPHA\n"
      "  2: [001]  @8.BETA\n"
      "  3: [002]  @345.BETA\n"
      "  4: [002]  @9.gamma\n"
      "\n5 Entries, 2 Systems\n\nAlias Command: W\nNetwork Alias File: OUT.TXT\nSorting\r"
      "\n5 Entries, 2 Systems\n\nAlias Command: W\nNetwork Alias File: \n"
      "\n5 Entries, 2 Systems\n\nAlias Command: S\nSorting\r"
      "\n5 Entries, 2 Systems\n\nAlias Command: A\nALPHA Node #: 300\n";
  EXPECT_EQ(session.substr(0, expected.size()), expected) << session;
  EXPECT_NE(session.find("\n5 Entries, 2 Systems\n\nAlias Command: ?\n"), std::string::npos);
  EXPECT_NE(session.find("\n5 Entries, 2 Systems\n\nAlias Command: C\n"
                         "\n0 Entries, 0 Systems\n\nAlias Command: P\n"
                         "\n0 Entries, 0 Systems\n\nAlias Command: Q\n\nCommand :Q\n"),
            std::string::npos)
      << session;
  // "A" asked node 300 for its alias file, "N" every other node for its alias list.
  std::vector<Packet> sent = tree.outbound();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header.to_node, 300);
  EXPECT_EQ(sent[0].header.minor_type, 13);
  EXPECT_EQ(sent[1].header.to_node, 0);
  EXPECT_EQ(sent[1].header.minor_type, 14);
  EXPECT_EQ(sent[1].list, (std::vector<uint16_t>{200, 300}));
  for (const Packet& p : sent) {
    EXPECT_EQ(p.header.main_type, 8);
    EXPECT_EQ(p.header.length, 0u);
  }
  const std::string file = "@7.ALPHA @8.BETA \n@12.ALPHA @345.BETA @9.gamma \n";
  EXPECT_EQ(unDos(tree.read("OUT.TXT")), file);
  EXPECT_EQ(tree.read("DATA/aliases.net"), "@7.ALPHA @8.BETA \r\n@12.ALPHA @345.BETA @9.gamma \r\n");
  EXPECT_FALSE(tree.exists("DATA/ALIASES.NET"));
}

TEST_F(ListEditors, SubscriberEditorSessionTouchesEveryCommand) {
  tree.addNetwork("ALPHA");  // nodes 100, 200 and 300
  tree.writeText("NET0/N5.NET", "300\n99\n200\n300\nletters\n");
  // Read sub 5, delete and add, write it back; "F" builds the list of every node with
  // "second" in its name; clear and try to write; read a missing list; help; quit.
  std::string keys =
      "Mr5\rd99\ra100\rwffnsecond\rqqwcwx.net\rrNOPE\r?q"
      "q";
  RunOutput r = tree.run({}, keys);
  EXPECT_EQ(r.exitCode, 0);
  std::string session = after(r.output, "\nCommand :M\n");
  const std::string start =
      "\nSubs Editor :R\nEnter Sub # or Filename: 5\n"
      "\f\rNode Listing for NET0\\N5.NET (5):\n\n*@99\t @200\t @300\t\n\n3 Nodes listed\n"
      "\nSubs Editor :D\nEnter Node # to delete: 99\n"
      "\f\rNode Listing for NET0\\N5.NET (5):\n\n @200\t @300\t\n\n2 Nodes listed\n"
      "\nSubs Editor :A\nEnter Node # to add: 100\n"
      "\f\rNode Listing for NET0\\N5.NET (5):\n\n @100\t @200\t @300\t\n\n3 Nodes listed\n"
      "\nSubs Editor :W\n"
      "\f\rNode Listing for NET0\\N5.NET (5):\n\n @100\t @200\t @300\t\n\n3 Nodes listed\n"
      "\nSubs Editor :F\n";
  EXPECT_EQ(session.substr(0, start.size()), start) << session;
  // Back from the node editor: the condition's list, no sub number, the same file.
  EXPECT_NE(session.find("\f\rNode Listing for NET0\\N5.NET :\n\n @200\t\n\n1 Node listed\n"
                         "\nSubs Editor :W\n"),
            std::string::npos)
      << session;
  EXPECT_NE(session.find("\nSubs Editor :C\n\nSubs Editor :W\nEnter Pathname: X.NET\n"
                         "\nSubs Editor :R\nEnter Sub # or Filename: NOPE\n"
                         "\nSubs Editor :?\n"),
            std::string::npos)
      << session;
  EXPECT_NE(session.find("\nSubs Editor :Q\n\nCommand :Q\n"), std::string::npos);
  EXPECT_EQ(unDos(tree.read("NET0/N5.NET")), "200\n");
  EXPECT_FALSE(tree.exists("X.NET"));
}

TEST_F(ListEditors, RefreshRewritesEveryNumberedList) {
  tree.addNetwork("ALPHA");
  tree.writeText("NET0/N30.NET", "300\n100\n300\n99\n");
  tree.writeText("NET0/n4.net", "200 Second System\n");
  tree.writeText("NET0/NEWS.NET", "300\n99\n");
  tree.writeText("NET0/NALL.NET", "300\n99\n");
  tree.writeText("NET0/N7.NET", "");
  RunOutput r = tree.run({}, "Pq");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.output.find("\nCommand :P\nProcessing N30.NET\t\rProcessing N7.NET\t\r"
                          "Processing n4.net\t\r\nCommand :Q\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(tree.read("NET0/N30.NET"), "100\r\n300\r\n");
  EXPECT_EQ(unDos(tree.read("NET0/n4.net")), "200\n");
  EXPECT_EQ(unDos(tree.read("NET0/NEWS.NET")), "300\n99\n");
  EXPECT_EQ(unDos(tree.read("NET0/NALL.NET")), "300\n99\n");
  EXPECT_EQ(tree.read("NET0/N7.NET"), "");
  // With SubscriberNames (installation option) each line carries the system's name.
  tree.write("MERIDOX.INI", "options = SubscriberNames\n");
  r = tree.run({}, "Pq");
  EXPECT_EQ(unDos(tree.read("NET0/N30.NET")), "100    Own System\n300    Third System\n");
}

TEST_F(ListEditors, UserAccessReachesNoEditorAndChangesNoFile) {
  tree.addNetwork("ALPHA", 100, {}, "@100 200=1.25\n@200 100=1.25\n");
  tree.writeText("NET0/CALLOUT.NET", "@200   \"PASSWD\" &+~\n");
  tree.writeText("DATA/ALIASES.NET", "@1.ALPHA\n");
  tree.writeText("NET0/N5.NET", "300\n99\n200\n");
  tree.write("CHAIN.TXT", userDoorFile());
  const std::vector<std::string> before = tree.list("NET0");
  const std::string callouts = tree.read("NET0/CALLOUT.NET");
  // Each editor key, then keys that would change and write something inside it.
  RunOutput r = tree.run({}, "$+s\"y*lsMr5\rwP" "q", {{"BBS", "KARV 1"}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.output.find("\nUser access granted\n"), std::string::npos);
  EXPECT_EQ(r.output.find("Callout Editor"), std::string::npos);
  EXPECT_EQ(r.output.find("Alias Command"), std::string::npos);
  EXPECT_EQ(r.output.find("Subs Editor"), std::string::npos);
  EXPECT_EQ(r.output.find("Processing"), std::string::npos);
  EXPECT_EQ(tree.list("NET0"), before);
  EXPECT_EQ(tree.read("NET0/CALLOUT.NET"), callouts);
  EXPECT_EQ(unDos(tree.read("DATA/ALIASES.NET")), "@1.ALPHA\n");
  EXPECT_EQ(unDos(tree.read("NET0/N5.NET")), "300\n99\n200\n");
}

}  // namespace
}  // namespace karv::testing
