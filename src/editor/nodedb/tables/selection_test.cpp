#include "editor/nodedb/tables/selection.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/netgen.h"

namespace karv::editor {
namespace {

using netgen::OneNetwork;

std::vector<uint16_t> used(OneNetwork& w) {
  const NetworkState& ns = w.net();
  if (ns.selection.empty()) return {};
  return {ns.selection.begin(), ns.selection.begin() + ns.selectionCount};
}

TEST(Selection, AddKeepsAscendingOrderWithoutDuplicatesAndReportsEachCase) {
  OneNetwork w;
  for (uint16_t n = 1; n <= 5; ++n) w.node(n);
  EXPECT_FALSE(selectionExists(w.state, 0));
  EXPECT_EQ(selectionAdd(w.state, 0, 0), SelectionZero);
  EXPECT_FALSE(selectionExists(w.state, 0));  // 0 makes no array
  EXPECT_EQ(selectionAdd(w.state, 0, 40), SelectionInserted);
  EXPECT_EQ(selectionAdd(w.state, 0, 7), SelectionInserted);
  EXPECT_EQ(selectionAdd(w.state, 0, 900), SelectionInserted);
  EXPECT_EQ(selectionAdd(w.state, 0, 7), SelectionPresent);
  EXPECT_EQ(selectionAdd(w.state, 0, 8), SelectionInserted);
  EXPECT_EQ(used(w), (std::vector<uint16_t>{7, 8, 40, 900}));
  // Capacity is the node count when the array was made (5); it never grows.
  EXPECT_EQ(w.net().selection.size(), 5u);
  EXPECT_EQ(selectionAdd(w.state, 0, 1), SelectionInserted);
  EXPECT_EQ(selectionAdd(w.state, 0, 2), SelectionFull);
  EXPECT_EQ(selectionAdd(w.state, 0, 8), SelectionFull);  // full is tested before presence
  EXPECT_EQ(used(w), (std::vector<uint16_t>{1, 7, 8, 40, 900}));
}

TEST(Selection, NoNodesMeansNoRoom) {
  OneNetwork w;
  EXPECT_EQ(selectionAdd(w.state, 0, 3), SelectionFull);
  EXPECT_FALSE(selectionExists(w.state, 0));
}

TEST(Selection, RemoveMovesTheCursorBackAndFreesTheArrayWithTheLastNumber) {
  OneNetwork w;
  for (uint16_t n = 1; n <= 6; ++n) w.node(n);
  for (uint16_t n : {10, 20, 30, 40}) ASSERT_EQ(selectionAdd(w.state, 0, n), SelectionInserted);
  NetworkState& ns = w.net();
  ns.selectionCursor = 2;
  selectionRemove(w.state, 0, 25);  // absent: nothing
  EXPECT_EQ(used(w), (std::vector<uint16_t>{10, 20, 30, 40}));
  selectionRemove(w.state, 0, 30);  // at the cursor: it moves back
  EXPECT_EQ(used(w), (std::vector<uint16_t>{10, 20, 40}));
  EXPECT_EQ(ns.selection[3], 0);
  EXPECT_EQ(ns.selectionCursor, 1);
  selectionRemove(w.state, 0, 40);  // after the cursor: it stays
  EXPECT_EQ(ns.selectionCursor, 1);
  ns.selectionCursor = 0;
  selectionRemove(w.state, 0, 10);  // cursor 0 goes just past the last entry
  EXPECT_EQ(used(w), (std::vector<uint16_t>{20}));
  EXPECT_EQ(ns.selectionCursor, 1);
  selectionRemove(w.state, 0, 20);
  EXPECT_FALSE(selectionExists(w.state, 0));
  EXPECT_EQ(ns.selectionCount, 0);
  selectionRemove(w.state, 0, 20);  // on no array: nothing
}

TEST(Selection, ClearFreesTheArray) {
  OneNetwork w;
  w.node(1);
  ASSERT_EQ(selectionAdd(w.state, 0, 1), SelectionInserted);
  selectionClear(w.state, 0);
  EXPECT_FALSE(selectionExists(w.state, 0));
  EXPECT_EQ(w.net().selectionCount, 0);
  // A new array takes the node count of now.
  w.node(2);
  w.node(3);
  ASSERT_EQ(selectionAdd(w.state, 0, 3), SelectionInserted);
  EXPECT_EQ(w.net().selection.size(), 3u);
}

}  // namespace
}  // namespace karv::editor
