// CULDRAVE start-up: options, network choice, environment, exit codes and their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/format.h"
#include "purger/settings.h"
#include "tests/fixture/world.h"

namespace karv::testing {
namespace {

// Runs the CULDRAVE program on World trees prepared for the purpose and compares its exit code,
// its output and the packet files it leaves behind. Most tests take the same path: alter the tree,
// write a pending mail, run with arguments or environment variables, then read the outbound file
// back as packets. kBanner and kPurging are the opening lines from which expected outputs are
// assembled, so changing that wording touches most tests. snapshot() compares whole trees where a
// refused run must leave no trace. The last test holds the exit code table against the help text,
// the README and the manual page.
const std::string kBanner = "\rKARV Network Mail Purger (CULDRAVE) - Version 1.54 [Apr 15 1996]\n";
const std::string kPurging = "\nPurging Network: TESTNET\n";

// A mail from user 12 at node 5 to user 3 at node 77, ten days old.
Packet mail(std::string title = "Hello", std::string text = "Text\r\n") {
  // The age is 10 * 86400 = 864000 seconds before World::kNow; the date inside the message body is
  // separate text and takes no part in that sum.
  return makePacket(packetHeader(2, 0, 5, 12, 77, 3, World::kNow - 10 * 86400),
                    messageBody(title, "Joe @5", "Sun Feb 25 10:00:00 2024 UTC", text));
}

// A bad argument must be found before the pending file is consumed or an output file is made.
TEST(CuldraveStartup, IllegalOptionsEndWithCode2BeforeAnythingIsTouched) {
  // The last argument of a case is the one the message must name, so in the pairs the first
  // argument is legal and only the second fails. Several values lie just past a limit that a later
  // test accepts: 91 days after 90, 10001 lines after 10000, 32K after 31K, and 2P after 1P.
  const std::vector<std::vector<std::string>> cases = {
      {"-91D"},       {"-10001L"}, {"/-1L"},         {"-2P"}, {"-32K"},
      {"-5X"},        {"-"},       {"-10K", "-20K"},  // the second K may only lower the limit
      {"-0L", "-5L"},                                 // likewise L, once the line limit is 0
      {"-0K"},                                        // no room for the truncation trailer
  };
  for (const auto& args : cases) {
    // A tree of its own for every case, so that an earlier run cannot have consumed DEAD.NET or
    // made P1.NET.
    World tree(World::culdrave);
    tree.writePending({mail()});
    RunOutput run = tree.run(args);
    EXPECT_EQ(run.exitCode, 2) << args.back();
    EXPECT_EQ(run.output, kBanner + "Illegal Option: " + args.back() + "\n");
    // The two checks belong together: the mail still waits in the pending file, and none of it has
    // gone to the outbound file.
    EXPECT_TRUE(tree.hasNetFile("DEAD.NET"));
    EXPECT_FALSE(tree.hasNetFile("P1.NET"));
  }
}

// The files of a tree as name -> bytes, to see that a run touched nothing.
std::vector<std::pair<std::string, std::string>> snapshot(const World& tree) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(tree.dir.path())) {
    // Directories are passed over because only files have bytes to read.
    if (!e.is_regular_file()) continue;
    // Names are kept relative to the tree, so they do not depend on where the tree lies.
    std::string rel = std::filesystem::relative(e.path(), tree.dir.path()).string();
    files.emplace_back(rel, tree.read(rel));
  }
  // The directory iterator gives no fixed order; without the sort two equal trees could compare
  // unequal.
  std::sort(files.begin(), files.end());
  return files;
}

