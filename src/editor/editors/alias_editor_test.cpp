#include "editor/editors/alias_editor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/core/abort.h"
#include "editor/editors/alias_table.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "editor/nodedb/services.h"
#include "platform/disk.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::World;

struct Request {
  unsigned net;
  uint16_t destination;
  uint16_t mainType;
  uint16_t minorType;
  bool progress;
  bool emptyBody;
};
std::vector<Request> requests;

int recordSend(EditorState&, unsigned net, uint16_t destination, std::string body,
               uint16_t mainType, uint16_t minorType, bool progress) {
  requests.push_back({net, destination, mainType, minorType, progress, body.empty()});
  return 0;
}

// Networks NET0 (renamed ALPHA) and NET1 (renamed BETA), data directory DATA\.
// Reads path as an alias file into network 0, as "L" does.
int readAliasFile(EditorState& state, std::string_view path) {
  return readListFile(state, 0, ListKind::Alias, path, ListFileId::loose(), false, BaseMode);
}

// MERIDOX's services with the requests recorded, not sent.
EditorServices recordingServices() {
  EditorServices services = meridoxServices();
  services.send = recordSend;
  return services;
}

struct AliasWorld : World {
  AliasWorld() : World(recordingServices(), 2) {
    state.access = AccessLevel::Sysop;
    requests.clear();
    state.networks[0].setName("ALPHA");
    state.networks[1].setName("BETA");
    state.configuration.setDataDirectory("DATA\\");
    std::filesystem::create_directories(dir / "DATA");
  }
  std::string run(const std::string& keys) {
    console.clearOutput();
    console.addKeys(keys + "q");
    aliasEditor(state, 0);
    EXPECT_TRUE(console.pendingKeys().empty());
    return console.output();
  }
  AliasTable& table() { return aliasTable(state); }
  // The table as "[system] @node.NAME" lines in table order.
  std::vector<std::string> entries() {
    std::vector<std::string> out;
    for (size_t i = 0; i < table().records.size(); ++i) {
      const AliasRecord& r = table().at(i);
      out.push_back("[" + std::to_string(r.system) + "] @" + std::to_string(r.node) + "." +
                    std::string(r.networkName()));
    }
    return out;
  }
};

using Lines = std::vector<std::string>;

TEST(AliasTable, ALineIsOneSystemAndTheHeadIsTheLastRead) {
  AliasWorld w;
  w.writeText("DATA/ALIASES.NET", "@12.ALPHA @345.BETA\n");
  std::string out = w.run("l\t");
  EXPECT_EQ(out,
            "\n0 Entries, 0 Systems\n\nAlias Command: L\n"
            "\n2 Entries, 1 Systems\n\nAlias Command: \t\n"
            "  0: [001]  @345.BETA\n"
            "  1: [001]  @12.ALPHA\n"
            "\n2 Entries, 1 Systems\n\nAlias Command: Q\n");
  // Read again: nothing is added and the counters stay.
  out = w.run("l");
  EXPECT_NE(out.find("Alias Command: L\n\n2 Entries, 1 Systems\n"), std::string::npos) << out;
  // "O" sorts: ALPHA first.
  out = w.run("o\t");
  EXPECT_NE(out.find("Alias Command: O\nSorting\r\n2 Entries, 1 Systems\n\nAlias Command: \t\n"
                     "  0: [001]  @12.ALPHA\n  1: [001]  @345.BETA\n"),
            std::string::npos)
      << out;
}

// The alias file's line reader is lent at start-up, not when the table is first used: a file
// read before anything touched the table is read whole.
TEST(AliasTable, AFileReadBeforeTheTableWasUsedIsReadWhole) {
  World w;
  w.writeText("ALIASES.NET", "@12.ALPHA @345.BETA\n@7.GAMMA\n");
  ASSERT_EQ(readAliasFile(w.state, "ALIASES.NET"), 0);
  const AliasTable& table = aliasTable(w.state);
  EXPECT_EQ(table.entries(), 3u);
  EXPECT_EQ(table.systems, 2u);
}

