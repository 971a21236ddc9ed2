#include "editor/routing/routingfiles.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <cstring>
#include <filesystem>
#include <string>

#include "common/bytes.h"
#include "platform/disk.h"
#include "editor/core/abort.h"
#include "editor/routing/routes.h"
#include "tests/fixture/tempdir.h"
#include "tests/support/netgen.h"

namespace karv::editor {
namespace {

using netgen::OneNetwork;

// Low byte first, as the files store 16-bit numbers: 258 (0x0102) becomes the bytes 02 01.
// Building the string from a character list keeps zero bytes.
std::string u16(uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// A 34-byte CONTACT.NET record: the node number, then 32 bytes of statistics. A letter as fill
// marks old statistics, so a test can tell them from the zeros of a new record.
std::string contactRecord(uint16_t number, char fill) {
  return u16(number) + std::string(32, fill);
}

class RoutingFilesTest : public ::testing::Test {
 protected:
  RoutingFilesTest() : w(1, 0, "NET\\") { std::filesystem::create_directory(dir / "NET"); }

  // Routes come before the write because BBSDATA.NET and BBSDATA.ROU carry their results. Node 1
  // must exist: the result of find is dereferenced.
  void routeAndWrite() {
    for (CalloutRecord* entry : w.net().callouts) entry->options = 0;
    computeRoutes(w.state, 0, *w.find(1));
    // Drops anything printed so far, so that a test sees the messages of the write alone.
    w.console.clearOutput();
    writeRoutingFiles(w.state, 0);
  }
  std::string file(const char* name) { return dir.read(std::string("NET/") + name); }

  karv::testing::TempDir dir;
  OneNetwork w;
};

// Own node 1, a deleted node 2, a phoneless node 3, a neighbour 4 and an unreachable node 5.
TEST_F(RoutingFilesTest, RecordsOfTheFiveFilesStayAligned) {
  NodeRecord& own = w.node(1, 115200, NodeFlag::Network_Server | NodeFlag::USR_HST);
  own.phone[0] = 212;
  own.phone[1] = 555;
  own.phone[2] = 1234;
  own.region = 3;
  own.registration = 12345;
  std::strcpy(own.alias, "OWN");
  w.node(2).state |= NodeState::Deleted;
  w.node(3).phone[0] = 0;
  std::strcpy(w.node(4).alias, "FOURTH");
  w.node(5);
  w.connect(1, 2, 1.00f);
  w.connect(1, 3, 1.00f);
  w.connect(1, 4, 1.25f);
  routeAndWrite();

  // Nodes 2 and 3 have no record although node 1 connects to them. Record i is the same node in
  // each BBSDATA file: here 1, 4 and 5.
  EXPECT_EQ(file("BBSDATA.IND"), u16(1) + u16(4) + u16(5));
  // The next hop of each node: the own node names itself, neighbour 4 is its own next hop, and 0
  // marks the unreachable node 5.
  EXPECT_EQ(file("BBSDATA.ROU"), u16(1) + u16(4) + u16(0));
  // Four bytes per node, low byte first: 12345 is 0x3039, stored as 39 30 00 00. The explicit
  // length keeps the zeros in the expected string.
  EXPECT_EQ(file("BBSDATA.REG"), std::string("\x39\x30\0\0", 4) + std::string(8, '\0'));
  // Nine bytes per alias, filled up with zeros: OWN and six zeros, FOURTH and three zeros, then
  // nine zeros for node 5, which has no alias.
  EXPECT_EQ(file("BBSDATA.ALT"),
            std::string("OWN\0\0\0\0\0\0FOURTH\0\0\0", 18) + std::string(9, '\0'));
  std::string net = file("BBSDATA.NET");
  ASSERT_EQ(net.size(), 3 * kNetRecordSize);

  // Offsets in a record: number 0, phone 2, name 15, region 55, rate 56, flags 58, next hop 60,
  // hops 62, cost 64.
  const auto* r = reinterpret_cast<const uint8_t*>(net.data());
  EXPECT_EQ(getU16(r), 1);
  EXPECT_EQ(std::string(net.data() + 2, 13), std::string("212-555-1234\0", 13));
  EXPECT_EQ(getString(r + 15, 40), "Node 1 BBS");
  // The name takes 10 of the field's 40 bytes; the other 30 must be zeros and not leftovers of a
  // buffer.
  EXPECT_EQ(std::string(net.data() + 15 + 10, 30), std::string(30, '\0'));
  EXPECT_EQ(r[55], 3);
  EXPECT_EQ(getU16(r + 56), 65535);  // 115200 does not fit
  EXPECT_EQ(getU16(r + 58), NodeFlag::Network_Server | NodeFlag::USR_HST);
  EXPECT_EQ(getU16(r + 60), 1);  // the own node routes to itself
  EXPECT_EQ(getU16(r + 62), 0);  // its hops field holds the average, written as 0
  EXPECT_EQ(getF32(r + 64), 0.0f);

  r += kNetRecordSize;
  EXPECT_EQ(getU16(r), 4);
  EXPECT_EQ(getU16(r + 60), 4);
  EXPECT_EQ(getU16(r + 62), 1);
  EXPECT_EQ(getF32(r + 64), 0.01f);  // 1.25 at 2400 bits per second: cost 1

  r += kNetRecordSize;
  // An unreachable node still gets its record, with next hop 0, all bits of the hops field set and
  // cost 0.
  EXPECT_EQ(getU16(r), 5);
  EXPECT_EQ(getU16(r + 60), 0);
  EXPECT_EQ(getU16(r + 62), 0xFFFF);
  EXPECT_EQ(getF32(r + 64), 0.0f);

  // Of the three nodes connected to node 1, only 4 is neither deleted nor without a phone.
  EXPECT_EQ(file("CONTACT.NET"), contactRecord(4, '\0'));
  // Three of the six files are announced. Their lines end in a carriage return, so on a screen
  // each one overwrites the one before.
  EXPECT_EQ(w.console.output(),
            "Writing TESTNET Routing Information...\t\n"
            "Writing file:  NET\\BBSDATA.IND\t\r"
            "Writing file:  NET\\BBSDATA.NET\t\r"
            "Writing file:  NET\\BBSDATA.ROU\t\r");
  // Nothing but the six files is left in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "NET"),
                          std::filesystem::directory_iterator()),
            6);
}

TEST_F(RoutingFilesTest, CostInDollarsOnlyForNetworksOfType0) {
  w.node(1);
  w.node(2);
  w.connect(1, 2, 1.00f);
  for (uint8_t type : {0, 1}) {
    w.state.networks[0].setType(type);
    routeAndWrite();
    // Set after routing so that the cost is a known 250 hundredths. The files are then written
    // again without new routes, which would replace the value.
    w.find(2)->cost = 250;
    writeRoutingFiles(w.state, 0);
    std::string net = file("BBSDATA.NET");
    ASSERT_EQ(net.size(), 2 * kNetRecordSize);
    // Node 2 is the second record. Type 0 gives 250 / 100 = 2.5; type 1 writes 0 for the same
    // cost.
    EXPECT_EQ(getF32(reinterpret_cast<const uint8_t*>(net.data()) + kNetRecordSize + 64),
              type == 0 ? 2.5f : 0.0f);
  }
}

TEST_F(RoutingFilesTest, PhoneFieldHoldsTwelveCharacters) {
  NodeRecord& n = w.node(1);
  n.phone[0] = 65535;
  n.phone[1] = 65535;
  n.phone[2] = 65535;
  routeAndWrite();
  std::string net = file("BBSDATA.NET");
  ASSERT_EQ(net.size(), kNetRecordSize);
  // The three parts would need 17 characters. The first 12 and a closing zero are kept, so the
  // name at offset 15 stays intact.
  EXPECT_EQ(std::string(net.data() + 2, 13), std::string("65535-65535-\0", 13));
  EXPECT_EQ(getString(reinterpret_cast<const uint8_t*>(net.data()) + 15, 40), "Node 1 BBS");
}

TEST_F(RoutingFilesTest, ContactStatisticsKeptForStayingNeighboursOnly) {
  for (uint16_t n = 1; n <= 7; ++n) w.node(n);
  w.connect(1, 4, 1.00f);
  w.connect(1, 6, 1.00f);
  w.connect(4, 5, 1.00f);  // 5 is two hops away
  // The old file is in no particular order and ends in a fragment of four bytes, too short for a
  // record, which must not disturb the result.
  dir.write("NET/CONTACT.NET",
            contactRecord(7, 'g') + contactRecord(4, 's') + contactRecord(5, 'x') + "part");
  routeAndWrite();
  // Descending: the new neighbour 6 with zeros, 4 with its statistics; 5 and 7 are gone.
  EXPECT_EQ(file("CONTACT.NET"), contactRecord(6, '\0') + contactRecord(4, 's'));
}

TEST_F(RoutingFilesTest, UnwritableContactFileLeavesNoRecordsForTheNextRun) {
  for (uint16_t n = 1; n <= 3; ++n) w.node(n);
  w.connect(1, 2, 1.00f);
  w.connect(1, 3, 1.00f);
  // A directory of this name stands where the file would go, so CONTACT.NET cannot be written.
  std::filesystem::create_directory(dir / "NET/CONTACT.NET");
  routeAndWrite();
  EXPECT_TRUE(std::filesystem::is_directory(dir / "NET/CONTACT.NET"));
  EXPECT_FALSE(std::filesystem::exists(dir / "NET/BBSDATA.IND"));  // the group did not commit

  std::filesystem::remove(dir / "NET/CONTACT.NET");
  // Contact records collected by the failed run must be gone by now; otherwise 3 and 2 could
  // appear twice.
  writeRoutingFiles(w.state, 0);
  EXPECT_EQ(file("CONTACT.NET"), contactRecord(3, '\0') + contactRecord(2, '\0'));
}

TEST_F(RoutingFilesTest, NoRoutingFileIsReplacedWhenOneCannotBeWritten) {
  for (uint16_t n = 1; n <= 3; ++n) w.node(n);
  w.connect(1, 2, 1.00f);
  const std::string old = contactRecord(3, 'k');
  dir.write("NET/CONTACT.NET", old);
  dir.write("NET/BBSDATA.IND", u16(3));
  // The failure hits the third file in writing order, after BBSDATA.ALT and BBSDATA.IND; neither
  // of them may take effect.
  std::filesystem::create_directory(dir / "NET/BBSDATA.NET");
  w.console.clearOutput();
  routeAndWrite();
  EXPECT_NE(w.console.output().find("\aUnable to write file:  NET\\BBSDATA.NET (Is a directory)\n"
                                    "No routing file was written; the old ones are kept.\n"),
            std::string::npos);
  // BBSDATA.REG and .ROU are not even begun once BBSDATA.NET has failed.
  EXPECT_EQ(w.console.output().find("BBSDATA.ROU"), std::string::npos);
  EXPECT_EQ(file("CONTACT.NET"), old);
  EXPECT_EQ(file("BBSDATA.IND"), u16(3));
  EXPECT_FALSE(std::filesystem::exists(dir / "NET/BBSDATA.ALT"));
  // CONTACT.NET, BBSDATA.IND and the directory BBSDATA.NET: no temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "NET"), {}), 3);
}

// The disk fills at each file in turn: the write stops there, names the file, and every
// routing file keeps its old content (the five BBSDATA files always describe one node set).
TEST_F(RoutingFilesTest, AFullDiskAtAnyRoutingFileLeavesEveryOldFile) {
  for (uint16_t n = 1; n <= 3; ++n) w.node(n);
  w.connect(1, 2, 1.00f);
  // In writing order, so that names[skip] is the file whose write fails.
  const char* names[] = {"BBSDATA.ALT", "BBSDATA.IND", "BBSDATA.NET",
                         "BBSDATA.REG", "BBSDATA.ROU", "CONTACT.NET"};
  for (const char* name : names) dir.write(std::string("NET/") + name, std::string("old ") + name);
  // skip is the number of writes let through first: 0 hits BBSDATA.ALT, 5 hits CONTACT.NET and 6
  // the commit record. The count relies on one disk write per file.
  for (unsigned skip = 0; skip <= 6; ++skip) {
    SCOPED_TRACE(skip);
    // Lives for one pass, so that no fault carries over to the next pass or to the run after the
    // loop.
    platform::ScopedDiskFaults faults;
    platform::failNext(platform::DiskOp::Write, ENOSPC, skip);
    routeAndWrite();
    // The seventh write is the commit record's.
    std::string failed = skip < 6 ? std::string("NET\\") + names[skip] : "NET\\.~commit.";
    EXPECT_NE(w.console.output().find("\aUnable to write file:  " + failed), std::string::npos)
        << w.console.output();
    EXPECT_NE(w.console.output().find(" (No space left on device)\n"
                                      "No routing file was written; the old ones are kept.\n"),
              std::string::npos);
    for (const char* name : names) EXPECT_EQ(file(name), std::string("old ") + name);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "NET"), {}), 6);
  }
  // With the disk usable again, the same state writes the full set. Node 3 has no connection, so
  // CONTACT.NET holds node 2 alone.
  routeAndWrite();
  EXPECT_EQ(file("BBSDATA.IND"), u16(1) + u16(2) + u16(3));
  EXPECT_EQ(file("CONTACT.NET"), contactRecord(2, '\0'));
}

