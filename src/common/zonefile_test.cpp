#include "common/zonefile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fixture/zonefiles.h"

namespace karv {
namespace {

using testing::centralEuropeZone;
using testing::zoneFileBytes;

// The C library's view of a moment under a TZ value: the independent answer the zone reader
// is checked against.
ZoneTime libcAt(int64_t utc) {
  time_t t = static_cast<time_t>(utc);
  struct tm tm {};
  localtime_r(&t, &tm);
  return ZoneTime{static_cast<int32_t>(tm.tm_gmtoff), tm.tm_isdst > 0, tm.tm_zone};
}

class WithTz {
 public:
  explicit WithTz(const std::string& tz) {
    const char* old = std::getenv("TZ");
    if (old != nullptr) saved_ = old;
    hadTz_ = old != nullptr;
    ::setenv("TZ", tz.c_str(), 1);
    ::tzset();
  }
  ~WithTz() {
    if (hadTz_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  bool hadTz_ = false;
  std::string saved_;
};

// Moments from 1970 to 2037: every 5 days and 7 hours, and the hour on either side of each
// change the C library sees.
std::vector<int64_t> moments() {
  std::vector<int64_t> out;
  for (int64_t t = 0; t < 2145916800; t += 5 * 86400 + 7 * 3600) out.push_back(t);
  return out;
}

void expectSameAsLibc(const std::string& tz, const std::function<ZoneTime(int64_t)>& ours) {
  WithTz with(tz);
  int64_t previous = 0;
  ZoneTime last = libcAt(0);
  for (int64_t t : moments()) {
    ZoneTime want = libcAt(t);
    if (want.utcOffset != last.utcOffset || want.daylight != last.daylight) {
      // A change lies between the previous moment and this one: find it and check its edges.
      int64_t lo = previous, hi = t;
      while (hi - lo > 1) {
        int64_t mid = lo + (hi - lo) / 2;
        ZoneTime m = libcAt(mid);
        (m.utcOffset == last.utcOffset && m.daylight == last.daylight ? lo : hi) = mid;
      }
      for (int64_t edge : {lo, hi}) {
        ZoneTime w = libcAt(edge), got = ours(edge);
        ASSERT_EQ(got.utcOffset, w.utcOffset) << tz << " at " << edge;
        ASSERT_EQ(got.daylight, w.daylight) << tz << " at " << edge;
      }
    }
    ZoneTime got = ours(t);
    ASSERT_EQ(got.utcOffset, want.utcOffset) << tz << " at " << t;
    ASSERT_EQ(got.daylight, want.daylight) << tz << " at " << t;
    ASSERT_EQ(got.name, want.name) << tz << " at " << t;
    previous = t;
    last = want;
  }
}

TEST(ZoneRule, AgreesWithTheCLibraryOnEveryFormOfDate) {
  const char* rules[] = {
      "CET-1CEST,M3.5.0,M10.5.0/3",        // central Europe
      "AEST-10AEDT,M10.1.0,M4.1.0/3",      // southern hemisphere: daylight time over new year
      "<+0330>-3:30",                      // a quoted name and minutes, no daylight time
      "NZST-12NZDT,M9.5.0,M4.1.0/3",       // the last Sunday of September
      "IST-1GMT0,M10.5.0,M3.5.0/1",        // daylight time in winter (negative daylight saving)
      "EST5EDT,J60/2,300/2",               // Julian days with and without 29 February
      "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",  // times before midnight
      "ABC3XYZ,M3.2.0/26,M11.1.0/1",       // a time past the end of the day
  };
  for (const char* text : rules) {
    std::optional<ZoneRule> rule = ZoneRule::parse(text);
    ASSERT_TRUE(rule) << text;
    expectSameAsLibc(text, [&](int64_t t) { return rule->at(t); });
  }
}

TEST(ZoneRule, TextsThatAreNoRuleAreRefused) {
  for (const char* text :
       {"", "CE", "CET", "CET-", "CET-25", "<CET-1", "<C!T>-1", "CET-1CEST,", "CET-1CEST,M3",
        "CET-1CEST,M13.1.0,M10.5.0", "CET-1CEST,M3.6.0,M10.5.0", "CET-1CEST,M3.5.7,M10.5.0",
        "CET-1CEST,J0,J365", "CET-1CEST,M3.5.0", "CET-1CEST,M3.5.0,M10.5.0/168",
        "CET-1CEST,M3.5.0,M10.5.0x", "Europe/Berlin", "CET-1CEST,99999999999999999999,0"}) {
    EXPECT_FALSE(ZoneRule::parse(text)) << text;
  }
  // Daylight time without its dates takes the usual ones: second Sunday of March to first
  // Sunday of November. 2024-03-10 06:59:59 UTC is the last second of standard time.
  std::optional<ZoneRule> plain = ZoneRule::parse("EST5EDT");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->at(1710053999).daylight);
  EXPECT_TRUE(plain->at(1710054000).daylight);
  EXPECT_EQ(plain->at(1710054000).utcOffset, -4 * 3600);
  EXPECT_EQ(plain->at(1710054000).name, "EDT");
}

std::vector<uint8_t> asBytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

std::optional<ZoneFile> parse(const std::string& s) {
  std::vector<uint8_t> b = asBytes(s);
  return ZoneFile::parse(b.data(), b.size());
}

TEST(ZoneFile, ListedChangesThenTheRuleText) {
  std::optional<ZoneFile> zone = parse(centralEuropeZone());
  ASSERT_TRUE(zone);
  struct Case {
    int64_t at;
    int32_t offset;
    const char* name;
  } cases[] = {
      {0, 3600, "CET"},            // before the first change: the first type
      {821707200, 3600, "CET"},    // 1996-01-15
      {828233999, 3600, "CET"},    // the second before the listed change
      {828234000, 7200, "CEST"},   // 1996-03-31 01:00 UTC
      {837432000, 7200, "CEST"},   // 1996-07-15
      {846378000, 3600, "CET"},    // the last listed change
      {1720612800, 7200, "CEST"},  // 2024-07-10, from the rule text
      {1705320000, 3600, "CET"},   // 2024-01-15, from the rule text
      {1711846800, 7200, "CEST"},  // 2024-03-31 01:00 UTC
  };
  for (const Case& c : cases) {
    ZoneTime t = zone->at(c.at);
    EXPECT_EQ(t.utcOffset, c.offset) << c.at;
    EXPECT_EQ(t.name, c.name) << c.at;
    EXPECT_EQ(t.daylight, c.offset == 7200) << c.at;
  }
  EXPECT_TRUE(zone->hasDaylight());

  // Version 1 has no rule text: after its last change the last type stays.
  std::optional<ZoneFile> old =
      parse(zoneFileBytes('\0', {{3600, false, "CET"}, {7200, true, "CEST"}}, {{828234000, 1}}));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->at(1705320000).name, "CEST");
  // One type and no changes: that type always.
  std::optional<ZoneFile> fixed = parse(zoneFileBytes('2', {{0, false, "UTC"}}, {}, ""));
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->at(1705320000).name, "UTC");
  EXPECT_FALSE(fixed->hasDaylight());
}

TEST(ZoneFile, UnsoundFilesAreRefusedWhole) {
  const std::string good = centralEuropeZone();
  ASSERT_TRUE(parse(good));
  // Cut anywhere before the rule text: refused (the rule text itself is optional).
  size_t footer = good.rfind("\nCET-1CEST");
  for (size_t n = 0; n < footer; ++n) EXPECT_FALSE(parse(good.substr(0, n))) << n;
  // The fields of the 64-bit block, after the 32-bit block and the second header.
  const size_t second = good.find("TZif", 4);
  ASSERT_NE(second, std::string::npos);
  const size_t times = second + 44, indexes = times + 2 * 8, types = indexes + 2;
  struct Change {
    const char* what;
    size_t at;
    std::string bytes;
  } changes[] = {
      {"magic", second, "TZxf"},
      {"type count 0", second + 36, std::string("\0\0\0\0", 4)},
      {"type count huge", second + 36, "\xff\xff\xff\xff"},
      {"transition count beyond the file", second + 32, "\x10\0\0\0"},
      {"times out of order", times, std::string("\x7f\0\0\0\0\0\0\0", 8)},
      {"type index outside", indexes, "\x02"},
      {"offset of two days", types, std::string("\0\x02\xa3\0", 4)},
      {"daylight flag 2", types + 4, "\x02"},
      {"name index outside", types + 5, "\x40"},
      {"control byte in a name", types + 12, "\x01"},
  };
  for (const Change& c : changes) {
    std::string bad = good;
    bad.replace(c.at, c.bytes.size(), c.bytes);
    EXPECT_FALSE(parse(bad)) << c.what;
  }
  // A rule text that is not one is left out; the listed changes still count.
  std::string badRule = good.substr(0, footer) + "\nnot a rule\n";
  std::optional<ZoneFile> zone = parse(badRule);
  ASSERT_TRUE(zone);
  EXPECT_EQ(zone->at(1720612800).name, "CET");
}

TEST(ZoneFile, SystemDatabaseAgreesWithTheCLibrary) {
  const std::string dir = "/usr/share/zoneinfo/";
  if (!std::filesystem::exists(dir + "Europe/Berlin")) {
    GTEST_SKIP() << "no zone database in " << dir;
  }
  for (const char* name : {"Europe/Berlin", "America/New_York", "Australia/Sydney", "Asia/Kolkata",
                           "America/Sao_Paulo", "Europe/Dublin", "UTC"}) {
    std::ifstream in(dir + name, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    std::optional<ZoneFile> zone = ZoneFile::parse(bytes.data(), bytes.size());
    ASSERT_TRUE(zone) << name;
    expectSameAsLibc(dir + name, [&](int64_t t) { return zone->at(t); });
  }
}

}  // namespace
}  // namespace karv