// A program whose services lack the reader of a kind of list file (here karvmap's, the node
// database's alone) stops when it reads one, rather than take the file for an empty one.
TEST(AliasTableDeathTest, AKindWithoutItsLineReaderStopsTheProgram) {
  World w(nodeDatabaseServices());
  w.writeText("ALIASES.NET", "@12.ALPHA\n");
  EXPECT_DEATH(readAliasFile(w.state, "ALIASES.NET"), "no line reader for list files of kind 4");
  // A missing file needs no reader: it reads as empty, as ever.
  EXPECT_EQ(readAliasFile(w.state, "NONE.NET"), 1);
}

TEST(AliasTable, TokensNamesAndSystems) {
  struct Case {
    const char* name;
    std::string file;
    Lines entries;  // table order
    uint32_t systems;
  };
  const Case cases[] = {
      {"tokens without both marks are ignored",
       "12.ALPHA @13ALPHA junk @14.ALPHA x.y\n", {"[1] @14.ALPHA"}, 1},
      {"text before the @ is ignored, the name is what follows the first dot",
       "Joe@15.BETA.SUB\n", {"[1] @15.BETA.SUB"}, 1},
      {"a lower-case name takes the configured spelling and matches",
       "@12.ALPHA\n@12.alpha @7.beta\n", {"[1] @7.BETA", "[1] @12.ALPHA"}, 1},
      {"an unknown network keeps its spelling", "@3.gamma\n", {"[1] @3.gamma"}, 1},
      {"names are cut to 15 and still match when read again",
       "@9.ABCDEFGHIJKLMNOPQRS\n@9.abcdefghijklmnoXYZ\n", {"[1] @9.ABCDEFGHIJKLMNO"}, 1},
      {"a known address carries its system to the tokens after it",
       "@1.A @2.A\n@3.A @2.A @4.A\n", {"[1] @4.A", "[2] @3.A", "[1] @2.A", "[1] @1.A"}, 2},
      {"node 0 adds nothing and starts a new system",
       "@1.A @0.A @2.A @x.A @3.A\n", {"[3] @3.A", "[2] @2.A", "[1] @1.A"}, 3},
      {"an empty name adds nothing", "@5. @6.A\n", {"[1] @6.A"}, 1},
      {"numbers wrap at 65536", "@70000.A\n", {"[1] @4464.A"}, 1},
      {"blanks only split", "  @1.A   @2.A  \n\n@3.A\n", {"[2] @3.A", "[1] @2.A", "[1] @1.A"},
       2},
  };
  for (const Case& c : cases) {
    AliasWorld w;
    w.writeText("DATA/ALIASES.NET", c.file);
    w.run("l");
    EXPECT_EQ(w.entries(), c.entries) << c.name;
    EXPECT_EQ(w.table().systems, c.systems) << c.name;
    EXPECT_EQ(w.table().entries(), c.entries.size()) << c.name;
  }
}

TEST(AliasTable, SavingSortsRenumbersAndWritesEachSystemOnOneLine) {
  AliasWorld w;
  // Two systems numbered 3 and 5, with 5 handed out last.
  EXPECT_EQ(addAlias(w.state, 20, "BETA", 5), 5u);
  EXPECT_EQ(addAlias(w.state, 7, "ALPHA", 5), 5u);
  EXPECT_EQ(addAlias(w.state, 300, "BETA", 3), 3u);
  EXPECT_EQ(addAlias(w.state, 9, "beta", 3), 3u);
  w.table().systems = 5;
  std::string out = w.run("s\t");
  // System 5 has the lowest address (@7.ALPHA): it becomes 1; system 3 becomes 2.
  EXPECT_EQ(w.readText("DATA/ALIASES.NET"), "@7.ALPHA @20.BETA \n@9.BETA @300.BETA \n");
  EXPECT_NE(out.find("Alias Command: S\nSorting\r\n4 Entries, 5 Systems\n\nAlias Command: \t\n"
                     "  0: [001]  @7.ALPHA\n  1: [002]  @9.BETA\n  2: [001]  @20.BETA\n"
                     "  3: [002]  @300.BETA\n"),
            std::string::npos)
      << out;
  // DOS text mode.
  EXPECT_EQ(w.dir.read("DATA/ALIASES.NET"), "@7.ALPHA @20.BETA \r\n@9.BETA @300.BETA \r\n");
  // Reading the written file into a cleared table gives the same systems.
  w.run("cl");
  EXPECT_EQ(w.entries(), (Lines{"[2] @300.BETA", "[2] @9.BETA", "[1] @20.BETA", "[1] @7.ALPHA"}));
}