TEST_F(RoutingFilesTest, OldFilesAreReplacedWhole) {
  w.node(1);
  // The old content is longer than the new two bytes, so writing over it in place would leave a
  // tail.
  dir.write("NET/BBSDATA.IND", std::string(100, 'z'));
  routeAndWrite();
  EXPECT_EQ(file("BBSDATA.IND"), u16(1));
}

// With the memory budget spent, the contact table cannot grow while BBSDATA.NET is written:
// the editor ends with code 12, and every routing file keeps its old content -- the ones
// written before BBSDATA.NET too, since the six are one group -- and no temporary is left.
TEST_F(RoutingFilesTest, AnAbortWhileAFileIsWrittenLeavesEveryFileWhole) {
  for (uint16_t n = 1; n <= 3; ++n) w.node(n);
  w.connect(1, 2, 1.00f);
  w.connect(1, 3, 1.00f);
  // The steps of routeAndWrite are done by hand, because the budget must be cut after routing and
  // before writing.
  for (CalloutRecord* entry : w.net().callouts) entry->options = 0;
  computeRoutes(w.state, 0, *w.find(1));
  const char* names[] = {"BBSDATA.ALT", "BBSDATA.IND", "BBSDATA.NET", "BBSDATA.REG",
                         "BBSDATA.ROU", "CONTACT.NET"};
  for (const char* name : names) dir.write(std::string("NET/") + name, std::string("old ") + name);
  // The limit equals what the tables already use, so the next growth of a table exceeds it.
  w.state.settings.memoryLimit = w.state.tableMemory;
  // Stays 0 when nothing is thrown, so a write that runs to its end fails the check below.
  unsigned code = 0;
  try {
    writeRoutingFiles(w.state, 0);
  } catch (const EditorExit& exit) {
    code = exit.code;
  }
  EXPECT_EQ(code, 12u);
  for (const char* name : names) {
    EXPECT_EQ(file(name), std::string("old ") + name);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "NET"), {}), 6);
}

TEST_F(RoutingFilesTest, NodeRecordsReportAFileThatCannotBeCreated) {
  w.node(1);
  w.console.clearOutput();
  // The progress line is printed before the attempt and no error follows; the caller learns of the
  // failure from the result.
  EXPECT_FALSE(writeNodeRecords(w.state, 0, RoutingFile::Ind, "MISSING\\BBSDATA.IND", true));
  EXPECT_EQ(w.console.output(), "Writing file:  MISSING\\BBSDATA.IND\t\r");
  // The RoutingFile value decides the content, not the name, so the index can go to a file of
  // another name.
  EXPECT_TRUE(writeNodeRecords(w.state, 0, RoutingFile::Ind, "NET\\X.IND", false));
  EXPECT_EQ(file("X.IND"), u16(1));
}

}  // namespace
}  // namespace karv::editor
