// CULDRAVE start-up: options, network choice, environment, exit codes and their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixture/world.h"

namespace karv::testing {
namespace {

const std::string kBanner = "\rKARV Network Mail Purger (CULDRAVE) - Version 1.54 [Apr 15 1996]\n";
const std::string kPurging = "\nPurging Network: TESTNET\n";

// A mail from user 12 at node 5 to user 3 at node 77, ten days old.
Packet mail(std::string title = "Hello", std::string text = "Text\r\n") {
  return makePacket(packetHeader(2, 0, 5, 12, 77, 3, World::kNow - 10 * 86400),
                    messageBody(title, "Joe @5", "Sun Feb 25 10:00:00 2024 UTC", text));
}

TEST(CuldraveStartup, IllegalOptionsEndWithCode2BeforeAnythingIsTouched) {
  const std::vector<std::vector<std::string>> cases = {
      {"-91D"},       {"-10001L"}, {"/-1L"},         {"-2P"}, {"-32K"},
      {"-5X"},        {"-"},       {"-10K", "-20K"},  // the second K may only lower the limit
      {"-0L", "-5L"},                                 // likewise L, once the line limit is 0
      {"-0K"},                                        // no room for the truncation trailer
  };
  for (const auto& args : cases) {
    World tree(World::culdrave);
    tree.writePending({mail()});
    RunOutput run = tree.run(args);
    EXPECT_EQ(run.exitCode, 2) << args.back();
    EXPECT_EQ(run.output, kBanner + "Illegal Option: " + args.back() + "\n");
    EXPECT_TRUE(tree.hasNetFile("DEAD.NET"));
    EXPECT_FALSE(tree.hasNetFile("P1.NET"));
  }
}

// The files of a tree as name -> bytes, to see that a run touched nothing.
std::vector<std::pair<std::string, std::string>> snapshot(const World& tree) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(tree.dir.path())) {
    if (!e.is_regular_file()) continue;
    std::string rel = std::filesystem::relative(e.path(), tree.dir.path()).string();
    files.emplace_back(rel, tree.read(rel));
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(CuldraveStartup, HelpAndVersionTouchNothingAndOtherLongOptionsAreIllegal) {
  World tree(World::culdrave);
  tree.writePending({mail()});
  auto before = snapshot(tree);
  RunOutput help = tree.run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.output.rfind("Usage: culdrave [.n] [-<days>D]", 0), 0u) << help.output;
  EXPECT_NE(help.output.find("   8  the outbound pending file could not be written\n"),
            std::string::npos);
  EXPECT_NE(help.output.find("culdrave(1)"), std::string::npos);
  for (const char* asks : {"-h", "-?", "/H", "/?"}) {
    RunOutput same = tree.run({asks});
    EXPECT_EQ(same.exitCode, 0) << asks;
    EXPECT_EQ(same.output, help.output) << asks;
  }
  RunOutput version = tree.run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output, "CULDRAVE (KARV Network Mail Purger) 1.54 [Apr 15 1996]\n");
  EXPECT_EQ(snapshot(tree), before);
  // Among other arguments, and any other long option: illegal, never a purge.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--help", "-30D"}, "--help"}, {{"-30D", "--version"}, "--version"},
      {{"--0D"}, "--0D"},             {{"--purge"}, "--purge"},
      {{"--"}, "--"},                 {{"-h", "-30D"}, "-h"},
      {{"-hh"}, "-hh"},
  };
  for (const auto& [args, bad] : cases) {
    RunOutput run = tree.run(args);
    EXPECT_EQ(run.exitCode, 2) << bad;
    EXPECT_EQ(run.output, kBanner + "Illegal Option: " + bad + "\n");
  }
  EXPECT_EQ(snapshot(tree), before);
}

TEST(CuldraveStartup, OptionsAtTheirLimitsAreAccepted) {
  World tree(World::culdrave);
  tree.writePending({mail()});
  RunOutput run = tree.run({"-90D", "/31k", "-10000L", "-1P", "-0D", "-10K", "-0L", "/0p"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(tree.outbound().size(), 1u);
  EXPECT_FALSE(tree.hasNetFile("DEAD.NET"));
}

TEST(CuldraveStartup, MissingConfigWarnsAndFallsBackToDataDirectory) {
  {
    // NETWORKS.DAT in DATA\ still supplies the network and its node number.
    World tree(World::culdrave);
    std::filesystem::remove(tree.dir / "CONFIG.DAT");
    tree.writePending({mail()});
    RunOutput run = tree.run({});
    EXPECT_EQ(run.exitCode, 0);
    std::string start = kBanner + "\nWarning: Cannot open CONFIG.DAT\n\n" + kPurging;
    EXPECT_EQ(run.output.substr(0, start.size()), start);
    EXPECT_EQ(tree.outbound().size(), 1u);
  }
  {
    World tree(World::culdrave);
    std::filesystem::remove(tree.dir / "CONFIG.DAT");
    std::filesystem::remove(tree.dir / "DATA/NETWORKS.DAT");
    RunOutput run = tree.run({});
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.output, kBanner + "\nWarning: Cannot open CONFIG.DAT\n\n" +
                              "This system is not on a network.\n");
  }
}

TEST(CuldraveStartup, NetworkOfAnotherTypeEndsWithCode3) {
  World tree(World::culdrave);
  writeNetworks(tree.dir, "DATA/NETWORKS.DAT",
                {makeNetwork("OTHERNET", "NET\\", World::kCuldraveNode, 2)});
  RunOutput run = tree.run({});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.output, kBanner + "OTHERNET is not a KARV type network [2]\n\n");
}