TEST(AliasTable, SortOrderIgnoresCaseOfLettersOnly) {
  AliasWorld w;
  addAlias(w.state, 5, "b_x", 0);
  addAlias(w.state, 5, "B[X", 0);  // '[' is above 'Z' but below '_'
  addAlias(w.state, 65535, "Ab", 0);
  addAlias(w.state, 2, "aB", 0);  // the same name as "Ab" without regard to case
  addAlias(w.state, 1, "ABC", 0);
  std::string file;
  sortAliases(w.state, &file);
  EXPECT_EQ(file, "@2.aB \n@65535.Ab \n@1.ABC \n@5.B[X \n@5.b_x \n");
}

TEST(AliasEditor, ReadAndWriteNamedFilesAndClear) {
  AliasWorld w;
  w.writeText("OTHER/LIST.TXT", "@1.ALPHA @2.BETA\n@3.ALPHA\n");
  // "R" with a lower-case name of a file that exists in another case; empty input does
  // nothing.
  std::string out = w.run("r\rrother\\list.txt\r");
  EXPECT_NE(out.find("Alias Command: R\nNetwork Alias File: \n\n0 Entries, 0 Systems\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Network Alias File: OTHER\\LIST.TXT\n\n3 Entries, 2 Systems\n"),
            std::string::npos)
      << out;
  // "W" to a new file and over an existing one spelled in another case.
  w.writeText("OTHER/old.txt", "stale\n");
  out = w.run("wNEW.TXT\rwother\\OLD.TXT\rw\r");
  EXPECT_EQ(w.readText("NEW.TXT"), "@1.ALPHA @2.BETA \n@3.ALPHA \n");
  EXPECT_EQ(w.readText("OTHER/old.txt"), "@1.ALPHA @2.BETA \n@3.ALPHA \n");
  EXPECT_FALSE(w.exists("OTHER/OLD.TXT"));
  EXPECT_FALSE(w.exists("DATA/ALIASES.NET"));
  // A missing file reads as empty and says nothing; one that cannot be created changes
  // nothing and says so.
  out = w.run("rNOPE.TXT\rwNODIR\\X.TXT\r");
  EXPECT_FALSE(w.exists("NODIR"));
  EXPECT_NE(out.find("Network Alias File: NOPE.TXT\n\n3 Entries, 2 Systems\n"),
            std::string::npos);
  EXPECT_NE(out.find("Network Alias File: NODIR\\X.TXT\n\aUnable to write file:  NODIR\\X.TXT "
                     "(No such file or directory)\n\n3 Entries, 2 Systems\n"),
            std::string::npos)
      << out;
  // A write that fails (a full disk) keeps the old file and says so.
  {
    platform::ScopedDiskFaults faults([](platform::DiskOp op, const std::string& path) {
      return op == platform::DiskOp::Sync && path.ends_with("NEW.TXT") ? ENOSPC : 0;
    });
    w.writeText("NEW.TXT", "old\n");
    out = w.run("wNEW.TXT\r");
  }
  EXPECT_EQ(w.readText("NEW.TXT"), "old\n");
  EXPECT_NE(out.find("\aUnable to write file:  NEW.TXT (No space left on device)\n"),
            std::string::npos)
      << out;
  // A name that leaves the BBS's tree is neither read nor written, and is refused.
  std::filesystem::path outside = std::filesystem::path(w.dir.path()).parent_path();
  std::string escape = "KARV-ALIAS-ESCAPE-" + std::to_string(::getpid()) + ".TXT";
  out = w.run("w..\\" + escape + "\r" + "w\\TMP\\" + escape + "\r");
  EXPECT_FALSE(std::filesystem::exists(outside / escape));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path("/tmp") / escape));
  EXPECT_EQ(out.find("Sorting"), std::string::npos) << out;
  EXPECT_NE(out.find("Network Alias File: ..\\" + escape + "\n\aFile name refused:  ..\\" +
                     escape + " (outside the BBS directory)\n"),
            std::string::npos)
      << out;
  w.writeText("INSIDE.TXT", "@44.ALPHA\n");
  out = w.run("r.\\..\\" + std::filesystem::path(w.dir.path()).filename().string() +
              "\\INSIDE.TXT\r");
  EXPECT_EQ(w.table().entries(), 3u);
  // "C" and "P" clear.
  out = w.run("c");
  EXPECT_NE(out.find("Alias Command: C\n\n0 Entries, 0 Systems\n"), std::string::npos);
  w.run("rother\\list.txt\rp");
  EXPECT_EQ(w.table().entries(), 0u);
  EXPECT_EQ(w.table().systems, 0u);
}

