// The log-in of the built MERIDOX: started by the sysop (sysop access without a password) or
// by the BBS as a door (the door file's line 12 decides between user access and the system
// password).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixture/world.h"

namespace karv::testing {
namespace {

// A door file as the BBS writes it: CR LF lines, the caller's user number first and the
// line 12 given.
std::string doorFile(const std::string& line12, unsigned lines = 14) {
  std::string text;
  for (unsigned n = 1; n <= lines; ++n) {
    text += n == 1 ? "37" : n == 12 ? line12 : "line " + std::to_string(n);
    text += "\r\n";
  }
  return text;
}

class Login : public ::testing::Test {
 protected:
  Login() { tree.addNetwork("ALPHA"); }
  World tree{World::meridox};
};

TEST_F(Login, OutsideTheBbsTheSysopNeedsNoPassword) {
  for (std::optional<std::string> bbs :
       {std::optional<std::string>(), std::optional<std::string>("OTHER 1"),
        std::optional<std::string>("KARV"), std::optional<std::string>("karv 1")}) {
    RunOutput r = tree.run({}, "q", {{"BBS", bbs}});
    EXPECT_EQ(r.exitCode, 0) << bbs.value_or("(unset)");
    EXPECT_NE(r.output.find("\nSysop access granted\n"), std::string::npos) << bbs.value_or("");
    EXPECT_EQ(r.output.find("Password"), std::string::npos);
  }
}

TEST_F(Login, AsADoorWithoutItsFileTheEditorEndsWithCode10) {
  RunOutput r = tree.run({}, "q", {{"BBS", "KARV 3"}});
  EXPECT_EQ(r.exitCode, 10);
  EXPECT_NE(
      r.output.find("File \"CHAIN.TXT\" required and is missing.\n\nMERIDOX Aborted! (RC=10)\n"),
      std::string::npos)
      << r.output;

  tree.write("CHAIN.TXT", doorFile("0"));
  r = tree.run({"-FDOORS\\DOOR.SYS"}, "q", {{"BBS", "KARV 3"}});
  EXPECT_EQ(r.exitCode, 10);
  EXPECT_NE(r.output.find("File \"DOORS\\DOOR.SYS\" required and is missing."), std::string::npos);
}

TEST_F(Login, LineTwelveDecidesBetweenUserAccessAndThePassword) {
  struct Case {
    const char* name;
    std::string door;
    std::string keys;
    int code;
    const char* tail;
  };
  const Case cases[] = {
      {"line 12 is 0", doorFile("0"), "q", 0, "\nUser access granted\n\nCommand :Q\n"},
      {"fewer than 12 lines", doorFile("1", 11), "q", 0, "\nUser access granted\n\nCommand :Q\n"},
      {"line 12 not a number", doorFile("yes"), "q", 0, "\nUser access granted\n\nCommand :Q\n"},
      {"right password", doorFile("1"), "lightHouse\rq", 0,
       "Enter System Password\t\t\t\n\nSY: ##########\n\nSysop access granted\n\nCommand :Q\n"},
      {"wrong password", doorFile("255"), "lighthous\rq", 11,
       "Enter System Password\t\t\t\n\nSY: #########\n\aIncorrect System Password!\a\n\n"
       "MERIDOX Aborted! (RC=11)\n"},
      // Lines end at CR only: LF alone ends none, so this file is one line and has no line 12.
      {"lines ended by LF alone", "37\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n1\n", "q", 0,
       "\nUser access granted\n\nCommand :Q\n"},
      // Only one LF right after a CR is skipped; a second one begins the next line, whose
      // number still reads.
      {"CR LF LF", "37\r\n\n0\rx\rx\rx\rx\rx\rx\rx\rx\rx\r\n\n1\r\n", "x\r", 11,
       "SY: #\n\aIncorrect System Password!\a\n\nMERIDOX Aborted! (RC=11)\n"},
      {"lines ended by CR alone", "37\r2\r3\r4\r5\r6\r7\r8\r9\r10\r11\r1\r", "x\r", 11,
       "SY: #\n\aIncorrect System Password!\a\n\nMERIDOX Aborted! (RC=11)\n"},
  };
  for (const Case& c : cases) {
    tree.write("CHAIN.TXT", c.door);
    RunOutput r = tree.run({}, c.keys, {{"BBS", "KARV 3"}});
    EXPECT_EQ(r.exitCode, c.code) << c.name;
    std::string tail(c.tail);
    EXPECT_EQ(r.output.substr(r.output.size() - std::min(r.output.size(), tail.size())), tail)
        << c.name;
  }
}

TEST_F(Login, UserAccessIgnoresTheSysopCommands) {
  tree.write("CHAIN.TXT", doorFile("0"));
  tree.write("TEXT/MERIDOX.MSG",
             "\xFE"
             "1\nsysop help\n\xFE"
             "2\nuser help\n");
  // S, W, U, TAB, !, $, *, A, M, P and T print nothing and write nothing; R only sorts.
  RunOutput r = tree.run({}, "SWU\t!$*AMPTR?q", {{"BBS", "KARV 3"}});
  EXPECT_EQ(r.exitCode, 0);
  size_t start = r.output.find("\nUser access granted\n");
  ASSERT_NE(start, std::string::npos);
  std::string expected = "\nUser access granted\n";
  for (const char* key : {"S", "W", "U", "\t", "!", "$", "*", "A", "M", "P", "T", "R"}) {
    expected += std::string("\nCommand :") + key + "\n";
  }
  expected += "\nCommand :?\n\n\n\nuser help\n\nCommand :Q\n";
  EXPECT_EQ(r.output.substr(start), expected);
  EXPECT_EQ(tree.list("NET0"), std::vector<std::string>{"BBSLIST.NET"});
}

}  // namespace
}  // namespace karv::testing
