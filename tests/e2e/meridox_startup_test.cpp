// MERIDOX's start-up, run as the built program: the return codes and their messages, the
// network table from NETWORKS.DAT, the starting network and the command-line parameters.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "common/format.h"
#include "editor/core/return_codes.h"
#include "tests/fixture/world.h"

namespace karv::testing {
namespace {

// Several tests use this string's length as the offset at which the first line after the banner
// must start, so a changed banner text shifts those checks with it.
constexpr const char* kBanner = "\n\f\rKARV Network Editor - Version 1.54 [Apr 15 1996]\n";

// Builds the tail an aborted run must end with. For code 4 it is the message, an empty line, then
// "MERIDOX Aborted! (RC=4)" and a newline. Compared through endsWith, it also requires that
// nothing is printed afterwards.
std::string aborted(const std::string& message, unsigned code) {
  return message + "\n\nMERIDOX Aborted! (RC=" + std::to_string(code) + ")\n";
}

bool endsWith(const std::string& text, const std::string& tail) {
  // The length test must come first. With a 3-byte text and a 5-byte tail the unsigned subtraction
  // would wrap to a huge position, and compare would throw std::out_of_range instead of giving
  // false.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class Startup : public ::testing::Test {
 protected:
  // GoogleTest constructs a new fixture object for each test, so every test starts with its own
  // World.
  World tree{World::meridox};
};

TEST_F(Startup, ASysopSessionStartsWithTheBannerAndEndsOnQ) {
  tree.addNetwork("ALPHA");
  RunOutput r = tree.run({}, "q");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output.substr(0, std::string(kBanner).size()), kBanner);
  EXPECT_NE(r.output.find("Reading Network:  ALPHA (1 of 1)\n\r"), std::string::npos);
  EXPECT_NE(r.output.find("Reading file:  NET0\\BBSLIST.NET\t\r"), std::string::npos);
  // The input is a small "q" but the echo is "Q". Matching the end of the output shows that
  // leaving prints nothing more.
  EXPECT_TRUE(endsWith(r.output, "\nSysop access granted\n\nCommand :Q\n")) << r.output;
}

TEST_F(Startup, FatalConditionsEndWithTheirCodesAndMessages) {
  struct Case {
    const char* name;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    // Whatever a case needs must be reached through the World it is handed.
    void (*setUp)(World&);
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"no CONFIG.DAT", [](World& t) { t.remove("CONFIG.DAT"); }, 2,
       "Cannot load CONFIG.DAT\nCONFIG.DAT: No such file or directory"},
      {"no STATUS.DAT", [](World& t) { t.remove("DATA/STATUS.DAT"); }, 3,
       "Cannot load DATA\\STATUS.DAT\nDATA\\STATUS.DAT: No such file or directory"},
      {"CONFIG.DAT cut short",
       [](World& t) { t.write("CONFIG.DAT", t.read("CONFIG.DAT").substr(0, 100)); }, 3,
       "Cannot load STATUS.DAT\nSTATUS.DAT: No such file or directory\n"
       "CONFIG.DAT is 100 bytes, 5,660 expected"},
      {"no NETWORKS.DAT and no own node",
       [](World& t) {
         // Node number 0 matters as much as the absent table: with a node number set, the same
         // lack of networks gives the default network instead of code 6.
         t.config.setOwnNodeNumber(0);
         t.saveConfig();
       },
       6, "This system is not on any network."},
      {"empty NETWORKS.DAT and no own node",
       [](World& t) {
         t.config.setOwnNodeNumber(0);
         t.saveConfig();
         t.write("DATA/NETWORKS.DAT", "");
       },
       6, "This system is not on any network."},
      {"NETWORKS.DAT shorter than a record, no own node",
       [](World& t) {
         t.config.setOwnNodeNumber(0);
         t.saveConfig();
         // One byte short of a 100-byte record, so the file holds no whole network and must count
         // as empty.
         t.write("DATA/NETWORKS.DAT", std::string(99, 'x'));
       },
       6, "This system is not on any network."},
      {"own node not in the node list",
       [](World& t) { t.addNetwork("ALPHA", 555, defaultNodeList(100)); }, 9,
       "This system is not listed in ALPHA.\nthe node list NET0\\BBSLIST.NET has no line for @555"},
      {"own node not in the region files",
       [](World& t) {
         // The system's number is 555 while the list is made for node 100, so a list is there to
         // be searched but has no line for the system.
         t.addNetwork("ALPHA", 555, defaultNodeList(100));
         t.remove("NET0/BBSLIST.NET");
         // With BBSLIST.NET gone the lists are split by region: the "1" in BBSLIST.0 leads to
         // BBSLIST.1, which again holds node 100 and not 555.
         t.writeText("NET0/BBSLIST.0", "1\n");
         t.writeText("NET0/BBSLIST.1", defaultNodeList(100));
       },
       9,
       "This system is not listed in ALPHA.\nthe node lists of NET0\\ (BBSLIST.0 and its region "
       "files) have no line for @555"},
      {"no node list",
       [](World& t) {
         t.addNetwork("ALPHA");
         t.remove("NET0/BBSLIST.NET");
       },
       9, "This system is not listed in ALPHA.\nNET0\\BBSLIST.NET: No such file or directory"},
      {"no network directory",
       [](World& t) {
         t.addNetwork("ALPHA");
         t.remove("NET0/BBSLIST.NET");
         t.remove("NET0");
       },
       9, "This system is not listed in ALPHA.\nNET0\\: No such file or directory"},
  };
  for (const Case& c : cases) {
    // A new World for each case, because the set-ups delete files and rewrite the configuration,
    // which would otherwise carry over into the next case.
    World t(World::meridox);
    c.setUp(t);
    // The "q" lets a start that wrongly succeeds leave at the command prompt, so that it shows up
    // as a wrong exit code.
    RunOutput r = t.run({}, "q");
    EXPECT_EQ(r.exitCode, c.code) << c.name;
    EXPECT_TRUE(endsWith(r.output, aborted(c.message, c.code))) << c.name << "\n" << r.output;
    EXPECT_EQ(r.output.find("access granted"), std::string::npos) << c.name;
  }
}

