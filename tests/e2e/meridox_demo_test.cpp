// The demo BBS in demo/: it is exactly what tools/make_demo_bbs writes, MERIDOX saves its
// lists back unchanged, and the README's walkthrough works on a scratch copy of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "tests/fixture/run.h"
#include "tests/fixture/tempdir.h"
#include "tests/fixture/world.h"

namespace karv::testing {
namespace {

namespace fs = std::filesystem;

// This tree is only read. Tests that run the editor work on a copy, so the sample in the source
// directory stays as it is.
const fs::path kDemo = fs::path(KARV_SOURCE_DIR) / "demo";

// The regular files below root (relative paths), leaving out dot files.
std::vector<std::string> filesBelow(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Dot files are left out so that one in the source tree does not count as a difference from
    // the generator's output.
    if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
    // Paths are relative and use forward slashes, so the lists of two trees can be compared and
    // joined to either root.
    files.push_back(fs::relative(entry.path(), root).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A missing file reads as an empty string, so a comparison with a demo file that has content fails
// without a separate check for existence.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A scratch copy of the demo tree, as scripts/demo.sh makes one.
struct DemoCopy {
  DemoCopy() {
    fs::copy(kDemo, dir.path(), fs::copy_options::recursive);
    // Does nothing if the copied tree already has the directory, and makes sure that the editor
    // finds it if not.
    fs::create_directories(dir / "TEMP");
  }
  RunOutput run(const std::string& keys) const {
    RunOptions options;
    options.directory = dir.path();
    // Variables of the calling shell that could choose another BBS, network or instance are taken
    // out, and the time zone is fixed.
    options.environment = {{"TZ", "EST5EDT"},
                           {"BBS", std::nullopt},
                           {"KARV_NET", std::nullopt},
                           {"KARV_INSTANCE", std::nullopt}};
    options.input = keys;
    return runProgram(KARV_BIN_DIR "/meridox", {}, options);
  }
  TempDir dir{false};
};

TEST(Demo, TheTreeIsWhatTheGeneratorWrites) {
  TempDir fresh(false);
  RunOptions options;
  RunOutput r = runProgram(KARV_TOOLS_DIR "/make_demo_bbs", {fresh.path()}, options);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::string> files = filesBelow(kDemo);
  ASSERT_EQ(filesBelow(fresh.path()), files);
  for (const std::string& file : files) {
    EXPECT_EQ(readFile(fs::path(fresh.path()) / file), readFile(kDemo / file)) << file;
  }
  // The temporary directory is made in each copy (as scripts/demo.sh does), not kept empty
  // in the sample with a placeholder.
  EXPECT_FALSE(fs::exists(kDemo / "TEMP"));
  EXPECT_FALSE(fs::exists(fs::path(fresh.path()) / "TEMP"));
}

TEST(Demo, SavingBothNetworksRewritesTheirListsUnchanged) {
  DemoCopy copy;
  // "s" saves the first network, "+" moves to CASCADE and loads it, the second "s" saves that one,
  // and "q" ends without a question.
  RunOutput r = copy.run("s+sq");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // Proves that CASCADE was really written. Without it, the comparison below would also pass if
  // nothing had been saved.
  EXPECT_NE(r.output.find("Writing File:  NETS\\CASCADE\\BBSLIST.0"), std::string::npos);
  for (const std::string& file : filesBelow(kDemo)) {
    EXPECT_EQ(readFile(fs::path(copy.dir.path()) / file), readFile(kDemo / file)) << file;
  }
}

TEST(Demo, TheReadmeWalkthrough) {
  DemoCopy copy;
  // The keys in turn: help, leave the pause, table, load CASCADE, table, status screen, set the
  // opening time to 120, leave the screen, back to KARVNET, release it, table, load it, quit.
  RunOutput r = copy.run("?xd+dnO120\rq-cdlq");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::string& out = r.output;
  for (const char* shown : {
           // Start-up shows the network table.
           "> 0 KARVNET          4012   0  L--S      1      1   4001    0     40  <NULL>\n"
           "  1 CASCADE            12   0  ---- \t <<< Network Not Accessed >>>\n"
           "\nSysop access granted\n",
           // "?" and the pause.
           "\nCommand :?\n\n\n\n                       MERIDOX Commands  (sysop access)\n",
           "Quitting with unsaved changes asks first.\n[PAUSE]\r\nCommand :D\n",
           // "+" loads CASCADE from its region files; this BBS coordinates it.
           "Reading file:  NETS\\CASCADE\\BBSLIST.0",
           "  0 KARVNET          4012   0  L--S      1      1   4001    0     40  <NULL>\n"
           "> 1 CASCADE            12   0  L-NS     12     12     12    1     12  CASCADE \n",
           // The status screen.
           "System:  Harbor Lights BBS\nPhone :  206-555-0142  (Seattle)\nSysop :  Morgan Reyes\n"
           "KARV #:  12345\n\n",
           "Network Window opens at  :  01:30 (0090)\nNetwork Window closes at :  05:30 (0330)\n",
           "Network window opens at? 120\n",
           "Network Window opens at  :  02:00 (0120)\n",
           "Network Connection Bias $:  0.250\nNetwork Disk Space Ratio :  4.000\n\n",
           // "C" released KARVNET, "L" read it again.
           "> 0 KARVNET          4012   0  ---S      1      1   4001    0     40  <NULL>\n",
           "\nCommand :L\nReading file:  NETS\\KARVNET\\CALLOUT.NET",
       }) {
    // Each text may stand anywhere in the output; the loop does not check their order. A failure
    // prints the text that was not found.
    EXPECT_NE(out.find(shown), std::string::npos) << shown;
  }
  // The tail is 12 characters long, two newlines and the 10 of "Command :Q". Ending there means
  // that "q" asked for no confirmation: the changed opening time does not make a network modified.
  EXPECT_EQ(out.substr(out.size() - 12), "\nCommand :Q\n");
  std::string config = readFile(fs::path(copy.dir.path()) / "CONFIG.DAT");
  // An ASSERT, because the next check reads two bytes at offset 4702 and must not do so in a
  // shorter file. The 120 stored there is 02:00 on the status screen.
  ASSERT_EQ(config.size(), 5660u);
  EXPECT_EQ(getU16(reinterpret_cast<const uint8_t*>(config.data()) + 4702), 120);
  EXPECT_EQ(readFile(kDemo / "CONFIG.DAT").size(), 5660u);  // the sample itself is unchanged
  EXPECT_TRUE(filesBelow(fs::path(copy.dir.path()) / "TEMP").empty());
}

// The condition "online" is matched without regard to case and selects nodes 14 and 56, which "]"
// then walks. "e" has two meanings: in the command loop it opens the editor, inside it asks for a
// node number, and 33 is reached although it does not meet the condition.
TEST(Demo, TheReadmeEditSession) {
  DemoCopy copy;
  // CASCADE, the node editor, a condition on the name, the listing, the walk, node 33's rate
  // and V.32, back, save, update, quit.
  RunOutput r = copy.run("+efnonline\rq\t ]e33\rb9600\r!qsuqy");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::string& out = r.output;
  for (const char* shown : {
           "\nCommand :E\n\f\rSystem:  Harbor Lights BBS  @12.CASCADE\n",
           "Network Editor: F\n\f\rSystem:  \nAlias :  \nPhone :  000 000-000 \n",
           "Condition Editor: N\nNode Name? online\n\f\rSystem:  online\n",
           "Condition Editor: Q\n\f\rSystem:  Rain City Online  @14.CASCADE\n",
           "\f\rNode Listing for Current Selection :\n\n @14\t @56\t\n\n2 Nodes listed\n",
           "Network Editor: ]\n\f\rSystem:  Palouse Online  @56.CASCADE\n",
           "Node #? 33\n\f\rSystem:  Whidbey Island Mail  @33.CASCADE\n"
           "Phone :  360-555-0133  (Washington)\nRate  :  2400\n",
           "Baud Rate? 9600\n\f\rSystem:  Whidbey Island Mail  @33.CASCADE\n"
           "Phone :  360-555-0133  (Washington)\nRate  :  9600\nModem :  Standard\n",
           "Network Editor: !\n\f\rSystem:  Whidbey Island Mail  @33.CASCADE\n"
           "Phone :  360-555-0133  (Washington)\nRate  :  9600\nModem :  V.32 \n",
           "Network Editor: Q\n\nCommand :S\n",
           "Writing File:  NETS\\CASCADE\\BBSLIST.1",
           "\nCommand :U\n",
       }) {
    // The screens are compared as pieces of the output, each starting with the key's echo or the
    // answer typed, which ties a screen to the step that produced it.
    EXPECT_NE(out.find(shown), std::string::npos) << shown;
  }
  std::string list = readFile(fs::path(copy.dir.path()) / "NETS/CASCADE/BBSLIST.1");
  // One line carries both edits, #9600 for the rate and "!" for V.32. It is looked for in
  // BBSLIST.1, the region file that holds node 33.
  EXPECT_NE(list.find("@33      *360-555-0133 #9600   !              \"Whidbey Island Mail\"\r\n"),
            std::string::npos)
      << list;
  // The update's packets wait in the outbound pending file.
  EXPECT_GT(readFile(fs::path(copy.dir.path()) / "NETS/CASCADE/P1.NET").size(), 24u);
}

}  // namespace
}  // namespace karv::testing