// Help and version work only as the sole argument. The tree is shared by all runs here, so one
// snapshot from the start can expose a change made by any of them.
TEST(CuldraveStartup, HelpAndVersionTouchNothingAndOtherLongOptionsAreIllegal) {
  World tree(World::culdrave);
  tree.writePending({mail()});
  auto before = snapshot(tree);
  RunOutput help = tree.run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // rfind with position 0 can match only at the start, so this is a prefix test: the usage comes
  // first, without the banner.
  EXPECT_EQ(help.output.rfind("Usage: culdrave [.n] [-<days>D]", 0), 0u) << help.output;
  EXPECT_NE(help.output.find("   8  the outbound pending file could not be written\n"),
            std::string::npos);
  EXPECT_NE(help.output.find("culdrave(1)"), std::string::npos);
  // The short and slash spellings must give the same text as --help, byte for byte.
  for (const char* asks : {"-h", "-?", "/H", "/?"}) {
    RunOutput same = tree.run({asks});
    EXPECT_EQ(same.exitCode, 0) << asks;
    EXPECT_EQ(same.output, help.output) << asks;
  }
  RunOutput version = tree.run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output, "CULDRAVE (KARV Network Mail Purger) 1.54 [Apr 15 1996]\n");
  // Six runs lie between the snapshot and this comparison: --help, its four other spellings, and
  // --version.
  EXPECT_EQ(snapshot(tree), before);
  // Among other arguments, and any other long option: illegal, never a purge.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--help", "-30D"}, "--help"}, {{"-30D", "--version"}, "--version"},
      {{"--0D"}, "--0D"},             {{"--purge"}, "--purge"},
      {{"--"}, "--"},                 {{"-h", "-30D"}, "-h"},
      {{"-hh"}, "-hh"},
  };
  // The argument to be named is listed separately because it is not always the last: with "--help
  // -30D" it is the first, with "-30D --version" the second.
  for (const auto& [args, bad] : cases) {
    RunOutput run = tree.run(args);
    EXPECT_EQ(run.exitCode, 2) << bad;
    EXPECT_EQ(run.output, kBanner + "Illegal Option: " + bad + "\n");
  }
  EXPECT_EQ(snapshot(tree), before);
}

// Accepts both ends of the D, L and P ranges, and shows that a slash and lower-case letters work
// as well as a dash and capitals.
TEST(CuldraveStartup, OptionsAtTheirLimitsAreAccepted) {
  World tree(World::culdrave);
  tree.writePending({mail()});
  // Repeated options go downwards on purpose: 31K then 10K, and 10000L then 0L. The reverse order
  // is refused for K, and L cannot rise again from 0.
  RunOutput run = tree.run({"-90D", "/31k", "-10000L", "-1P", "-0D", "-10K", "-0L", "/0p"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(tree.outbound().size(), 1u);
  EXPECT_FALSE(tree.hasNetFile("DEAD.NET"));
}

// The two blocks separate a warning from a fatal error: without CONFIG.DAT alone the purge goes
// on, without NETWORKS.DAT too it ends with code 4.
TEST(CuldraveStartup, MissingConfigWarnsAndFallsBackToDataDirectory) {
  {
    // NETWORKS.DAT in DATA\ still supplies the network and its node number.
    World tree(World::culdrave);
    std::filesystem::remove(tree.dir / "CONFIG.DAT");
    tree.writePending({mail()});
    RunOutput run = tree.run({});
    EXPECT_EQ(run.exitCode, 0);
    std::string start = kBanner + "\nWarning: Cannot open CONFIG.DAT\n\n" + kPurging;
    // Only the start is compared, because the purge goes on to print more after these lines.
    EXPECT_EQ(run.output.substr(0, start.size()), start);
    EXPECT_EQ(tree.outbound().size(), 1u);
  }
  {
    World tree(World::culdrave);
    std::filesystem::remove(tree.dir / "CONFIG.DAT");
    std::filesystem::remove(tree.dir / "DATA/NETWORKS.DAT");
    RunOutput run = tree.run({});
    // Here the run stops at once, so the whole output can be compared.
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.output, kBanner + "\nWarning: Cannot open CONFIG.DAT\n\n" +
                              "This system is not on a network.\n");
  }
}

TEST(CuldraveStartup, NetworkOfAnotherTypeEndsWithCode3) {
  World tree(World::culdrave);
  // The last argument, 2, is the network type; it is the number that returns in brackets in the
  // message.
  writeNetworks(tree.dir, "DATA/NETWORKS.DAT",
                {makeNetwork("OTHERNET", "NET\\", World::kCuldraveNode, 2)});
  RunOutput run = tree.run({});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.output, kBanner + "OTHERNET is not a KARV type network [2]\n\n");
}

