#include "common/timeservice.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/fixture/tempdir.h"
#include "tests/fixture/zonefiles.h"

namespace karv {
namespace {

int64_t gFixed = 0;
int64_t fixedClock() {
  return gFixed;
}

void initWith(const char* tz, int64_t clock) {
  if (tz == nullptr) {
    ::unsetenv("TZ");
  } else {
    ::setenv("TZ", tz, 1);
  }
  gFixed = clock;
  time_set_clock(fixedClock);
  time_init();
}

class TimeService : public ::testing::Test {
 protected:
  // The machine's own /etc/localtime stays out of the tests: an unset TZ finds no system zone
  // unless a test gives one.
  void SetUp() override { time_set_system_zone_file("/nonexistent/localtime"); }
  void TearDown() override {
    time_set_clock(nullptr);
    time_set_system_zone_file(nullptr);
    ::unsetenv("TZ");
    ::unsetenv("TZDIR");
  }
};

constexpr int64_t kJuly15Noon = 837432000;    // 1996-07-15 12:00:00 UTC
constexpr int64_t kJanuary15Noon = 821707200;  // 1996-01-15 12:00:00 UTC

TEST_F(TimeService, WithoutTzTheZoneIsEasternWithoutDaylight) {
  initWith(nullptr, kJuly15Noon);
  EXPECT_EQ(time_zone().offset, 18000);
  EXPECT_EQ(time_zone().daylight, 0);
  // A July date is still EST: there is no daylight rule.
  EXPECT_STREQ(time_text_local(837000000u), "Wed Jul 10 07:00:00 1996 EST");
  // The clock is the system's seconds, whatever the zone; the text shows them in the zone.
  EXPECT_EQ(time_now(), kJuly15Noon);
  EXPECT_STREQ(time_text_local(time_now()), "Mon Jul 15 07:00:00 1996 EST");
}

TEST_F(TimeService, DaylightZoneInJulyTakesTheDaylightOffset) {
  initWith("EST5EDT", kJuly15Noon);
  EXPECT_EQ(time_zone().daylight, 2);
  EXPECT_EQ(time_zone().offset, 14400);
  // 1996-07-13 11:40 UTC and 1996-01-15 17:00 UTC, both shown with the 4-hour offset.
  EXPECT_STREQ(time_text_local(837258000u), "Sat Jul 13 07:40:00 1996 EDT");
  EXPECT_STREQ(time_text_local(821725200u), "Mon Jan 15 13:00:00 1996 EST");
  uint32_t stored = 0;
  EXPECT_EQ(time_now(&stored), kJuly15Noon);
  EXPECT_EQ(stored, kJuly15Noon);
  EXPECT_STREQ(time_text_local(stored), "Mon Jul 15 08:00:00 1996 EDT");
}

TEST_F(TimeService, DaylightZoneInJanuaryKeepsStandardOffset) {
  initWith("EST5EDT", kJanuary15Noon);
  EXPECT_EQ(time_zone().daylight, 1);
  EXPECT_EQ(time_zone().offset, 18000);
  EXPECT_STREQ(time_zone().daylightName, "EDT");
  EXPECT_EQ(time_now(), kJanuary15Noon);
  EXPECT_STREQ(time_text_local(time_now()), "Mon Jan 15 07:00:00 1996 EST");
}

TEST_F(TimeService, TheClockIsTheSystemsSecondsInEveryZone) {
  struct Case {
    const char* tz;
    int64_t now;
    const char* text;
  } cases[] = {
      {nullptr, kJanuary15Noon, "Mon Jan 15 07:00:00 1996 EST"},
      {"UTC0", kJanuary15Noon, "Mon Jan 15 12:00:00 1996 UTC"},
      {"CET-1", kJuly15Noon, "Mon Jul 15 13:00:00 1996 CET"},
      {"CET-1CEST", kJuly15Noon, "Mon Jul 15 14:00:00 1996 CES"},
      {"PST8PDT", kJanuary15Noon, "Mon Jan 15 04:00:00 1996 PST"},
      // Start-up decides on daylight time from the standard offset: 1996-04-07 06:59:59 UTC is
      // 01:59:59 EST, still standard time; one second later it is 02:00 EST, daylight time.
      {"EST5EDT", 828860399, "Sun Apr 07 01:59:59 1996 EST"},
      {"EST5EDT", 828860400, "Sun Apr 07 03:00:00 1996 EDT"},
  };
  for (const Case& c : cases) {
    initWith(c.tz, c.now);
    EXPECT_EQ(time_now(), c.now) << (c.tz ? c.tz : "unset");
    EXPECT_STREQ(time_text_local(time_now()), c.text) << (c.tz ? c.tz : "unset");
  }
  // A clock that moves on moves time_now with it, second for second.
  initWith("CET-1", kJuly15Noon);
  gFixed = kJuly15Noon + 3601;
  EXPECT_EQ(time_now(), kJuly15Noon + 3601);
}

TEST_F(TimeService, TzFormsAndTheZoneDatabase) {
  testing::TempDir dir(false);
  dir.write("zones/Europe/Berlin", testing::centralEuropeZone());
  dir.write("localtime", testing::centralEuropeZone());
  dir.write("broken", "TZif2 but nothing more");
  const std::string localtime = dir / "localtime", broken = dir / "broken";
  const bool haveDatabase = std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin");
  struct Case {
    const char* tz;       // nullptr: unset
    const char* system;   // the file standing for /etc/localtime
    bool tzdir;           // TZDIR names the test's zone directory
    int64_t now;
    const char* text;     // time_text_local(now)
    const char* problem;  // printed once at start-up
  } cases[] = {
      {nullptr, localtime.c_str(), false, kJanuary15Noon, "Mon Jan 15 13:00:00 1996 CET", ""},
      {nullptr, localtime.c_str(), false, kJuly15Noon, "Mon Jul 15 14:00:00 1996 CEST", ""},
      {"", localtime.c_str(), false, kJuly15Noon, "Mon Jul 15 14:00:00 1996 CEST", ""},
      {nullptr, "/nonexistent/localtime", false, kJuly15Noon, "Mon Jul 15 07:00:00 1996 EST", ""},
      {nullptr, broken.c_str(), false, kJuly15Noon, "Mon Jul 15 07:00:00 1996 EST", "broken"},
      {"Europe/Berlin", nullptr, true, kJanuary15Noon, "Mon Jan 15 13:00:00 1996 CET", ""},
      {"Europe/Berlin", nullptr, true, kJuly15Noon, "Mon Jul 15 14:00:00 1996 CEST", ""},
      {":Europe/Berlin", nullptr, true, kJuly15Noon, "Mon Jul 15 14:00:00 1996 CEST", ""},
      {localtime.c_str(), nullptr, false, kJuly15Noon, "Mon Jul 15 14:00:00 1996 CEST", ""},
      // The DOS form keeps its own rule even where the database has a zone of that name.
      {"EST5EDT", nullptr, true, kJuly15Noon, "Mon Jul 15 08:00:00 1996 EDT", ""},
      {"CET-1CEST", nullptr, true, kJuly15Noon, "Mon Jul 15 14:00:00 1996 CES", ""},
      {"Mars/Base", nullptr, true, kJuly15Noon, "Mon Jul 15 07:00:00 1996 EST", "Mars/Base"},
      {"garbage", nullptr, false, kJuly15Noon, "Mon Jul 15 07:00:00 1996 EST", "garbage"},
      {"XY", nullptr, false, kJuly15Noon, "Mon Jul 15 07:00:00 1996 EST", "XY"},
      {":", nullptr, false, kJuly15Noon, "Mon Jul 15 07:00:00 1996 EST", ":"},
  };
  for (const Case& c : cases) {
    std::string label = c.tz ? c.tz : "unset";
    if (c.tzdir) {
      ::setenv("TZDIR", (dir / "zones").c_str(), 1);
    } else {
      ::unsetenv("TZDIR");
    }
    time_set_system_zone_file(c.system != nullptr ? c.system : "/nonexistent/localtime");
    initWith(c.tz, c.now);
    EXPECT_EQ(time_now(), c.now) << label;
    EXPECT_STREQ(time_text_local(time_now()), c.text) << label;
    std::string problem;
    if (std::string(c.problem) == "broken") {
      problem = "Time zone file " + broken + " not readable: using EST5\n";
    } else if (c.problem[0] != '\0') {
      problem = "Time zone \"" + std::string(c.problem) + "\" not known: using EST5\n";
    }
    EXPECT_EQ(time_zone_problem(), problem) << label;
  }

  // A zone file gives each moment its own offset and name, whatever the season at start-up;
  // the offset of start-up is the one in effect then.
  ::setenv("TZDIR", (dir / "zones").c_str(), 1);
  initWith("Europe/Berlin", kJanuary15Noon);
  EXPECT_EQ(time_zone().offset, -3600);
  EXPECT_EQ(time_zone().daylight, 1);
  EXPECT_STREQ(time_zone().daylightName, "CEST");
  EXPECT_STREQ(time_text_local(1720612800u), "Wed Jul 10 14:00:00 2024 CEST");
  initWith("Europe/Berlin", kJuly15Noon);
  EXPECT_EQ(time_zone().offset, -7200);
  EXPECT_EQ(time_zone().daylight, 2);
  EXPECT_STREQ(time_text_local(1705320000u), "Mon Jan 15 13:00:00 2024 CET");

  if (!haveDatabase) GTEST_SKIP() << "no zone database in /usr/share/zoneinfo";
  ::unsetenv("TZDIR");
  initWith("Europe/Berlin", 1705320000);  // 2024-01-15 12:00 UTC
  EXPECT_STREQ(time_text_local(time_now()), "Mon Jan 15 13:00:00 2024 CET");
  EXPECT_STREQ(time_text_local(1720612800u), "Wed Jul 10 14:00:00 2024 CEST");
  EXPECT_EQ(time_zone_problem(), "");
}

TEST_F(TimeService, ZoneOffsetsAndShortZoneTexts) {
  initWith("CST6", kJuly15Noon);
  EXPECT_EQ(time_zone().offset, 21600);
  EXPECT_EQ(time_zone().daylight, 0);
  EXPECT_STREQ(time_zone().standardName, "CST");
  initWith("CET-1CEST", kJanuary15Noon);
  EXPECT_EQ(time_zone().offset, -3600);
  EXPECT_EQ(time_zone().daylight, 1);
  EXPECT_STREQ(time_zone().daylightName, "CES");
  // Shorter than a zone name: the default zone, and nothing is read past the end.
  initWith("XY", kJuly15Noon);
  EXPECT_EQ(time_zone().offset, 18000);
  EXPECT_STREQ(time_zone().standardName, "EST");
}

TEST_F(TimeService, DaylightRuleBoundaries) {
  initWith("EST5EDT", kJanuary15Noon);
  struct Case {
    int16_t year, month, day, hour;
    int16_t zone;
  } cases[] = {
      {1996, 4, 7, 1, 0},    {1996, 4, 7, 2, 1},  // first Sunday of April 1996 is the 7th
      {1996, 4, 6, 23, 0},   {1996, 4, 8, 0, 1},   {1996, 10, 27, 1, 1},
      {1996, 10, 27, 2, 0},  // last Sunday of October 1996 is the 27th
      {1996, 10, 26, 23, 1}, {1996, 5, 1, 0, 1},   {1996, 9, 30, 23, 1},
      {1996, 11, 1, 0, 0},   {1996, 3, 31, 12, 0},
  };
  for (const auto& c : cases) {
    TimeFields f;
    f.year = c.year;
    f.month = c.month;
    f.day = c.day;
    f.hour = c.hour;
    int64_t s = time_join(&f);
    TimeFields g;
    time_split(s, g, 1);
    EXPECT_EQ(g.zoneState, c.zone) << c.month << "/" << c.day << " " << c.hour;
    time_split(s, g, 0);
    EXPECT_EQ(g.zoneState, 0);
  }
}

TEST_F(TimeService, LeapDaysAndYearsRoundTrip) {
  initWith(nullptr, 820454400);
  for (int64_t s :
       {68169600LL, 68256000LL, 0LL, 951782400LL, 2208988800LL, 4107542400LL, 4294967295LL}) {
    TimeFields f;
    time_split(s, f, 0);
    TimeFields copy = f;
    EXPECT_EQ(time_join(&copy), s);
  }
  TimeFields f;
  time_split(68169600, f, 0);  // 1972-02-29
  EXPECT_EQ(f.year, 1972);
  EXPECT_EQ(f.month, 2);
  EXPECT_EQ(f.day, 29);
  EXPECT_EQ(f.dayOfYear, 59);
  time_split(68256000, f, 0);  // 1972-03-01
  EXPECT_EQ(f.month, 3);
  EXPECT_EQ(f.day, 1);

  TimeFields y69;
  y69.year = 1969;
  EXPECT_EQ(time_join(&y69), -1);
  EXPECT_EQ(time_join(nullptr), -1);
  TimeFields y96;
  y96.year = 96;
  y96.month = 4;
  y96.day = 15;
  EXPECT_EQ(time_join(&y96), 829526400);
  EXPECT_EQ(y96.year, 1996);
  EXPECT_EQ(y96.weekday, 1);
}

TEST_F(TimeService, TextsAreTwentyEightCharacters) {
  initWith(nullptr, 820454400);
  EXPECT_STREQ(time_text_utc(0), "Thu Jan 01 00:00:00 1970 UTC");
  EXPECT_STREQ(time_text_utc(829577002u), "Mon Apr 15 14:03:22 1996 UTC");
  // Past 2038 and up to the end of the unsigned range.
  EXPECT_STREQ(time_text_utc(2208988800u), "Sun Jan 01 00:00:00 2040 UTC");
  EXPECT_STREQ(time_text_utc(4294967295u), "Sun Feb 07 06:28:15 2106 UTC");
  EXPECT_STREQ(time_text_utc(4107542400u), "Mon Mar 01 00:00:00 2100 UTC");
  for (uint32_t s : {0u, 18000u, 829576402u, 2147483647u, 2147483648u, 4294967295u}) {
    EXPECT_EQ(std::strlen(time_text_local(s)), 28u) << s;
    EXPECT_EQ(std::strlen(time_text_utc(s)), 28u) << s;
  }
  // Local time of the first hours of 1970 lies before the epoch and still reads soundly.
  EXPECT_STREQ(time_text_local(0), "Wed Dec 31 19:00:00 1969 EST");
}

}  // namespace
}  // namespace karv
