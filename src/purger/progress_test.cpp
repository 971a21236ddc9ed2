#include "purger/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace karv::purger {
namespace {

// What the printf formats of the progress line give for the same values.
std::string printfProgress(uint32_t counter, const PacketHeader& h) {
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
  std::vector<std::pair<uint32_t, PacketHeader>> cases;
  for (uint16_t a : edges) {
    PacketHeader h;
    h.main_type = a;
    h.minor_type = edges[(a + 3) % 12];
    h.method = a;
    h.from_user = edges[(a + 5) % 12];
    h.from_node = a;
    h.to_user = edges[(a + 7) % 12];
    cases.push_back({a, h});
  }
  for (int i = 0; i < 2000; ++i) {
    PacketHeader h;
    auto r = [&] { return static_cast<uint16_t>(rng() % (rng() % 2 ? 65536 : 300)); };
    h.main_type = r();
    h.minor_type = r();
    h.method = r();
    h.from_user = r();
    h.from_node = r();
    h.to_user = r();
    cases.push_back({rng() % 2 ? r() : static_cast<uint32_t>(rng()), h});
  }
  for (const auto& [counter, h] : cases) {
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

// The line at packet 99,999 of a packet of type 65535 with a destination list.
PacketHeader wideHeader() {
  PacketHeader h;
  h.main_type = 65535;
  h.minor_type = 65535;
  h.method = 7;
  h.from_user = 65535;
  h.from_node = 65535;
  h.to_user = 65535;
  return h;
}

TEST(ProgressLine, OnATerminalTheLineFitsTheWidthAndLosesTheLeastUsefulFieldsFirst) {
  const std::string summary = "@100 @101 @102 @103 @104 @105 @106 @107 ...";
  const PacketHeader h = wideHeader();
  struct Case {
    size_t width;
    std::string line;  // without the carriage returns at both ends
  };
  const std::vector<Case> cases = {
      // Wide enough: the line as through a pipe, blanks after the summary and all.
      {200, "99999 65535-65535 00765535@65535 65535" + summary + "    "},
      // The blanks and the method go; everything else stays.
      {80, "99999 65535-65535" "65535@65535 65535" + summary},
      // Then the end of the summary, cut where a destination ends.
      {60, "99999 65535-6553565535@65535 65535@100 @101 @102 @103 ..."},
      {40, "99999 65535-6553565535@65535 65535@100"},
      // Then the destination user, and at last the end of the line.
      {36, "99999 65535-6553565535@65535 @100"},
      {20, "99999 65535-6553565"},
  };
  for (const Case& c : cases) {
    std::string got = "kept";
    appendFittedProgress(got, 99999, h, summary, c.width);
    EXPECT_EQ(got, "kept\r" + c.line + "\r") << c.width;
    EXPECT_LE(got.size() - 6, c.width - 1) << c.width;
  }
  // Width 0 (a pipe) and a short line give the bytes of the two parts.
  PacketHeader small;
  small.main_type = 2;
  small.from_node = 5;
  for (size_t width : {size_t{0}, size_t{80}}) {
    std::string got;
    appendFittedProgress(got, 1, small, "@77", width);
    EXPECT_EQ(got, printfProgress(1, small) + printfSummary("@77")) << width;
  }
}

}  // namespace
}  // namespace karv::purger