// A usable dot argument wins over KARV_NET, and KARV_NET wins over KARV_NET.DAT; with none of them
// network 0 is taken.
TEST(CuldraveStartup, NetworkChosenByDotArgumentThenKarvNetThenKarvNetDat) {
  World tree(World::culdrave);
  std::vector<NetworkRecord> networks;
  for (int i = 0; i < 4; ++i) {
    std::string dir = "N" + std::to_string(i);
    networks.push_back(makeNetwork("NET" + std::to_string(i), dir + "\\", 100 + i));
    // Every network needs a node index, even an empty one, or choosing it would end with code 6
    // instead of a purge.
    writeNodeIndex(tree.dir, dir + "/BBSDATA.IND", {});
  }
  writeNetworks(tree.dir, "DATA/NETWORKS.DAT", networks);

  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> karvNet;
    std::string karvNetDat;  // empty: no file
    int network;
  };
  // In the case with S1, .3 and -1P the dot argument stands between a file name and an option and
  // still selects network 3 over KARV_NET=1. With ".-1" the argument is ignored and KARV_NET=2
  // decides.
  const std::vector<Case> cases = {
      {{}, std::nullopt, "", 0},
      {{}, "1", "", 1},
      {{}, std::nullopt, "2\r\n", 2},
      {{}, "1", "2\r\n", 1},  // the file is read only without KARV_NET
      {{"S1", ".3", "-1P"}, "1", "", 3},
      {{".-1"}, "2", "", 2},  // a negative number is not taken
      {{"."}, "2", "", 0},    // a lone dot selects network 0
  };
  for (const Case& c : cases) {
    // The tree is shared by the cases, so a KARV_NET.DAT left by the one before would choose the
    // network for the next.
    std::filesystem::remove(tree.dir / "KARV_NET.DAT");
    if (!c.karvNetDat.empty()) tree.dir.write("KARV_NET.DAT", c.karvNetDat);
    RunOptions options;
    options.environment = {{"KARV_NET", c.karvNet}};
    RunOutput run = tree.run(c.args, options);
    std::string n = std::to_string(c.network);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(maskTime(run.output),
              kBanner + "\nPurging Network: NET" + n + "\n" + purgeSummary(0, 0, 0, 0))
        << n;
    // The output file appears in the chosen network's directory even though there was no mail to
    // purge.
    EXPECT_TRUE(tree.dir.exists("N" + n + "/P1.NET")) << n;
    // Networks 0, 1 and 2 are each chosen by two cases; without the removal the second could pass
    // on the first one's file.
    std::filesystem::remove(tree.dir / ("N" + n + "/P1.NET"));
  }
}

// KARV_NET=7 points past the end of the network table. The run does not fail but works with what
// CONFIG.DAT supplies.
TEST(CuldraveStartup, NetworkBeyondTheTableKeepsTheConfiguration) {
  World tree(World::culdrave);
  // The index and the pending mail go into DATA because that directory serves as the network
  // directory in this fallback.
  writeNodeIndex(tree.dir, "DATA/BBSDATA.IND", {});
  writePackets(tree.dir, "DATA/DEAD.NET", {mail()});
  RunOptions options;
  options.environment = {{"KARV_NET", "7"}};
  RunOutput run = tree.run({}, options);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output.find("Purging Network"), std::string::npos);
  // Own node 1 from CONFIG.DAT, network directory DATA\, no network suffix.
  std::vector<Packet> out = parsePackets(tree.dir.read("DATA/P1.NET"));
  // Must stop the test on failure, since out[0] below does not exist in an empty vector.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].header.from_node, 1);
  EXPECT_NE(out[0].body.find("System Autopurger @1\r\n"), std::string::npos);
  // The literal is split after \x04 because a hex escape takes every hex digit that follows;
  // joined, the 0 of "0R" would become part of the character.
  EXPECT_NE(out[0].body.find("\x04"
                             "0R Culdrave v1.54  ->1\r\n"),
            std::string::npos);
}

