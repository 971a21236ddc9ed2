#include "editor/nodedb/listfiles/nodelist.h"

#include <gtest/gtest.h>

#include <string>

#include "editor/nodedb/listfiles/listread.h"
#include "editor/nodedb/tables/tableops.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::World;

constexpr const char* kExample = "@1234  &^*206-555-0123 #14400  'SHORT' :3 -<! \"Example System\"";

NodeRecord* read(World& w, std::string_view line, ListFileId which = ListFileId::whole(),
                 ListMode mode = BaseMode, NodeRecord* current = nullptr) {
  return readNodeListLine(w.state, 0, current, line, which, mode);
}

// The whole text writeNodeList writes for region c, through a real file.
std::string written(World& w, unsigned c) {
  platform::File f;
  EXPECT_TRUE(f.open("OUT.TXT", platform::Mode::Replace, true));
  EXPECT_TRUE(writeNodeList(w.state, 0, f, c));
  EXPECT_FALSE(f.isOpen());
  return w.readText("OUT.TXT");
}

TEST(NodeListLine, ExampleReadAndWrittenBackIdentically) {
  World w;
  NodeRecord* n = read(w, kExample);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->number, 1234);
  EXPECT_EQ(n->flags, NodeFlag::V34 | NodeFlag::NetworkCoordinator | NodeFlag::AreaCoordinator |
                          NodeFlag::USR_HST | NodeFlag::V32);
  EXPECT_EQ(n->rate, 14400u);
  EXPECT_EQ(n->phone[0], 206);
  EXPECT_EQ(n->phone[1], 555);
  EXPECT_EQ(n->phone[2], 123);
  EXPECT_EQ(n->aliasText(), "SHORT");
  EXPECT_EQ(n->region, 3);
  EXPECT_EQ(n->nameText(), "Example System");
  EXPECT_EQ(w.net().nodeListTime[3], World::now());
  EXPECT_EQ(n->state, 0);  // base mode marks nothing
  EXPECT_EQ(w.net().status, 0);

  w.net().nodeListTime[3] = 42;  // base mode keeps a region time that is set
  read(w, kExample);
  EXPECT_EQ(w.net().nodeListTime[3], 42u);

  w.net().nodeListTime[0] = 0;
  EXPECT_EQ(written(w, 0), std::string("\n") + kExample + "\n");
}

TEST(NodeListLine, NodeNumbersAndTheCurrentNode) {
  World w;
  EXPECT_EQ(read(w, "@70000 \"Wrapped\"")->number, 4464);
  // A node token that reads as 0 leaves no current node: what follows applies to nothing.
  NodeRecord* n = read(w, "@12 \"Twelve\"");
  for (const char* zero : {"@abc \"Lost\" #2400 .", "@0 \"Lost\"", "@65536 \"Lost\""}) {
    EXPECT_EQ(read(w, zero, ListFileId::whole(), BaseMode, n), nullptr) << zero;
  }
  EXPECT_EQ(n->nameText(), "Twelve");
  EXPECT_EQ(n->rate, 0u);
  EXPECT_FALSE(n->isDeleted());
  EXPECT_EQ(w.net().nodes.size(), 2u);
  // The current node carries over to the next line.
  EXPECT_EQ(read(w, "#9600 $", ListFileId::whole(), BaseMode, n), n);
  EXPECT_EQ(n->rate, 9600u);
  EXPECT_TRUE(n->hasFlag(NodeFlag::V32bis));
}

// The reader judges a line damaged in its own pass, as isDamagedNodeListLine judges the text,
// also where the two step differently: a '~' while a node from an earlier line is current is
// a flag to the reader and a time to the text check.
TEST(NodeListLine, TheReadingPassJudgesDamageAsTheTextCheck) {
  struct Case {
    const char* line;
    bool damaged;
  } cases[] = {
      {kExample, false},
      {"@5 \"Five\" \t\r", false},
      {"#9600 $ ~", false},               // fields of the node before, and a time
      {"~1\"x", false},                    // the check reads 1"x as the time: no node, fine...
      {"~ \"open", true},                  // ...but here it meets a quote never closed
      {"@5 \"Five\" \v", true},           // white space the reader skips, the check does not
      {"@5 \"Five\"  \f", true},
      {"@0 \"Zero\"", true},
      {"@5 *206-555-0123", true},          // no name
      {"@5 \"Five\" @6", true},             // the second node has none
      {"@5 'ALIAS \"Five\"", true},         // the alias runs to the end of the line
      {"@5 \"Five\" {junk}", true},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isDamagedNodeListLine(c.line), c.damaged) << c.line;
    for (bool carried : {false, true}) {
      World w;
      NodeRecord* before = carried ? read(w, "@9 \"Nine\"") : nullptr;
      bool damaged = !c.damaged;
      readNodeListLine(w.state, 0, before, c.line, ListFileId::whole(), BaseMode, damaged);
      EXPECT_EQ(damaged, c.damaged) << c.line << (carried ? " (node 9 current)" : "");
    }
  }
}

