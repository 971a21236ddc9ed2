/*
 * Exercises loading, writing and line reading of subscriber lists through files that each test
 * first writes into its own world. The load tests name a file, let the loader fill the selection
 * of network 0, and compare the numbers, the path handed back and the sub number. The write tests
 * go the other way, filling the selection with selectionAdd and comparing the bytes of the file.
 * Loading adds to whatever is already selected, so a test that loads twice in one world clears the
 * selection where the numbers matter.
 */
#include "editor/nodedb/listfiles/subscribers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/settings.h"
#include "editor/nodedb/listfiles/listfile.h"
#include "editor/nodedb/listfiles/listread.h"
#include "editor/nodedb/tables/selection.h"
#include "editor/nodedb/tables/tableops.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::World;

// Network NET0 with nodes 7, 10, 12, 30 and 40000 (named "Node n").
struct SubscriberWorld : World {
  SubscriberWorld() {
    // 40000 is above 32767, so it shows that node numbers stay unsigned on their way through the
    // selection.
    for (uint16_t n : {7, 10, 12, 30, 40000}) {
      NodeRecord* node = addNode(state, 0, n);
      std::snprintf(node->name, sizeof node->name, "Node %u", unsigned{n});
    }
  }
  std::vector<uint16_t> selection() {
    const NetworkState& ns = net();
    // The array is as long as its capacity, here the node count; just the first selectionCount
    // elements are numbers in use.
    return std::vector<uint16_t>(ns.selection.begin(), ns.selection.begin() + ns.selectionCount);
  }
  std::vector<uint16_t> load(const std::string& text) {
    selectionClear(state, 0);
    // The loader overwrites its argument with the path it opened, so it gets a copy.
    std::string name = text;
    loadSubscriberList(state, 0, name);
    return selection();
  }
};

TEST(SubscriberList, LinesLoadAsAnAscendingSetOfLeadingNumbers) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<uint16_t> selection;
  };
  // Modulo 65536, 65543 becomes 7 and 105536 becomes 40000. The NUL case passes its length, 9,
  // because a plain literal would end at the NUL and lose the rest of the file.
  const Case cases[] = {
      {"duplicates and a line of letters", "12\n7\n12\nletters\n", {7, 12}},
      {"text after the number, blanks before it", "  30 Thirty\n10,x\n\t7\n", {7, 10, 30}},
      {"numbers taken modulo 65536", "65543\n105536\n", {7, 40000}},
      {"zero and empty lines add nothing", "0\n\n\n10\n", {10}},
      {"a NUL ends its line", std::string("12\0 30\n7\n", 9), {7, 12}},
      {"a line with no line end", "30", {30}},
      {"numbers of vanished nodes are loaded", "99\n7\n", {7, 99}},
      {"an empty file", "", {}},
  };
  for (const Case& c : cases) {
    SubscriberWorld w;
    w.writeText("NET0/N1.NET", c.file);
    EXPECT_EQ(w.load("NET0\\N1.NET"), c.selection) << c.name;
    // With nothing to add the array must stay absent, not merely hold a count of 0: the writer
    // takes an absent array as having no list.
    EXPECT_EQ(w.net().selection.empty(), c.selection.empty()) << c.name;
  }
  // A line of 512 digits is split by the reader after 511: two lines, two numbers.
  SubscriberWorld w;
  // 509 zeros and "30" fill the first piece of 511 characters, so the 7 comes out as a line of its
  // own.
  std::string longLine = std::string(509, '0') + "30" + "7\n";
  w.writeText("NET0/N2.NET", longLine);
  EXPECT_EQ(w.load("NET0\\N2.NET"), (std::vector<uint16_t>{7, 30}));
}

TEST(SubscriberList, LoadTriesTheNameTheSubNumberAndTheNetworkDirectory) {
  SubscriberWorld w;
  w.writeText("NET0/N5.NET", "10\n");
  w.writeText("NET0/LIST.TXT", "12\n");
  w.writeText("5", "7\n");  // a file named 5 in the current directory wins
  w.writeText("HERE.TXT", "30\n");
  struct Case {
    const char* text;
    bool found;
    const char* path;
    uint16_t sub;
    std::vector<uint16_t> selection;
  };
  // The sub number is set just when the N<sub>.NET form opens. "5" opens as a plain file name
  // here, so its sub stays 0, and a name that is not found comes back unchanged.
  const Case cases[] = {
      {"5", true, "5", 0, {7}},
      {"HERE.TXT", true, "HERE.TXT", 0, {30}},
      {"LIST.TXT", true, "NET0\\LIST.TXT", 0, {12}},
      {"NOPE", false, "NOPE", 0, {}},
  };
  for (const Case& c : cases) {
    selectionClear(w.state, 0);
    // A stale sub number, to prove that every load resets it, a failed one included.
    w.net().selectionSub = 9;
    std::string text = c.text;
    EXPECT_EQ(loadSubscriberList(w.state, 0, text), c.found) << c.text;
    EXPECT_EQ(text, c.path) << c.text;
    EXPECT_EQ(w.net().selectionSub, c.sub) << c.text;
    EXPECT_EQ(w.selection(), c.selection) << c.text;
  }
  // Without the file named 5, the same text falls through to the second attempt, which sets both
  // the path and the sub number.
  w.remove("5");
  std::string text = "5";
  ASSERT_TRUE(loadSubscriberList(w.state, 0, text));
  EXPECT_EQ(text, "NET0\\N5.NET");
  EXPECT_EQ(w.net().selectionSub, 5);
  // The file exists in another case: it is found all the same.
  w.writeText("NET0/n77.net", "40000\n");
  // The load above left 10 selected; without this it would appear beside 40000.
  selectionClear(w.state, 0);
  text = "77";
  ASSERT_TRUE(loadSubscriberList(w.state, 0, text));
  EXPECT_EQ(w.selection(), (std::vector<uint16_t>{40000}));
  EXPECT_EQ(w.net().selectionSub, 77);
}