TEST_F(Startup, AnUnreadableNetworksFileEndsWithCode4) {
  tree.addNetwork("ALPHA");
  std::string path = tree.dir / "DATA/NETWORKS.DAT";
  ::chmod(path.c_str(), 0);
  // Mode 0 does not stop a privileged user such as root. The file would then load normally and
  // code 4 could not occur, so the test is skipped.
  if (::access(path.c_str(), R_OK) == 0) GTEST_SKIP() << "running with rights to read any file";
  RunOutput r = tree.run({}, "q");
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(endsWith(r.output, aborted("Cannot load DATA\\NETWORKS.DAT", 4))) << r.output;
}

TEST_F(Startup, AReadOnlyStatusFileIsNamedAsReadableButNotWritable) {
  tree.addNetwork("ALPHA");
  std::string path = tree.dir / "DATA/STATUS.DAT";
  ::chmod(path.c_str(), 0444);
  // Mode 0444 keeps the file readable, which the expected message depends on. A privileged user
  // could still write it, hence the skip.
  if (::access(path.c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights to write any file";
  RunOutput r = tree.run({}, "q");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_TRUE(endsWith(r.output, aborted("Cannot load DATA\\STATUS.DAT\nDATA\\STATUS.DAT: "
                                         "Permission denied (it can be read, but MERIDOX "
                                         "writes it back)",
                                         3)))
      << r.output;
}

TEST_F(Startup, DirectoriesWrittenWithoutTheirSeparatorWork) {
  tree.addNetwork("ALPHA");
  tree.config.setDataDirectory("DATA");
  tree.config.setTempDirectory(tree.path() + "/TEMP");
  tree.saveConfig();
  RunOutput r = tree.run({}, "q");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // Joining directory and file name without adding a separator would produce exactly this name in
  // the top directory.
  EXPECT_FALSE(tree.exists("DATASTATUS.DAT"));
  std::vector<std::string> top = tree.list("");
  for (const std::string& name : top) {
    // rfind with position 0 tests for a prefix. A name beginning with DATA must be DATA itself, so
    // "DATASTATUS.DAT" would fail here; the next line does the same for TEMP.
    EXPECT_TRUE(name.rfind("DATA", 0) != 0 || name == "DATA") << name;
    EXPECT_TRUE(name.rfind("TEMP", 0) != 0 || name == "TEMP") << name;
  }
}

TEST_F(Startup, WithoutNetworksTheOwnNodeGetsTheDefaultNetwork) {
  // With no network added, the node list is looked for in the data directory itself and not in a
  // NET0 directory.
  tree.writeText("DATA/BBSLIST.NET", defaultNodeList(100));
  // The "d" prints the network table, whose row for the default network is checked below.
  RunOutput r = tree.run({}, "dq");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.output.find("Reading Network:  RADEZuv (1 of 1)\n\r"), std::string::npos);
  EXPECT_NE(r.output.find("Reading file:  DATA\\BBSLIST.NET"), std::string::npos);
  EXPECT_NE(r.output.find("> 0 RADEZuv           100   0  L"), std::string::npos) << r.output;
}

TEST_F(Startup, ANetworksFileOf250BytesHoldsTwoNetworks) {
  tree.addNetwork("ALPHA");
  tree.addNetwork("BRAVO");
  std::string bytes = tree.read("DATA/NETWORKS.DAT");
  // Establishes the record size the test relies on: two networks take 200 bytes, 100 each.
  ASSERT_EQ(bytes.size(), 200u);
  // Makes 250 bytes: two whole records and half of a third. The tail must not be counted, so the
  // start still says "1 of 2".
  tree.write("DATA/NETWORKS.DAT", bytes + std::string(50, '\x01'));
  RunOutput r = tree.run({}, "q");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.output.find("Reading Network:  ALPHA (1 of 2)\n\r"), std::string::npos);
}