TEST(CuldraveStartup, OutputFileThatCannotBeOpenedEndsWithCode5) {
  World tree(World::culdrave);
  // A directory that already bears the output file's name makes opening it for writing fail,
  // whatever rights the test runs with.
  std::filesystem::create_directories(tree.dir / "NET/P1.NET");
  tree.writePending({mail()});
  RunOutput run = tree.run({});
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_EQ(run.output, kBanner + kPurging + "Unable to open output file NET\\P1.NET.\n\n");
  // Mail that could not be passed on must still be waiting for the next run.
  EXPECT_TRUE(tree.hasNetFile("DEAD.NET"));
}

// The network is checked before anything is made: a network that is not there ends with
// code 6, a second line names the real file and what to do, and the tree is as it was.
TEST(CuldraveStartup, ANetworkThatIsNotThereIsNamedAndNothingIsCreated) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::string networkDirectory;  // of TESTNET in NETWORKS.DAT; "" leaves the file out
    bool removeIndex;
    std::string lines;  // after the banner
  };
  const std::string index = "Unable to open node index file.\n";
  // The "Purging Network" line is expected only where TESTNET was selected. With .7 or without
  // NETWORKS.DAT no network is selected, so the path named is the fallback DATA\BBSDATA.IND and
  // the second sentence explains why.
  const std::vector<Case> cases = {
      {"no BBSDATA.IND", {}, "NET\\", true,
       kPurging + index +
           "NET\\BBSDATA.IND: No such file or directory. Run MERIDOX's \"!\" for this network "
           "first.\n\n"},
      {"unknown .n", {".7"}, "NET\\", false,
       index + "DATA\\BBSDATA.IND: No such file or directory. DATA\\NETWORKS.DAT lists no "
               "network 7.\n\n"},
      {"no NETWORKS.DAT", {}, "", false,
       index + "DATA\\BBSDATA.IND: No such file or directory. DATA\\NETWORKS.DAT: No such file "
               "or directory.\n\n"},
      {"directory missing", {}, "NETS\\CASCADE\\", false,
       "\nPurging Network: TESTNET\n" + index +
           "NETS\\CASCADE\\: No such file or directory (the directory of TESTNET in "
           "DATA\\NETWORKS.DAT).\n\n"},
      {"directory missing, no separator", {}, "NETS\\CASCADE", false,
       "\nPurging Network: TESTNET\n" + index +
           "NETS\\CASCADE\\: No such file or directory (the directory of TESTNET in "
           "DATA\\NETWORKS.DAT).\n\n"},
      {"garbage directory", {}, std::string("N\x01\x93T\\"), false,
       kPurging + index +
           "The network directory (the directory of TESTNET in DATA\\NETWORKS.DAT) is not a "
           "usable path: it holds control characters.\n\n"},
  };
  for (const Case& c : cases) {
    World tree(World::culdrave);
    if (c.networkDirectory.empty()) {
      std::filesystem::remove(tree.dir / "DATA/NETWORKS.DAT");
    } else {
      writeNetworks(tree.dir, "DATA/NETWORKS.DAT",
                    {makeNetwork("TESTNET", c.networkDirectory, World::kCuldraveNode)});
    }
    if (c.removeIndex) std::filesystem::remove(tree.dir / "NET/BBSDATA.IND");
    tree.writePending({mail()});
    // Taken after the tree has been damaged and the mail written, so any difference comes from the
    // run itself.
    auto before = snapshot(tree);
    RunOutput run = tree.run(c.args);
    EXPECT_EQ(run.exitCode, 6) << c.what;
    EXPECT_EQ(run.output, kBanner + c.lines) << c.what;
    EXPECT_EQ(snapshot(tree), before) << c.what;
  }
}

