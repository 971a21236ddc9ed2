#include "editor/exchange/refresh.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/settings.h"
#include "editor/nodedb/network_tables.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::World;

// Nodes 10, 30 and 50 ("System n") in NET0.
struct RefreshWorld : World {
  RefreshWorld() {
    for (uint16_t n : {10, 30, 50}) {
      NodeRecord* node = addNode(state, 0, n);
      std::snprintf(node->name, sizeof node->name, "System %u", unsigned{n});
    }
  }
};

TEST(SubscriberRefresh, EveryNumberedListKeepsOnlyExistingNodes) {
  RefreshWorld w;
  w.writeText("NET0/N1234.NET", "30\n10\n30\n99\n");
  w.writeText("NET0/n7.net", "50 old name\n");       // found whatever its case
  w.writeText("NET0/N2.NET", "");                    // empty: not rewritten
  w.writeText("NET0/N3.NET", "99\nnothing here\n");  // only a vanished node: emptied
  w.writeText("NET0/NEWS.NET", "30\n10\n");          // second character not a digit
  w.writeText("NET0/NALL.NET", "30\n10\n");
  w.writeText("NET0/N8.TXT", "30\n10\n");  // another extension
  w.writeText("N1234.NET", "50\n");        // a list of the same name elsewhere
  w.write("NET0/N2.NET", "\x1a");          // ends at once in text mode
  ASSERT_EQ(selectionAdd(w.state, 0, 50), SelectionInserted);
  w.net().selectionSub = 4;
  refreshSubscriberLists(w.state, 0);
  EXPECT_EQ(w.read("NET0/N1234.NET"), "10\r\n30\r\n");
  EXPECT_EQ(w.readText("NET0/n7.net"), "50\n");
  EXPECT_EQ(w.read("NET0/N2.NET"), "\x1a");
  EXPECT_EQ(w.readText("NET0/N3.NET"), "");
  EXPECT_EQ(w.readText("NET0/NEWS.NET"), "30\n10\n");
  EXPECT_EQ(w.readText("NET0/NALL.NET"), "30\n10\n");
  EXPECT_EQ(w.readText("NET0/N8.TXT"), "30\n10\n");
  EXPECT_EQ(w.readText("N1234.NET"), "50\n");
  EXPECT_EQ(w.list("NET0"), (std::vector<std::string>{"N1234.NET", "N2.NET", "N3.NET", "N8.TXT",
                                                      "NALL.NET", "NEWS.NET", "n7.net"}));
  // One progress line per list, in directory order; the selection is empty afterwards.
  EXPECT_EQ(w.console.output(),
            "Processing N1234.NET\t\rProcessing N2.NET\t\rProcessing N3.NET\t\r"
            "Processing n7.net\t\r");
  EXPECT_TRUE(w.net().selection.empty());
  EXPECT_EQ(w.net().selectionCount + w.net().selectionCursor + w.net().selectionSub, 0);
}

TEST(SubscriberRefresh, SubscriberNamesWritesEachSystemsName) {
  RefreshWorld w;
  w.state.settings.options = SubscriberNames;
  w.writeText("NET0/N5.NET", "50\n10\n");
  refreshSubscriberLists(w.state, 0);
  EXPECT_EQ(w.readText("NET0/N5.NET"), "10     System 10\n50     System 50\n");
  // Read back, the names are ignored: the list refreshes to itself.
  refreshSubscriberLists(w.state, 0);
  EXPECT_EQ(w.readText("NET0/N5.NET"), "10     System 10\n50     System 50\n");
}

TEST(SubscriberRefresh, AMissingDirectoryRefreshesNothing) {
  RefreshWorld w;
  w.state.networks[0].setDirectory("GONE\\");
  refreshSubscriberLists(w.state, 0);
  EXPECT_EQ(w.console.output(), "");
}

}  // namespace
}  // namespace karv::editor