TEST_F(Startup, TheStartingNetworkComesFromKarvNetOrKarvNetDat) {
  tree.addNetwork("ALPHA");
  tree.addNetwork("BRAVO", 100, defaultNodeList(100));
  tree.addNetwork("CHARLIE");
  struct Case {
    const char* name;
    // An empty optional adds no KARV_NET entry to the run's environment, which is different from
    // giving it an unusable value such as "abc".
    std::optional<std::string> karvNet;
    const char* netDat;  // KARV_NET.DAT, nullptr: none
    std::vector<std::string> arguments;
    const char* reading;
    // Whether the progress line for KARV_NET.DAT must appear. It is false where KARV_NET is set
    // even though the file exists, as the variable then settles the choice without the file being
    // read.
    bool datMessage;
  };
  // Numbers count from 0 while the message counts from 1: "2" gives "3 of 3", and "3" is already
  // out of range and falls back to ALPHA. An unusable dot argument keeps the earlier choice, so
  // ".7" after KARV_NET=2 stays on CHARLIE.
  const Case cases[] = {
      {"default", std::nullopt, nullptr, {}, "ALPHA (1 of 3)", false},
      {"KARV_NET", "2", nullptr, {}, "CHARLIE (3 of 3)", false},
      {"KARV_NET not a number", "abc", nullptr, {}, "ALPHA (1 of 3)", false},
      {"KARV_NET out of range", "3", nullptr, {}, "ALPHA (1 of 3)", false},
      {"KARV_NET wins over the file", "1", "2\r\n", {}, "BRAVO (2 of 3)", false},
      {"KARV_NET.DAT", std::nullopt, "1\r\n", {}, "BRAVO (2 of 3)", true},
      {".n overrides", "2", nullptr, {".1"}, "BRAVO (2 of 3)", false},
      {".7 with three networks", "2", nullptr, {".7"}, "CHARLIE (3 of 3)", false},
      {"a dot and a letter", "1", nullptr, {".x"}, "BRAVO (2 of 3)", false},
      {"the last dot wins", std::nullopt, nullptr, {".2", ".0"}, "ALPHA (1 of 3)", false},
  };
  for (const Case& c : cases) {
    // All cases share one tree, so a file written for an earlier case has to go before it can
    // influence this one.
    tree.remove("KARV_NET.DAT");
    if (c.netDat != nullptr) tree.write("KARV_NET.DAT", c.netDat);
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    if (c.karvNet) env.push_back({"KARV_NET", c.karvNet});
    RunOutput r = tree.run(c.arguments, "q", env);
    EXPECT_EQ(r.exitCode, 0) << c.name;
    EXPECT_NE(r.output.find(std::string("Reading Network:  ") + c.reading), std::string::npos)
        << c.name << "\n"
        << r.output;
    EXPECT_EQ(r.output.find("Reading file:  KARV_NET.DAT\t\r") != std::string::npos, c.datMessage)
        << c.name;
    // Dot arguments that select nothing, such as ".x" and ".7", are passed over silently and not
    // reported as bad.
    EXPECT_EQ(r.output.find("Bad Parameter"), std::string::npos) << c.name;
  }
}