// A directory written without its trailing separator is taken as if it had one: the files go
// into the directory, never beside it as DATACULDRAVE.LCK or NETP1.NET.
TEST(CuldraveStartup, DirectoriesWithoutTheirSeparatorAreTakenAsDirectories) {
  World tree(World::culdrave);
  // Both directories lose their separator: DATA in the configuration here, NET in the network
  // record below.
  tree.config.setDataDirectory("DATA");
  tree.saveConfig();
  writeNetworks(tree.dir, "DATA/NETWORKS.DAT",
                {makeNetwork("TESTNET", "NET", World::kCuldraveNode)});
  tree.writePending({mail()});
  const std::vector<std::string> main = tree.list("");
  RunOutput run = tree.run({});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output.substr(0, kBanner.size() + kPurging.size()), kBanner + kPurging);
  // A name glued together from directory and file would show up as a new entry at the top of the
  // tree.
  EXPECT_EQ(tree.list(""), main);
  EXPECT_EQ(tree.outbound().size(), 1u);
  // The exact list shows that the lock file, the journal and the output all landed inside NET.
  EXPECT_EQ(tree.list("NET"), (std::vector<std::string>{"BBSDATA.IND", "CULDRAVE.LCK", "P1.JNL",
                                                        "P1.NET"}));
}

TEST(CuldraveStartup, InstanceNamesTheOutputFile) {
  struct Case {
    std::string instance;
    std::string outputFile;
  };
  // The number is cut to 16 bits: 123456789 - 1883 * 65536 = 52501. Instance 0 keeps the plain
  // name P1.NET, although its line is still printed.
  const std::vector<Case> cases = {
      {"2", "P1-P-2.NET"},
      {"0", "P1.NET"},
      {"123456789", "P1-P-52501.NET"},  // too long for the instance text, number still used
  };
  for (const Case& c : cases) {
    World tree(World::culdrave);
    tree.writePending({mail()});
    RunOptions options;
    options.environment = {{"KARV_INSTANCE", c.instance}};
    RunOutput run = tree.run({}, options);
    EXPECT_EQ(run.exitCode, 0);
    // 16 is the length of "KARV Instance: ", 15 characters, plus the line end.
    EXPECT_EQ(run.output.substr(0, kBanner.size() + 16 + c.instance.size()),
              kBanner + "KARV Instance: " + c.instance + "\n");
    EXPECT_EQ(tree.outbound(c.outputFile).size(), 1u) << c.instance;
  }
}

TEST(CuldraveStartup, NodeTagAppearsInTheTraceLine) {
  struct Case {
    std::optional<std::string> node;
    std::string trace;
  };
  // Tags of 2 to 10 characters are taken and cut to 8, so ABCDEFGHIJ shows as ABCDEFGH. Lengths 1
  // and 11 lie just outside and leave the trace line without a tag.
  const std::vector<Case> cases = {
      {std::nullopt, "TESTNET ->1234"}, {"HUB", "TESTNET [HUB]->1234"},
      {"AB", "TESTNET [AB]->1234"},     {"ABCDEFGHIJ", "TESTNET [ABCDEFGH]->1234"},
      {"H", "TESTNET ->1234"},          {"ABCDEFGHIJK", "TESTNET ->1234"},
  };
  for (const Case& c : cases) {
    World tree(World::culdrave);
    tree.writePending({mail()});
    RunOptions options;
    options.environment = {{"KARV_NODE", c.node}};
    ASSERT_EQ(tree.run({}, options).exitCode, 0);
    std::vector<Packet> out = tree.outbound();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].body.find("\x04"
                               "0R Culdrave v1.54 " +
                               c.trace + "\r\n"),
              std::string::npos)
        << c.trace;
  }
}

