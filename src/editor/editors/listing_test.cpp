/*
 * Checks the listing's exact console bytes, control characters included, for an empty selection,
 * both heading forms, unknown numbers and the names option.
 */
#include "editor/editors/listing.h"

#include <gtest/gtest.h>

#include "editor/nodedb/network_tables.h"
#include "tests/support/netgen.h"

namespace karv::editor {
namespace {

using netgen::OneNetwork;

class Listing : public ::testing::Test {
 protected:
  // Only 3, 5 and 8 are made here; the tests use 4 and 9 as numbers without a node.
  Listing() {
    for (uint16_t n : {3, 5, 8}) w.node(n);
  }
  std::string list(std::string_view title, uint16_t number) {
    w.console.clearOutput();
    listSelection(w.state, 0, title, number);
    return w.console.output();
  }
  OneNetwork w;
};

TEST_F(Listing, NoSelectionWritesNothingAtAll) {
  EXPECT_EQ(list("Current Selection", 0), "");
}

TEST_F(Listing, HeadingFormsAndTheCountLine) {
  ASSERT_EQ(selectionAdd(w.state, 0, 5), SelectionInserted);
  EXPECT_EQ(list("Current Selection", 0),
            "\f\rNode Listing for Current Selection :\n\n @5\t\n\n1 Node listed\n");
  EXPECT_EQ(list("DATA\\N12.NET", 12), "\f\rNode Listing for DATA\\N12.NET (12):\n\n @5\t\n\n1 Node listed\n");
  ASSERT_EQ(selectionAdd(w.state, 0, 3), SelectionInserted);
  ASSERT_EQ(selectionAdd(w.state, 0, 4), SelectionInserted);  // no such node: marked, still counted
  // The numbers went in as 5, 3, 4 and come out ascending.
  EXPECT_EQ(list("", 0), " @3\t*@4\t @5\t\n\n3 Nodes listed\n");
}

TEST_F(Listing, SubscriberNamesPutEachEntryOnItsLine) {
  w.state.settings.options = SubscriberNames;
  ASSERT_EQ(selectionAdd(w.state, 0, 8), SelectionInserted);
  ASSERT_EQ(selectionAdd(w.state, 0, 9), SelectionInserted);
  // The last entry's own newline comes before the two of the count line, hence three in a row.
  EXPECT_EQ(list("", 0), " @8\tNode 8 BBS\n*@9\t<Unknown>\n\n\n2 Nodes listed\n");
}

}  // namespace
}  // namespace karv::editor