TEST(AliasEditor, RequestsGoThroughTheSendPath) {
  AliasWorld w;
  std::string out = w.run("a300\rn0\ra\rnx\r");
  EXPECT_NE(out.find("Alias Command: A\nALPHA Node #: 300\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Alias Command: N\nALPHA Node #: 0\n"), std::string::npos) << out;
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].destination, 300);
  EXPECT_EQ(requests[0].minorType, 13);
  EXPECT_EQ(requests[1].destination, 0);  // the selection, or every node
  EXPECT_EQ(requests[1].minorType, 14);
  for (const Request& r : requests) {
    EXPECT_EQ(r.net, 0u);
    EXPECT_EQ(r.mainType, 8);
    EXPECT_TRUE(r.progress);
    EXPECT_TRUE(r.emptyBody);
  }
}

TEST(AliasEditor, TableMemoryIsChargedAndGivenBack) {
  AliasWorld w;
  uint64_t before = w.state.tableMemory;
  w.writeText("DATA/ALIASES.NET", "@1.A @2.A\n@3.B\n");
  w.run("l");
  EXPECT_EQ(w.state.tableMemory, before + 3 * kAliasCharge);
  // The allocator's last resort and the exit routine reach the table through the hook.
  ASSERT_TRUE(w.state.services.clearAliases);
  EXPECT_TRUE(w.state.services.clearAliases(w.state));
  EXPECT_EQ(w.state.tableMemory, before);
  EXPECT_EQ(w.table().entries(), 0u);
  EXPECT_FALSE(w.state.services.clearAliases(w.state));
  // With the budget used up by the table itself, the next entry frees the table and starts
  // it again.
  w.run("l");
  w.state.settings.memoryLimit = w.state.tableMemory;
  addAlias(w.state, 9, "C", 0);
  EXPECT_EQ(w.entries(), (Lines{"[1] @9.C"}));
  EXPECT_EQ(w.state.tableMemory, before + kAliasCharge);
}

TEST(AliasEditor, UserAccessRunsNothing) {
  AliasWorld w;
  w.state.access = AccessLevel::User;
  w.writeText("DATA/ALIASES.NET", "@1.A\n");
  w.console.addKeys("ls");
  aliasEditor(w.state, 0);
  EXPECT_EQ(w.console.output(), "");
  EXPECT_FALSE(w.state.aliases);
  EXPECT_EQ(w.readText("DATA/ALIASES.NET"), "@1.A\n");
}

}  // namespace
}  // namespace karv::editor