TEST(NodeListLine, TildeIsTheFileTimeBeforeANodeAndVfcAfterIt) {
  World w;
  read(w, "~123456", ListFileId::regionFile(5));
  EXPECT_EQ(w.net().nodeListTime[5], 123456u);
  read(w, "~77", ListFileId::pendingUpdate(5, 1));  // pending update of region 5
  EXPECT_EQ(w.net().nodeListTime[5], 77u);
  NodeRecord* n = read(w, "@9 ~999", ListFileId::regionFile(5));
  EXPECT_TRUE(n->hasFlag(NodeFlag::VFC));
  EXPECT_EQ(w.net().nodeListTime[5], 77u);
}

TEST(NodeListLine, UpdateModeResetsFlagsAndMarks) {
  World w;
  NodeRecord* n = read(w, "@1234 . *206-555-0123 #14400 'OLD' ;-< \"Old Name\"");
  ASSERT_TRUE(n->isDeleted());
  read(w, "@1234 \"New Name\"", ListFileId::loose(), UpdateMode);
  EXPECT_EQ(n->flags, 0);
  EXPECT_EQ(n->flags2, 0);
  EXPECT_EQ(n->nameText(), "New Name");
  EXPECT_EQ(n->rate, 14400u);
  EXPECT_EQ(n->phone[0], 206);
  EXPECT_EQ(n->aliasText(), "OLD");
  EXPECT_EQ(n->state, NodeState::Changed | NodeState::Deleted);  // Deleted stays
  EXPECT_TRUE(w.net().has(NetStatus::Modified));
  NodeRecord* added = read(w, "@77", ListFileId::loose(), UpdateMode);
  EXPECT_EQ(added->state, NodeState::Added | NodeState::Changed);
  // In update mode a region token always stamps its region.
  w.net().nodeListTime[9] = 5;
  read(w, "@77 :9", ListFileId::loose(), UpdateMode);
  EXPECT_EQ(w.net().nodeListTime[9], World::now());
}

TEST(NodeListLine, FieldEdgeCases) {
  World w;
  struct Case {
    const char* line;
    uint16_t area, exchange, number;
  } phones[] = {
      {"@1 *206", 206, 0, 0}, {"@1 *206-555", 206, 555, 0},  {"@1 *206-555-0123", 206, 555, 123},
      {"@1 *x-1-2", 0, 0, 0}, {"@1 *70000-1-2", 4464, 1, 2}, {"@1 *206/555-1", 206, 0, 0},
  };
  for (const Case& c : phones) {
    NodeRecord* n = read(w, c.line);
    EXPECT_EQ(n->phone[0], c.area) << c.line;
    EXPECT_EQ(n->phone[1], c.exchange) << c.line;
    EXPECT_EQ(n->phone[2], c.number) << c.line;
  }
  NodeRecord* n = read(w, "@2 :-5");
  EXPECT_EQ(n->region, 0);
  read(w, "@2 :99999999999999999999");
  EXPECT_EQ(n->region, 255);
  read(w, "@2 [-123 #99999999999");
  EXPECT_EQ(n->registration, -123);
  EXPECT_EQ(n->rate, static_cast<uint32_t>(99999999999ull % 4294967296ull));
  read(w, "@2 'ABCDEFGHIJ' \"0123456789012345678901234567890123456789XYZ\"");
  EXPECT_EQ(n->aliasText(), "ABCDEFGH");
  EXPECT_EQ(n->nameText(), "012345678901234567890123456789012345678");
  read(w, "@2 \"Unclosed name to the end");
  EXPECT_EQ(n->nameText(), "Unclosed name to the end");
  read(w, "@2 junk text X=Y 5 \"Kept\" more junk");
  EXPECT_EQ(n->nameText(), "Kept");
  // The region file's number gives the region; the whole-network file resets it first.
  read(w, "@2 :4", ListFileId::regionFile(7));
  EXPECT_EQ(n->region, 4);
  read(w, "@2", ListFileId::regionFile(7));
  EXPECT_EQ(n->region, 7);
  read(w, "@2", ListFileId::pendingUpdate(7, 1));
  EXPECT_EQ(n->region, 7);
  read(w, "@2", ListFileId::whole());
  EXPECT_EQ(n->region, 0);
  read(w, "@2 :6", ListFileId::loose());
  read(w, "@2", ListFileId::loose());
  EXPECT_EQ(n->region, 6);
}