TEST(SubscriberList, AResolvedPathOverEightyCharactersIsNotTried) {
  SubscriberWorld w;
  // The last attempt, the directory plus the bare name, is 5 + 74 = 79 characters and within the
  // limit, but no such file exists, so the load fails as a whole.
  std::string name(74, 'A');  // "NET0\N" + 74 + ".NET" = 84 characters
  w.writeText("NET0/N" + name + ".NET", "7\n");
  std::string text = name;
  EXPECT_FALSE(loadSubscriberList(w.state, 0, text));
  EXPECT_EQ(text, name);
  EXPECT_TRUE(w.net().selection.empty());
  // 6 + 70 + 4 = 80: a path exactly at the limit is still opened.
  std::string shorter(70, 'A');  // 80 characters
  w.writeText("NET0/N" + shorter + ".NET", "7\n");
  text = shorter;
  EXPECT_TRUE(loadSubscriberList(w.state, 0, text));
  EXPECT_EQ(text.size(), 80u);
}

TEST(SubscriberList, AFullSelectionKeepsTheLiveNodesFirst) {
  SubscriberWorld w;  // 5 nodes: the array holds 5 numbers
  w.writeText("NET0/N1.NET", "99\n98\n97\n96\n95\n94\n12\n7\n");
  // Eight numbers compete for five places. The live 12 and 7 go first, then 99, 98 and 97 in file
  // order; 96, 95 and 94 are dropped, and the sort comes last.
  EXPECT_EQ(w.load("NET0\\N1.NET"), (std::vector<uint16_t>{7, 12, 97, 98, 99}));
}

TEST(SubscriberList, WritingKeepsOnlyNodesThatExist) {
  SubscriberWorld w;
  // 99 has no node: it enters the selection but must not reach the file.
  for (uint16_t n : {30, 99, 7, 12}) ASSERT_EQ(selectionAdd(w.state, 0, n), SelectionInserted);
  ASSERT_TRUE(writeSubscriberList(w.state, 0, "NET0\\N3.NET"));
  EXPECT_EQ(w.read("NET0/N3.NET"), "7\r\n12\r\n30\r\n");
  w.state.settings.options = SubscriberNames;
  ASSERT_TRUE(writeSubscriberList(w.state, 0, "NET0\\N3.NET"));
  // With the option set, the number is padded to seven columns, so the names line up: 7 takes six
  // blanks and 12 takes five.
  EXPECT_EQ(w.readText("NET0/N3.NET"), "7      Node 7\n12     Node 12\n30     Node 30\n");
  // A file that exists in another case is replaced where it is.
  w.writeText("NET0/n4.net", "old\n");
  ASSERT_TRUE(writeSubscriberList(w.state, 0, "NET0\\N4.NET"));
  EXPECT_EQ(w.list("NET0"), (std::vector<std::string>{"N3.NET", "n4.net"}));
  // Without a selection nothing is created or truncated.
  selectionClear(w.state, 0);
  // The writer returns before it opens the file, so N3.NET keeps the text checked below.
  EXPECT_FALSE(writeSubscriberList(w.state, 0, "NET0\\N3.NET"));
  EXPECT_FALSE(writeSubscriberList(w.state, 0, "NET0\\N9.NET"));
  EXPECT_FALSE(w.exists("NET0/N9.NET"));
  EXPECT_EQ(w.readText("NET0/N3.NET"), "7      Node 7\n12     Node 12\n30     Node 30\n");
  // A file that cannot be created: nothing, and no crash.
  ASSERT_EQ(selectionAdd(w.state, 0, 7), SelectionInserted);
  // The number added above matters: with an empty selection the writer would return false before
  // trying to open the file.
  EXPECT_FALSE(writeSubscriberList(w.state, 0, "NODIR\\N1.NET"));
}

TEST(SubscriberList, TheLineReaderAddsToTheSelection) {
  SubscriberWorld w;
  w.writeText("NET0/N1.NET", "30\n7\n30\n");
  ASSERT_EQ(readListFile(w.state, 0, ListKind::Subscriber, "NET0\\N1.NET", ListFileId::loose(),
                         false, BaseMode),
            0);
  EXPECT_EQ(w.selection(), (std::vector<uint16_t>{7, 30}));
  // The minus wraps modulo 65536. "x12" has no leading number and gives 0, which the selection
  // does not take.
  EXPECT_EQ(subscriberLineNumber("-1"), 65535);
  EXPECT_EQ(subscriberLineNumber("+12x"), 12);
  EXPECT_EQ(subscriberLineNumber("x12"), 0);
}

}  // namespace
}  // namespace karv::editor