TEST_F(Startup, BadParametersAreReportedAndTheRestStillProcessed) {
  tree.addNetwork("ALPHA");
  tree.addNetwork("BRAVO");
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> bad;
    const char* reading;
  };
  // Letters work in either case and after "-" or "/". Text attached to -A makes it bad, while -F
  // accepts attached text or none. In the "-AB" case the ".1" behind it must still select BRAVO.
  const Case cases[] = {
      {{"-A"}, {}, "ALPHA"},
      {{"/a"}, {}, "ALPHA"},
      {{"-a"}, {}, "ALPHA"},
      {{"-AB", ".1"}, {"-AB"}, "BRAVO"},
      {{"-NX", "-UU", "-Q", "x", ""}, {"-NX", "-UU", "-Q", "x", ""}, "ALPHA"},
      {{"-", "/"}, {"-", "/"}, "ALPHA"},
      {{"-Fdoor.txt", "/F"}, {}, "ALPHA"},
  };
  for (const Case& c : cases) {
    RunOutput r = tree.run(c.arguments, "q");
    EXPECT_EQ(r.exitCode, 0) << c.arguments[0];
    std::string expected;
    // One line for each bad argument, in command-line order; the empty argument appears as a pair
    // of quotes.
    for (const std::string& bad : c.bad) expected += "Bad Parameter:  \"" + bad + "\"\n";
    std::string banner(kBanner);
    EXPECT_EQ(r.output.substr(banner.size(), expected.size()), expected) << c.arguments[0];
    // Searches past the expected lines, so an extra report fails. For cases with no bad argument
    // this is the check that counts, since the comparison above is then between empty strings.
    EXPECT_EQ(r.output.find("Bad Parameter", banner.size() + expected.size()), std::string::npos)
        << c.arguments[0];
    EXPECT_NE(r.output.find(std::string("Reading Network:  ") + c.reading), std::string::npos);
  }
}

TEST_F(Startup, MinusNAndMinusUEndWithCodeZeroBeforeTheLogIn) {
  tree.addNetwork("ALPHA");
  for (const char* arg : {"-N", "/n", "-U", "/u"}) {
    // As a door whose file is missing: the log-in would end with code 10.
    RunOutput r = tree.run({arg}, "", {{"BBS", "KARV 1"}});
    EXPECT_EQ(r.exitCode, 0) << arg;
    EXPECT_EQ(r.output.find("access granted"), std::string::npos) << arg;
    EXPECT_EQ(r.output.find("Password"), std::string::npos) << arg;
    EXPECT_EQ(r.output.find("Aborted"), std::string::npos) << arg;
  }
}