TEST(NodeListWriter, SevenDigitRateSwallowsTheFlagsThatFollow) {
  World w;
  read(w, "@5 *206-555-0123 #1200000 -< \"Fast\"");
  read(w, "@6 *206-555-0123 #999999 -< \"Quick\"");
  std::string text = written(w, 0);
  World again;
  again.writeText("NET0/BBSLIST.NET", text);
  readListFile(again.state, 0, ListKind::NodeList, "NET0\\BBSLIST.NET", ListFileId::whole(), false,
               BaseMode);
  EXPECT_EQ(findRecord(again.net().nodes, 5)->flags, 0);
  EXPECT_EQ(findRecord(again.net().nodes, 5)->rate, 1200000u);
  EXPECT_EQ(findRecord(again.net().nodes, 6)->flags, NodeFlag::V34 | NodeFlag::USR_HST);
}

TEST(NodeListWriter, GroupsRegionsDeletedNodesAndFields) {
  World w;
  w.net().nodeListTime[0] = 1000;
  w.net().nodeListTime[2] = 2000;
  read(w, "@49 :2 \"Forty-nine\" #2400");
  read(w, "@50 :2 \"Fifty\" ^+&% . [1");
  read(w, "@99 :2 [9999 \"Ninety-nine\" ;\\_=?/~>|$");
  read(w, "@100 :3 [10000 \"Hundred\"");
  read(w, "@150 :2 [-101 'AL' \"Minus\"");
  read(w, "@151 :2 [-100 #0");  // no name: never written
  read(w, "@160 :2 #0 \"Rate zero\"");
  EXPECT_EQ(written(w, 0),
            "~1000\n"
            "\n"
            "@49      *000-000-0000 #2400   :2             \"Forty-nine\"\n"
            "\n"
            "@50    .&%^+*000-000-0000 #1      [00001] :2     \"Fifty\"\n"
            "@99      *000-000-0000 #1      :2 $;|>~/?=\\_  \"Ninety-nine\"\n"
            "\n"
            "@100     *000-000-0000 #1      [10000] :3     \"Hundred\"\n"
            "\n"
            "@150     *000-000-0000 #1      'AL' [-0101] :2 \"Minus\"\n"
            "@160     *000-000-0000 #1      :2             \"Rate zero\"\n");
  EXPECT_EQ(findRecord(w.net().nodes, 160)->rate, 1u);  // stored back as 1
  EXPECT_EQ(findRecord(w.net().nodes, 151)->rate, 0u);  // not written, not changed
  // Region file: no region token, deleted node 50 and region 3 left out; 49 and 99 are still
  // in different groups of 50.
  EXPECT_EQ(written(w, 2),
            "~2000\n"
            "\n"
            "@49      *000-000-0000 #2400                  \"Forty-nine\"\n"
            "\n"
            "@99      *000-000-0000 #1      $;|>~/?=\\_     \"Ninety-nine\"\n"
            "\n"
            "@150     *000-000-0000 #1      'AL' [-0101]   \"Minus\"\n"
            "@160     *000-000-0000 #1                     \"Rate zero\"\n");
}

TEST(NodeListWriter, StreamThatCouldNotBeOpenedGetsNothing) {
  World w;
  read(w, kExample);
  platform::File closed;
  EXPECT_FALSE(writeNodeList(w.state, 0, closed, 0));
}

}  // namespace
}  // namespace karv::editor
