/*
 * Exercises the parsing of purge options and the trace line built from the resulting settings. The
 * tests work outwards: the leading number of a text, one option applied to the settings, then a
 * whole argument list split into options, network numbers and file names. Within a test the order
 * of calls matters, because an option already applied can decide whether a later one is accepted.
 */
#include "purger/settings.h"

#include <gtest/gtest.h>

namespace karv::purger {
namespace {

TEST(PurgeSettings, LeadingNumberReadsLikeAtoi) {
  struct Case {
    const char* text;
    int64_t value;
    bool found;
  };
  const Case cases[] = {
      {"30D", 30, true},
      {"-1L", -1, true},
      {"  +7", 7, true},
      {"D", 0, false},
      {"", 0, false},
      {"-", 0, false},
      {"99999999999", 0x7fffffff, true},
      {"-99999999999", -0x80000000LL, true},
      {"12abc34", 12, true},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected flag, so a parser that leaves it unset fails the
    // case.
    bool found = !c.found;
    EXPECT_EQ(leadingNumber(c.text, &found), c.value) << c.text;
    EXPECT_EQ(found, c.found) << c.text;
  }
}

TEST(PurgeSettings, OptionsTakeTheirValueFromAfterTheMarkAndTheLetterFromTheEnd) {
  PurgeSettings s;
  EXPECT_TRUE(applyOption("/30d", s));
  EXPECT_EQ(s.ageLimitDays, 30u);
  EXPECT_TRUE(applyOption("-12xyzK", s));  // the letter is the last character
  EXPECT_EQ(s.textSizeLimit, 12u * 1024);
  EXPECT_FALSE(applyOption("-13K", s));  // K and L can only be lowered
  EXPECT_TRUE(applyOption("-12K", s));
  // The dash is only the option mark, so this is a huge positive age, and it is refused.
  EXPECT_TRUE(applyOption("-99999999999D", s) == false);
  EXPECT_TRUE(applyOption("-1p", s));
  EXPECT_EQ(s.postSwitch, 1u);
  EXPECT_FALSE(applyOption("-1", s));  // the letter is "1"
}

TEST(PurgeSettings, FirstPassSeparatesOptionsNetworkNumbersAndPendingFiles) {
  PurgeSettings s;
  std::vector<std::string> files;
  std::string bad;
  ASSERT_TRUE(firstPass({"S1", ".3", "-7D", "DEAD", ".x", "S2"}, s, files, &bad));
  EXPECT_EQ(files, (std::vector<std::string>{"S1", "DEAD", "S2"}));
  EXPECT_EQ(s.networkNumber, 0);  // ".x" is network 0, taken last
  EXPECT_EQ(s.ageLimitDays, 7u);

  files.clear();
  EXPECT_FALSE(firstPass({"S1", "-3Q", "-5X"}, s, files, &bad));
  EXPECT_EQ(bad, "-3Q");

  // Long options are illegal, even those whose last letter names a purge option.
  for (const char* option : {"--help", "--dry-run", "--version", "--0D", "--"}) {
    PurgeSettings fresh;
    files.clear();
    // The legal -7D comes first, so the failure and the reported text must come from the long
    // option.
    EXPECT_FALSE(firstPass({"-7D", option}, fresh, files, &bad)) << option;
    EXPECT_EQ(bad, option);
  }
}

TEST(PurgeSettings, TraceLine) {
  PurgeSettings s;
  s.networkName = "RADEZUV";
  s.ownNode = 1234;
  EXPECT_EQ(buildTraceLine(s),
            "\x04"
            "0R Culdrave v1.54 RADEZUV ->1234\r\n");
  s.nodeTag = "[HUB]";
  EXPECT_EQ(buildTraceLine(s),
            "\x04"
            "0R Culdrave v1.54 RADEZUV [HUB]->1234\r\n");
}

}  // namespace
}  // namespace karv::purger