TEST_F(Startup, TheInstanceIsShownAndTheNetworkTableWhenTheSettingsAskForIt) {
  tree.addNetwork("ALPHA");
  tree.addNetwork("BRAVO");
  tree.write("MERIDOX.INI", "options = ShowNetworksAtStart\n");
  RunOutput r = tree.run({}, "q", {{"KARV_INSTANCE", "3"}});
  EXPECT_EQ(r.exitCode, 0);
  std::string banner(kBanner);
  // The 19 characters are 16 of text, the newline, the carriage return and the "R" that begins the
  // first "Reading" line, so nothing may come between them.
  EXPECT_EQ(r.output.substr(banner.size(), 19), "KARV Instance: 3\n\rR");
  size_t table = r.output.find(" #   Network Name");
  ASSERT_NE(table, std::string::npos);
  EXPECT_LT(table, r.output.find("\nSysop access granted\n"));
  // BRAVO is listed but marked as not accessed, because a start reads just the starting network.
  EXPECT_NE(r.output.find("  1 BRAVO             100   0  ---- \t <<< Network Not Accessed >>>\n"),
            std::string::npos);
}

// A run stopped during a save leaves hidden temporaries and, once the save was committed, a
// commit record: the next start finishes the committed save of any network (not only the
// starting one) and removes what an uncommitted one left, before it reads a network.
TEST_F(Startup, TheNextStartFinishesACommittedSaveAndRemovesAnUnfinishedOne) {
  tree.addNetwork("ALPHA");
  tree.addNetwork("BRAVO", 100, defaultNodeList(100));
  // The extra @400 line tells the saved list from the one addNetwork put in place, so the final
  // comparison proves that the file was really replaced.
  const std::string bravo = defaultNodeList(100) + "@400 \"Four Hundred\"\n";
  std::string dos;
  // The temporary is written byte for byte with DOS line ends, whereas the comparison below uses
  // readText and plain newlines.
  for (char c : bravo) dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
  tree.write("NET1/.BBSLIST.NET.~4d2a0001", dos);
  // The record shares the suffix 4d2a0001 with its temporary and gives the number of files, then
  // the temporary name and the final name. The two files in NET0 carry another suffix and have no
  // record, so they are to be removed.
  tree.write("NET1/.~commit.4d2a0001", "commit record\n1\n.BBSLIST.NET.~4d2a0001\nBBSLIST.NET\nend\n");
  tree.write("NET0/.BBSLIST.NET.~4d2b0001", "half a list");
  tree.write("NET0/.CONNECT.NET.~4d2b0001", "half a list");
  RunOutput r = tree.run({"-N"}, "");
  EXPECT_EQ(r.exitCode, 0);
  const std::string said = "Completed an interrupted write of 1 file in NET1\\.\n";
  const std::string removed = "Removed 2 temporary files of an unfinished write in NET0\\.\n";
  // Searching for the joined text fixes the order as well: NET0 is cleaned, NET1 is completed, and
  // the first network is read directly after that.
  EXPECT_NE(r.output.find(removed + said + "Reading Network:  ALPHA"), std::string::npos)
      << r.output;
  EXPECT_EQ(tree.readText("NET1/BBSLIST.NET"), bravo);
  // An exact listing, so a leftover temporary fails here, and a leftover commit record fails in
  // the NET1 check below.
  EXPECT_EQ(tree.list("NET0"), std::vector<std::string>{"BBSLIST.NET"});
  EXPECT_EQ(tree.list("NET1"), std::vector<std::string>{"BBSLIST.NET"});
  // Nothing is left to do at the start after.
  r = tree.run({"-N"}, "");
  EXPECT_EQ(r.output.find("interrupted"), std::string::npos);
}

