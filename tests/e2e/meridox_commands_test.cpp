// The command loop of the built MERIDOX: network switching, the network table, quitting,
// releasing and loading, saving, reading and writing list files, help, the status screen,
// and the two ways out that do not come from a command (end of input, signals).
#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "tests/fixture/editor_live.h"
#include "tests/fixture/world.h"

namespace karv::testing {
namespace {

// A connection from the own node creates its callout entry while loading, which marks the
// network Modified.
constexpr const char* kOwnConnection = "@100 200=1.25\n@200 100=1.25\n";

// Gives the text behind the first occurrence of the marker, or "" when it is missing. An empty
// result fails the checks that look for text, but a check that something is absent would pass on
// it.
std::string after(const std::string& text, const std::string& marker) {
  size_t at = text.find(marker);
  return at == std::string::npos ? std::string() : text.substr(at + marker.size());
}

bool endsWith(const std::string& text, const std::string& tail) {
  // The size test has to come first: with a tail longer than the text, the unsigned subtraction
  // would wrap to a huge position and compare would throw.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own tree and
// adds the networks it needs.
class Commands : public ::testing::Test {
 protected:
  World tree{World::meridox};
};

TEST_F(Commands, WithOneNetworkPlusMinusAndHashStayOnIt) {
  tree.addNetwork("ALPHA");
  RunOutput r = tree.run({}, "+-#q");
  EXPECT_EQ(r.exitCode, 0);
  // Comparing everything after the log-in, not searching in it, also shows what is not printed: no
  // list is read again, "#" asks for no number and "q" asks for no confirmation.
  EXPECT_EQ(after(r.output, "\nSysop access granted\n"),
            "\nCommand :+\n\nCommand :-\n\nCommand :#\n\nCommand :Q\n");
}

TEST_F(Commands, SwitchingLoadsANetworkOnceAndTheTableShowsWhatWasAccessed) {
  tree.addNetwork("ALPHA");
  tree.addNetwork("BRAVO");
  tree.addNetwork("CHARLIE");
  // The keys in order: table, "-" to network 2, table, "+" round to network 0, "#" with 1 for
  // BRAVO, "#" with an empty answer that stays on BRAVO, table, quit.
  RunOutput r = tree.run({}, "d-d+#1\r#\rdq");
  EXPECT_EQ(r.exitCode, 0);
  std::string session = after(r.output, "\nSysop access granted\n");
  const std::string head =
      "\n\f\r #   Network Name   Node#  Ty  Flag   NC     GC     AC    Reg  Nodes  Control$\n"
      " -- --------------  -----  --  ----  -----  -----  -----  ---  -----  --------\n";
  // Right after start-up only network 0 has a full line.
  EXPECT_NE(
      session.find(head + "> 0 ALPHA             100   0  L-NS    100    100    100    0      3"
                          "  <NULL>\n"
                          "  1 BRAVO             100   0  ---- \t <<< Network Not Accessed >>>\n"
                          "  2 CHARLIE           100   0  ---- \t <<< Network Not Accessed >>>\n"),
      std::string::npos)
      << session;
  // "-" from network 0 goes to the last one and loads it; "+" back to 0 loads nothing.
  size_t minus = session.find("\nCommand :-\n");
  size_t plus = session.find("\nCommand :+\n");
  ASSERT_NE(minus, std::string::npos);
  ASSERT_NE(plus, std::string::npos);
  // Only the stretch between the two prompts is searched, so a file read at another point of the
  // session cannot satisfy the check.
  EXPECT_NE(session.substr(minus, plus - minus).find("Reading file:  NET2\\BBSLIST.NET"),
            std::string::npos);
  size_t hash = session.find("\nCommand :#\n");
  EXPECT_EQ(session.substr(plus, hash - plus).find("Reading file"), std::string::npos);
  EXPECT_NE(session.find("\nCommand :#\nSelect Network (0-2,<CR>=ALPHA): 1\nReading file:  "
                         "NET1\\BBSLIST.NET"),
            std::string::npos);
  EXPECT_NE(session.find("\nCommand :#\nSelect Network (0-2,<CR>=BRAVO): \n\nCommand :D\n"),
            std::string::npos);
  EXPECT_NE(session.find("  0 ALPHA             100   0  L-NS"), std::string::npos);
  // The mark ties these rows to the last table. BRAVO is current only there, and CHARLIE, loaded
  // by "-", has the ">" in the second table and is still not accessed in the first.
  EXPECT_NE(session.find("> 1 BRAVO             100   0  L-NS"), std::string::npos);
  EXPECT_NE(session.find("  2 CHARLIE           100   0  L-NS"), std::string::npos);
}

TEST_F(Commands, QuitAsksOnlyWhenANetworkIsModified) {
  tree.addNetwork("ALPHA", 100, {}, kOwnConnection);
  // N takes the first quit back, and the answer itself is not echoed. The "x" that follows does
  // nothing but show that commands are read again, and the last "qy" leaves.
  RunOutput r = tree.run({}, "dqNxdqy");
  EXPECT_EQ(r.exitCode, 0);
  std::string session = after(r.output, "\nSysop access granted\n");
  EXPECT_NE(session.find("> 0 ALPHA             100   0  LMNS"), std::string::npos) << session;
  EXPECT_NE(session.find("\nCommand :Q\nConfirm (Y/N)? \nCommand :X\n\nCommand :D\n"),
            std::string::npos)
      << session;
  EXPECT_TRUE(endsWith(session, "\nCommand :Q\nConfirm (Y/N)? ")) << session;

  World plain(World::meridox);
  plain.addNetwork("ALPHA");
  // The "d" behind "q" must stay unread: an unmodified network lets the program end at once, so
  // the output stops at the echoed Q.
  r = plain.run({}, "qd");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(endsWith(r.output, "\nCommand :Q\n")) << r.output;
}

TEST_F(Commands, ClearReleasesTheNetworkWithItsFeedbackAndLoadReadsItAgain) {
  tree.addNetwork("ALPHA");
  tree.addNetwork("BRAVO");
  // The extension is the network's number in the table, so .0 belongs to ALPHA and .1 to BRAVO.
  tree.write("TEMP/MXQ200.0", "pending feedback");
  tree.write("TEMP/MXQ200.1", "pending feedback of BRAVO");
  LiveProgram::Options options;
  options.directory = tree.path();
  options.environment = tree.environment();
  // A live session is needed here because the exit removes both feedback files. Only while the
  // program still runs can the effect of "c" on ALPHA's file alone be seen.
  LiveProgram editor(tree.program(), {}, options);
  ASSERT_TRUE(editor.started());
  ASSERT_TRUE(editor.waitFor("\nCommand :"));
  // Later searches start at this mark, so text printed earlier cannot satisfy them.
  size_t mark = editor.output().size();
  editor.send("cd");
  // This is BRAVO's row, which the table prints below ALPHA's. Once it has arrived, the row of
  // network 0 checked next is complete in the output.
  ASSERT_TRUE(editor.waitFor("<<< Network Not Accessed", mark));
  EXPECT_NE(editor.output().find("> 0 ALPHA             100   0  --NS", mark), std::string::npos)
      << editor.output();
  EXPECT_FALSE(tree.exists("TEMP/MXQ200.0"));
  EXPECT_TRUE(tree.exists("TEMP/MXQ200.1"));
  mark = editor.output().size();
  editor.send("ld");
  ASSERT_TRUE(editor.waitFor("> 0 ALPHA             100   0  L-NS", mark));
  EXPECT_NE(editor.output().find("Reading file:  NET0\\BBSLIST.NET", mark), std::string::npos);
  editor.send("q");
  EXPECT_EQ(editor.wait(), 0);
  EXPECT_FALSE(tree.exists("TEMP/MXQ200.1"));  // the exit removes every network's feedback
}

TEST_F(Commands, SaveAfterClearWritesNothingOverTheLists) {
  tree.addNetwork("ALPHA");
  std::string before = tree.read("NET0/BBSLIST.NET");
  RunOutput r = tree.run({}, "csq");
  // Code 0 also shows that "q" did not ask: the input ends right after it, and a prompt left
  // without an answer would end the program with code 14.
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("\aALPHA is not loaded, so nothing was saved (L loads it again).\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(tree.read("NET0/BBSLIST.NET"), before);
  EXPECT_FALSE(tree.exists("NET0/CONNECT.NET"));
  EXPECT_FALSE(tree.exists("NET0/CALLOUT.NET"));
}

TEST_F(Commands, SaveWriteAndReadUseTheNetworksListFiles) {
  tree.addNetwork("ALPHA", 100, {}, kOwnConnection);
  tree.writeText("EXTRA.LST", "@400 *212-555-0400 #2400 \"Fourth System\"\n");
  // "R" and "W" each ask for three names (list, connect, callout), and an empty answer skips that
  // file. The names are typed in lower case, but the files read and written have upper-case names.
  RunOutput r = tree.run({}, "Rextra.lst\r\r\rdSWout.lst\rout.con\rout.cal\rWx\r\r\rqy");
  EXPECT_EQ(r.exitCode, 0);
  std::string session = after(r.output, "\nSysop access granted\n");
  EXPECT_NE(session.find("\nCommand :R\nBBS List file? EXTRA.LST\nBBS Connect file? \n"
                         "BBS Callout file? \n"),
            std::string::npos)
      << session;
  // The node count is 4: the three nodes the network starts with and node 400 from EXTRA.LST.
  EXPECT_NE(session.find("> 0 ALPHA             100   0  LMNS    100    100    100    0      4"),
            std::string::npos)
      << session;
  // "S" saved the network's own files, "W" wrote the same lists to the files named.
  std::string list = tree.read("NET0/BBSLIST.NET");
  EXPECT_NE(list.find("@400     *212-555-0400 #2400"), std::string::npos) << list;
  EXPECT_EQ(tree.read("OUT.LST"), list);
  EXPECT_EQ(tree.read("OUT.CON"), tree.read("NET0/CONNECT.NET"));
  EXPECT_EQ(tree.read("OUT.CAL"), tree.read("NET0/CALLOUT.NET"));
  EXPECT_NE(tree.read("OUT.CAL").find("@200"), std::string::npos);
  EXPECT_NE(tree.read("X"), "");  // the second "W" wrote only its list file
}

// "W" and "R" take only names inside the BBS's tree: a name that climbs out with "..", starts
// at the root or names a drive is refused with a message, and nothing outside is written,
// truncated or read.
TEST_F(Commands, WriteAndReadRefuseNamesOutsideTheBbsTree) {
  tree.addNetwork("ALPHA");
  // These files lie beside the tree, in a directory that other test processes may share, so the
  // process id in their names keeps parallel runs apart.
  const std::filesystem::path parent = std::filesystem::path(tree.path()).parent_path();
  const std::string tag = std::to_string(::getpid());
  const std::string victim = "KARVVICTIM" + tag;
  const std::string outsideList = "KARVLIST" + tag;
  std::ofstream(parent / victim) << "keep me";
  std::ofstream(parent / outsideList) << "@777 *212-555-0777 #2400 \"Outside\"\r\n";
  // Two of these go down into DATA before they climb. With the tree at /tmp/T, "DATA/../../" ends
  // in /tmp and "DATA/../../../" in the root, which is why the root is checked for KARVROOT below.
  const std::vector<std::string> refused = {
      "../" + victim, "..\\" + victim, (parent / victim).string(),
      "DATA/../../" + victim, "DATA/../../../KARVROOT" + tag, "C:" + victim};
  std::string keys;
  // A refused list name does not end the command. The connect and callout prompts still follow, so
  // each name needs two more empty answers or the keys behind it would be taken as file names.
  for (const std::string& name : refused) keys += "W" + name + "\r\r\r";
  keys += "R..\\" + outsideList + "\r\r\rWINSIDE.LST\r\r\rq";
  RunOutput r = tree.run({}, keys);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (const std::string& name : refused) {
    std::string upper = name;
    // The program shows names in upper case, the absolute path included. The cast is needed
    // because toupper is undefined for negative char values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(r.output.find("BBS List file? " + upper + "\n\aFile name refused:  " + upper +
                            " (outside the BBS directory)\nBBS Connect file? "),
              std::string::npos)
        << name << "\n" << r.output;
  }
  EXPECT_NE(r.output.find("\aFile name refused:  ..\\" + outsideList +
                          " (outside the BBS directory)\n"),
            std::string::npos);
  std::ifstream in(parent / victim);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "keep me");
  EXPECT_FALSE(std::filesystem::exists("/KARVROOT" + tag));
  EXPECT_FALSE(std::filesystem::exists(parent / ("KARVROOT" + tag)));
  // What "R" refused was not read: the lists written afterwards lack the outside node.
  std::string inside = tree.read("INSIDE.LST");
  // Finding node 200 proves that the list was really written. Without this, an empty INSIDE.LST
  // would pass the check for the missing node 777.
  EXPECT_NE(inside.find("@200"), std::string::npos) << inside;
  EXPECT_EQ(inside.find("@777"), std::string::npos) << inside;
  // These files are outside the tree and are removed by hand. The checks above are all EXPECT, not
  // ASSERT, so a failure still reaches this point, and removing a file that does not exist is no
  // error.
  std::filesystem::remove(parent / victim);
  std::filesystem::remove(parent / outsideList);
  std::filesystem::remove("/KARVROOT" + tag);
  std::filesystem::remove(parent / ("KARVROOT" + tag));
  for (const char* name : {"KARVVICTIM", "KARVROOT"}) {
    std::filesystem::remove(parent / (std::string(name) + tag));
  }
}

TEST_F(Commands, MinusAComputesTheRoutesAfterTheLogInAndBangWritesTheRoutingFiles) {
  tree.addNetwork("ALPHA", 100, {}, kOwnConnection);
  RunOutput r = tree.run({"-A"}, "qy");
  size_t analysed = r.output.find("Analyzing ALPHA connections.\n");
  ASSERT_NE(analysed, std::string::npos) << r.output;
  EXPECT_LT(analysed, r.output.find("\nSysop access granted\n"));
  // This has to be checked before the second run, whose "!" creates the file in the same tree.
  EXPECT_FALSE(tree.exists("NET0/BBSDATA.NET"));

  r = tree.run({}, "!qy");
  EXPECT_NE(after(r.output, "\nCommand :!\n").find("Analyzing ALPHA connections.\n"),
            std::string::npos);
  EXPECT_TRUE(tree.exists("NET0/BBSDATA.NET"));
  EXPECT_TRUE(tree.exists("NET0/BBSDATA.IND"));
}

TEST_F(Commands, HelpShowsTheSysopSectionOrReportsItMissing) {
  tree.addNetwork("ALPHA");
  RunOutput r = tree.run({}, "?q");
  EXPECT_EQ(after(r.output, "\nSysop access granted\n"),
            "\nCommand :?\n\nHelp not available.\n\nCommand :Q\n");
  // The literal is split after each \xFE because a hex escape takes in every hex digit that
  // follows: "\xFE1" would be read as one value too large for a char. The byte and a number open
  // each section, and only section 1 may be shown.
  tree.writeText("TEXT/MERIDOX.MSG",
                 "\xFE"
                 "1\nCommands for the sysop.\n\xFE"
                 "02\nCommands for users.\n");
  r = tree.run({}, "?xq");
  EXPECT_EQ(after(r.output, "\nSysop access granted\n"),
            "\nCommand :?\n\n\n\nCommands for the sysop.\n[PAUSE]\r\nCommand :Q\n");
}

TEST_F(Commands, TheStatusScreenEditsStatusAndConfigFiles) {
  tree.addNetwork("ALPHA");
  std::string config = tree.read("CONFIG.DAT");
  // Two of the values are not taken as typed: F12 is stored as 10, and the second O, with 1440,
  // leaves the opening time at 90 although C accepts 1440. The first "q" leaves the screen, the
  // second the program.
  RunOutput r = tree.run({}, "nB0.35\rF12\rO90\rC1440\rO1440\rqq");
  EXPECT_EQ(r.exitCode, 0);
  std::string expectedConfig = config;
  // The times are minutes after midnight, so 90 is shown as 01:30 and 1440 as 24:00. Patching a
  // copy of the old file and comparing it whole proves that no other byte changed.
  putU16(reinterpret_cast<uint8_t*>(expectedConfig.data()) + 4702, 90);
  putU16(reinterpret_cast<uint8_t*>(expectedConfig.data()) + 4704, 1440);
  EXPECT_EQ(tree.read("CONFIG.DAT"), expectedConfig);
  std::vector<uint8_t> status = tree.status;
  putF32(status.data() + 104, 0.35f);
  putF32(status.data() + 116, 10.0f);
  EXPECT_EQ(tree.read("DATA/STATUS.DAT"), std::string(status.begin(), status.end()));
  EXPECT_NE(r.output.find("Network Window opens at  :  01:30 (0090)\n"
                          "Network Window closes at :  24:00 (1440)\n"),
            std::string::npos);

  tree.write("MERIDOX.INI", "options = NoCostAccounting\n");
  // With this option "B" asks for nothing, so the characters of 0.9 arrive as single keys of the
  // status screen. The value from the first run must still be there.
  r = tree.run({}, "nB0.9\rqq");
  EXPECT_EQ(r.output.find("Network bias value"), std::string::npos);
  EXPECT_EQ(getF32(reinterpret_cast<const uint8_t*>(tree.read("DATA/STATUS.DAT").data()) + 104),
            0.35f);
}

TEST_F(Commands, TheEndOfInputEndsWithCode14AndLeavesNoTemporaryFiles) {
  tree.addNetwork("ALPHA");
  // The files for node 300, which this session never used, must go as well. KEEP.TXT shows that
  // the clean-up goes by name and does not empty the directory.
  for (const char* name : {"MXQ200.0", "MXQ300.0", "BBSLIST.0", "CONNECT.0", "KEEP.TXT"}) {
    tree.write(std::string("TEMP/") + name, "x");
  }
  RunOutput r = tree.run({}, "d");
  EXPECT_EQ(r.exitCode, 14);
  EXPECT_TRUE(endsWith(r.output, "<NULL>\n\nCommand :End of input.\n\nMERIDOX Aborted! (RC=14)\n"))
      << r.output;
  EXPECT_EQ(tree.list("TEMP"), std::vector<std::string>{"KEEP.TXT"});

  // Also in the middle of a prompt.
  r = tree.run({}, "nO12");
  // The digits already typed stay on the prompt's line, and the message follows them directly.
  EXPECT_EQ(r.exitCode, 14);
  EXPECT_NE(r.output.find("Network window opens at? 12End of input.\n"), std::string::npos);
}

TEST_F(Commands, SignalsEndWithCode15AndLeaveNoTemporaryFiles) {
  tree.addNetwork("ALPHA");
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    // Written anew for each signal, because the run before has removed them.
    tree.write("TEMP/MXQ200.0", "x");
    tree.write("TEMP/BBSLIST.0", "x");
    LiveProgram::Options options;
    options.directory = tree.path();
    options.environment = tree.environment();
    LiveProgram editor(tree.program(), {}, options);
    ASSERT_TRUE(editor.started());
    ASSERT_TRUE(editor.waitFor("\nCommand :")) << sig;
    editor.send("#");  // waiting inside a command works the same
    // Waiting for the second prompt makes sure that the program is idle there when the signal
    // arrives, since the check below expects "Interrupted." directly behind a prompt.
    ASSERT_TRUE(editor.waitFor("\nCommand :#\n\nCommand :")) << sig;
    editor.signal(sig);
    EXPECT_EQ(editor.wait(), 15) << sig;
    EXPECT_NE(editor.output().find("\nCommand :Interrupted.\n\nMERIDOX Aborted! (RC=15)\n"),
              std::string::npos)
        << sig << editor.output();
    EXPECT_EQ(tree.list("TEMP"), std::vector<std::string>{}) << sig;
  }
}

}  // namespace
}  // namespace karv::testing
