/*
 * Checks the hand-built progress text byte for byte against snprintf, which is the reference for
 * the packet line and the padded summary. The destination summary has no such reference, so it is
 * compared with literal strings whose lengths fall around the limits 41, 43 and 40.
 */
#include "purger/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace karv::purger {
namespace {

// What the printf formats of the progress line give for the same values.
std::string printfProgress(uint16_t counter, const PacketHeader& h) {
  char line[128];
  std::snprintf(line, sizeof line, "\r%3u %2d-%05u %03u%5d@%-6u%4d", counter, h.main_type,
                h.minor_type, h.method, h.from_user, h.from_node, h.to_user);
  return line;
}

std::string printfSummary(const std::string& text) {
  char line[128];
  std::snprintf(line, sizeof line, "%-47.47s\r", text.c_str());
  return line;
}

TEST(ProgressLine, SameBytesAsTheFormats) {
  const uint16_t edges[] = {0, 1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 65534, 65535};
  std::mt19937 rng(7);
  std::vector<std::pair<uint16_t, PacketHeader>> cases;
  for (uint16_t a : edges) {
    PacketHeader h;
    h.main_type = a;
    // The offsets mix short and long values in one line: a = 9 gives minor type edges[0] = 0,
    // sending user edges[2] = 9 and destination user edges[4] = 99.
    h.minor_type = edges[(a + 3) % 12];
    h.method = a;
    h.from_user = edges[(a + 5) % 12];
    h.from_node = a;
    h.to_user = edges[(a + 7) % 12];
    cases.push_back({a, h});
  }
  for (int i = 0; i < 2000; ++i) {
    PacketHeader h;
    // Roughly half the draws stay below 300, so padded fields are covered as well as values wider
    // than their field.
    auto r = [&] { return static_cast<uint16_t>(rng() % (rng() % 2 ? 65536 : 300)); };
    h.main_type = r();
    h.minor_type = r();
    h.method = r();
    h.from_user = r();
    h.from_node = r();
    h.to_user = r();
    cases.push_back({r(), h});
  }
  for (const auto& [counter, h] : cases) {
    // Text already in the string has to survive, because the function appends.
    std::string got = "kept";
    appendPacketProgress(got, counter, h);
    ASSERT_EQ(got, "kept" + printfProgress(counter, h));
  }
}

TEST(ProgressLine, SummaryIsCutAndPaddedTo47) {
  for (size_t n : {0, 1, 46, 47, 48, 80}) {
    std::string text(n, 'x');
    for (size_t k = 0; k < n; ++k) text[k] = static_cast<char>('a' + k % 26);
    std::string got;
    appendProgressSummary(got, text);
    EXPECT_EQ(got, printfSummary(text)) << n;
  }
}

TEST(ProgressLine, DestinationSummary) {
  PacketHeader single;
  single.to_node = 65535;
  // Unlike the two append functions, this one replaces what the string held.
  std::string out = "old";
  buildDestinationSummary(out, single, {}, 41, 43, 40);
  EXPECT_EQ(out, "@65535");

  PacketHeader posted;
  posted.list_len = 3;
  buildDestinationSummary(out, posted, {7, 120, 3}, 41, 43, 40);
  EXPECT_EQ(out, "@7 @120 @3 ");

  // Entries are added while the text is shorter than 41; past 43 it is cut to 40 and "...".
  std::vector<uint16_t> many(12, 60000);
  posted.list_len = 12;
  buildDestinationSummary(out, posted, many, 41, 43, 40);
  // Each entry takes 7 characters: after five the text is 35 long, so a sixth is added. At 42 it
  // stops, and 42 is not past 43, so nothing is cut.
  EXPECT_EQ(out, "@60000 @60000 @60000 @60000 @60000 @60000 ");
  std::vector<uint16_t> over = {60000, 60000, 60000, 60000, 60000, 9, 60000, 1};
  buildDestinationSummary(out, posted, over, 41, 43, 40);
  // "@9 " brings the text to 38, still under 41, so the next entry makes it 45. That is cut to 40,
  // ending in "@6", and the dots bring it to 43.
  EXPECT_EQ(out, "@60000 @60000 @60000 @60000 @60000 @9 @6...");
  std::vector<uint16_t> fits = {10000, 10000, 10000, 10000, 10000, 9, 99, 5};
  buildDestinationSummary(out, posted, fits, 41, 43, 40);
  EXPECT_EQ(out, "@10000 @10000 @10000 @10000 @10000 @9 @99 ");
}

}  // namespace
}  // namespace karv::purger