TEST_F(Startup, HelpAndVersionAreTheOnlyArgumentsThatPrintAndLeave) {
  tree.addNetwork("ALPHA");
  RunOutput help = tree.run({"--help"}, "");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.output.substr(0, 15), "Usage: meridox ");
  for (const editor::ReturnCodeText& c : editor::kReturnCodes) {
    // The code is right-aligned in four columns, so 4 becomes "   4" and 15 becomes "  15". The
    // newlines at both ends make it match a whole line.
    std::string line = format("\n%4u  %s\n", static_cast<unsigned>(c.code), c.meaning);
    EXPECT_NE(help.output.find(line), std::string::npos) << line;
  }
  EXPECT_NE(help.output.find("\n  15  interrupted by SIGINT, SIGTERM or SIGHUP\n"),
            std::string::npos);
  // The short forms a DOS user types print the same, and start nothing.
  for (const char* asks : {"-h", "-?", "/H", "/?"}) {
    RunOutput same = tree.run({asks}, "");
    EXPECT_EQ(same.exitCode, 0) << asks;
    EXPECT_EQ(same.output, help.output) << asks;
  }
  RunOutput version = tree.run({"--version"}, "");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output, "MERIDOX (KARV Network Editor) 1.54 [Apr 15 1996]\n");
  // With a second argument --help loses its special meaning: it is reported as a bad parameter and
  // the start goes on until -N ends it.
  RunOutput both = tree.run({"--help", "-N"}, "");
  EXPECT_EQ(both.exitCode, 0);
  EXPECT_NE(both.output.find("Bad Parameter:  \"--help\"\n"), std::string::npos);
}

// The README's table of return codes lists the codes of the program's own table, in order.
TEST(ReturnCodes, TheReadmeTableListsEveryCode) {
  std::ifstream in(KARV_SOURCE_DIR "/README.md");
  std::string line;
  // Reads up to the heading and stops; the next loop continues from there to the following "## "
  // heading. If the file cannot be opened both loops end at once and the empty list fails the
  // comparison.
  while (std::getline(in, line) && line != "## MERIDOX return codes") {
  }
  std::vector<unsigned> listed;
  while (std::getline(in, line) && line.rfind("## ", 0) != 0) {
    // A table row looks like "| 15 | ...", so its third character is the first digit. The header
    // and the dashed row have no digit there and are skipped.
    if (line.size() > 2 && line[0] == '|' && line[2] >= '0' && line[2] <= '9') {
      listed.push_back(static_cast<unsigned>(std::stoul(line.substr(2))));
    }
  }
  std::vector<unsigned> codes;
  for (const editor::ReturnCodeText& c : editor::kReturnCodes) codes.push_back(c.code);
  EXPECT_EQ(listed, codes);
}

// meridox(1)'s EXIT STATUS section names the same codes (".B n", or ".BR a \", \" b ..." for
// codes that share a line), each once.
TEST(ReturnCodes, TheManPageListsEveryCode) {
  std::ifstream in(KARV_SOURCE_DIR "/man/meridox.1");
  std::string line;
  while (std::getline(in, line) && line != ".SH EXIT STATUS") {
  }
  std::vector<unsigned> listed;
  bool tagNext = false;
  while (std::getline(in, line) && line.rfind(".SH ", 0) != 0) {
    // Looks only at the line right after a .TP, so numbers in the descriptions are not taken for
    // codes. The test accepts both .B and .BR.
    if (tagNext && line.size() > 3 && line[0] == '.' && line[1] == 'B') {
      // Starts at the first space, past the macro name, and collects each run of digits on the
      // line.
      for (size_t i = line.find(' '); i != std::string::npos && i < line.size(); ++i) {
        if (line[i] >= '0' && line[i] <= '9') {
          size_t used = 0;
          listed.push_back(static_cast<unsigned>(std::stoul(line.substr(i), &used)));
          // Moves to the character after the number, and the loop's own step then skips it. For
          // "15" used is 2, so the 5 is not read again as a code of its own.
          i += used;
        }
      }
    }
    // Set after the line has been examined, so it takes effect on the next one.
    tagNext = line == ".TP";
  }
  // Codes that share a line may stand out of numeric order, so both lists are sorted. Duplicates
  // are kept, which makes a code named twice fail.
  std::sort(listed.begin(), listed.end());
  std::vector<unsigned> codes;
  for (const editor::ReturnCodeText& c : editor::kReturnCodes) codes.push_back(c.code);
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(listed, codes);
}

}  // namespace
}  // namespace karv::testing
