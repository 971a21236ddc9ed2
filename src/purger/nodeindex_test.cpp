/*
 * Checks the set against a plain array of flags, and file loading with more than one chunk, an odd
 * trailing byte, a missing file and an empty one.
 */
#include "purger/nodeindex.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/fixture/bbsfiles.h"
#include "tests/fixture/tempdir.h"

namespace karv::purger {
namespace {

TEST(NodeIndex, MembershipAnswersAsTheListDoes) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<uint16_t> nodes(rng() % 3000);
    // Even rounds draw from only 4000 values, so duplicates are frequent, and the count must still
    // include them.
    for (auto& n : nodes) n = static_cast<uint16_t>(rng() % (round % 2 ? 65536 : 4000));
    NodeIndex index;
    index.assign(nodes.data(), nodes.size());
    EXPECT_EQ(index.count(), nodes.size());
    std::vector<bool> listed(65536, false);
    for (uint16_t n : nodes) listed[n] = true;
    for (uint32_t node = 0; node < 65536; ++node) {
      ASSERT_EQ(index.contains(static_cast<uint16_t>(node)), listed[node]) << node;
    }
  }
}

TEST(NodeIndex, LoadCountsWholeEntriesAcrossReads) {
  testing::TempDir dir;
  // 35,001 entries (more than one read of 64 KiB), then an odd byte.
  std::vector<uint16_t> nodes;
  // Doubling wraps at 65,536: i = 32768 gives 0 again and i = 35000 gives 4464. Every even number
  // is therefore present, some twice, and no odd one.
  for (uint32_t i = 0; i <= 35000; ++i) nodes.push_back(static_cast<uint16_t>(2 * i));
  testing::writeNodeIndex(dir, "BBSDATA.IND", nodes);
  dir.write("BBSDATA.IND", dir.read("BBSDATA.IND") + "\x05");

  NodeIndex index;
  ASSERT_EQ(index.load("BBSDATA.IND"), NodeIndex::Load::Ok);
  EXPECT_EQ(index.count(), nodes.size());
  for (uint32_t node = 0; node < 65536; ++node) {
    ASSERT_EQ(index.contains(static_cast<uint16_t>(node)), node % 2 == 0 && node <= 70000) << node;
  }

  EXPECT_EQ(index.load("MISSING.IND"), NodeIndex::Load::NotOpened);
  dir.write("EMPTY.IND", "");
  // An empty file is a valid index, and loading it replaces the earlier count.
  ASSERT_EQ(index.load("EMPTY.IND"), NodeIndex::Load::Ok);
  EXPECT_EQ(index.count(), 0u);
  EXPECT_FALSE(index.contains(1));
}

}  // namespace
}  // namespace karv::purger