// File arguments are given without .NET, may stand among options, and match a lower-case file name
// on disk. One that does not exist is no error.
TEST(CuldraveStartup, PendingFilesNamedOnTheCommandLineReplaceDeadNet) {
  World tree(World::culdrave);
  tree.writePending({mail("dead")});
  tree.writePending({mail("first")}, "S1234.NET");
  tree.writePending({mail("second")}, "s99.net");
  RunOutput run = tree.run({"S1234", "-5L", "MISSING", "S99"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(tree.hasNetFile("DEAD.NET"));
  EXPECT_FALSE(tree.hasNetFile("S1234.NET"));
  EXPECT_FALSE(tree.hasNetFile("s99.net"));
  std::vector<Packet> out = tree.outbound();
  ASSERT_EQ(out.size(), 2u);
  // The packets come out in the order of the arguments, S1234 before S99.
  EXPECT_NE(out[0].body.find("Subj:  first\r\n"), std::string::npos);
  EXPECT_NE(out[1].body.find("Subj:  second\r\n"), std::string::npos);

  // Without a file argument DEAD.NET is read and deleted.
  ASSERT_EQ(tree.run({}).exitCode, 0);
  EXPECT_FALSE(tree.hasNetFile("DEAD.NET"));
  // The second run adds its packet to the two already in the outbound file instead of replacing
  // them.
  EXPECT_EQ(tree.outbound().size(), 3u);
}

}  // namespace
}  // namespace karv::testing

namespace karv::testing {
namespace {

// The exit codes of the program's one table are those that --help prints, the README's table
// lists and the manual page's EXIT STATUS gives, all in order.
TEST(CuldraveExitCodes, TheUsageTheReadmeAndTheManualPageListEveryCode) {
  // The program's own table is the reference; the three lists gathered below must equal it.
  std::vector<int> codes;
  for (const purger::ExitCodeText& c : purger::kExitCodes) codes.push_back(c.code);

  World tree(World::culdrave);
  RunOutput help = tree.run({"--help"});
  std::vector<int> usage;
  for (const purger::ExitCodeText& c : purger::kExitCodes) {
    // The line ends on both sides force a whole-line match, so neither a longer meaning nor a
    // shifted column passes.
    std::string line = format("\n%4d  %s\n", c.code, c.meaning);
    if (help.output.find(line) != std::string::npos) usage.push_back(c.code);
  }
  EXPECT_EQ(usage, codes) << help.output;

  std::ifstream readme(KARV_SOURCE_DIR "/README.md");
  std::string line;
  // Skips to the heading. If it is missing the file runs out, the list stays empty and the
  // comparison fails.
  while (std::getline(readme, line) && line != "## CULDRAVE exit codes") {
  }
  std::vector<int> listed;
  while (std::getline(readme, line) && line.rfind("## ", 0) != 0) {
    // Takes table rows such as "| 8 | ...", where the digit is the third character; the header and
    // ruler rows have none there. stoi stops after the number.
    if (line.size() > 2 && line[0] == '|' && line[2] >= '0' && line[2] <= '9') {
      listed.push_back(std::stoi(line.substr(2)));
    }
  }
  EXPECT_EQ(listed, codes);

  std::ifstream man(KARV_SOURCE_DIR "/man/culdrave.1");
  while (std::getline(man, line) && line != ".SH EXIT STATUS") {
  }
  std::vector<int> status;
  while (std::getline(man, line) && line.rfind(".SH ", 0) != 0) {
    // In the manual page a code is a bold line such as ".B 8", so its number starts at the fourth
    // character.
    if (line.rfind(".B ", 0) == 0 && line.size() > 3 && line[3] >= '0' && line[3] <= '9') {
      status.push_back(std::stoi(line.substr(3)));
    }
  }
  EXPECT_EQ(status, codes);
}

}  // namespace
}  // namespace karv::testing