TEST(CuldraveStartup, NetworkChosenByDotArgumentThenKarvNetThenKarvNetDat) {
  World tree(World::culdrave);
  std::vector<NetworkRecord> networks;
  for (int i = 0; i < 4; ++i) {
    std::string dir = "N" + std::to_string(i);
    networks.push_back(makeNetwork("NET" + std::to_string(i), dir + "\\", 100 + i));
    writeNodeIndex(tree.dir, dir + "/BBSDATA.IND", {});
  }
  writeNetworks(tree.dir, "DATA/NETWORKS.DAT", networks);

  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> karvNet;
    std::string karvNetDat;  // empty: no file
    int network;
  };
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
    std::filesystem::remove(tree.dir / "KARV_NET.DAT");
    if (!c.karvNetDat.empty()) tree.dir.write("KARV_NET.DAT", c.karvNetDat);
    RunOptions options;
    options.environment = {{"KARV_NET", c.karvNet}};
    RunOutput run = tree.run(c.args, options);
    std::string n = std::to_string(c.network);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, kBanner + "\nPurging Network: NET" + n + "\n") << n;
    EXPECT_TRUE(tree.dir.exists("N" + n + "/P1.NET")) << n;
    std::filesystem::remove(tree.dir / ("N" + n + "/P1.NET"));
  }
}

TEST(CuldraveStartup, NetworkBeyondTheTableKeepsTheConfiguration) {
  World tree(World::culdrave);
  writeNodeIndex(tree.dir, "DATA/BBSDATA.IND", {});
  writePackets(tree.dir, "DATA/DEAD.NET", {mail()});
  RunOptions options;
  options.environment = {{"KARV_NET", "7"}};
  RunOutput run = tree.run({}, options);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output.find("Purging Network"), std::string::npos);
  // Own node 1 from CONFIG.DAT, network directory DATA\, no network suffix.
  std::vector<Packet> out = parsePackets(tree.dir.read("DATA/P1.NET"));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].header.from_node, 1);
  EXPECT_NE(out[0].body.find("System Autopurger @1\r\n"), std::string::npos);
  EXPECT_NE(out[0].body.find("\x04"
                             "0R Culdrave v1.54  ->1\r\n"),
            std::string::npos);
}

TEST(CuldraveStartup, OutputFileThatCannotBeOpenedEndsWithCode5) {
  World tree(World::culdrave);
  std::filesystem::create_directories(tree.dir / "NET/P1.NET");
  tree.writePending({mail()});
  RunOutput run = tree.run({});
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_EQ(run.output, kBanner + kPurging + "Unable to open output file NET\\P1.NET.\n\n");
  EXPECT_TRUE(tree.hasNetFile("DEAD.NET"));
}

TEST(CuldraveStartup, MissingNodeIndexEndsWithCode6) {
  World tree(World::culdrave);
  std::filesystem::remove(tree.dir / "NET/BBSDATA.IND");
  tree.writePending({mail()});
  RunOutput run = tree.run({});
  EXPECT_EQ(run.exitCode, 6);
  EXPECT_EQ(run.output, kBanner + kPurging + "Unable to open node index file.\n\n");
  EXPECT_TRUE(tree.hasNetFile("DEAD.NET"));
}

TEST(CuldraveStartup, InstanceNamesTheOutputFile) {
  struct Case {
    std::string instance;
    std::string outputFile;
  };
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
  EXPECT_NE(out[0].body.find("Subj:  first\r\n"), std::string::npos);
  EXPECT_NE(out[1].body.find("Subj:  second\r\n"), std::string::npos);

  // Without a file argument DEAD.NET is read and deleted.
  ASSERT_EQ(tree.run({}).exitCode, 0);
  EXPECT_FALSE(tree.hasNetFile("DEAD.NET"));
  EXPECT_EQ(tree.outbound().size(), 3u);
}

}  // namespace
}  // namespace karv::testing
