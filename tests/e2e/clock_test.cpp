// The programs' clock on a real system: whatever TZ says (or with TZ unset), the date of a
// packet CULDRAVE writes is the system's true time, and the date text in the notice shows
// that moment in the zone TZ names. The system clock is frozen with faketime at a given count
// of seconds. With TZ unset the zone is the host's own (/etc/localtime), whose text the C
// library gives; a zone of the database is looked up under /usr/share/zoneinfo.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/fixture/world.h"

namespace karv::testing {
namespace {

constexpr uint32_t kMarch10Noon = 1710072000;  // 2024-03-10 12:00:00 UTC
constexpr uint32_t kJuly10Noon = 1720612800;   // 2024-07-10 12:00:00 UTC

struct Case {
  std::optional<std::string> tz;
  uint32_t now;
  std::string text;
  std::string problem;  // printed at start-up
};

// The host's own local time text of a moment, as the C library sees it with TZ unset.
std::string hostText(uint32_t now) {
  std::optional<std::string> saved;
  if (const char* tz = std::getenv("TZ")) saved = tz;
  ::unsetenv("TZ");
  ::tzset();
  time_t t = now;
  struct tm tm {};
  localtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y %Z", &tm);
  if (saved) ::setenv("TZ", saved->c_str(), 1);
  ::tzset();
  return text;
}

TEST(Clock, PacketDatesAreTheTrueTimeAndTextsShowItInTheZone) {
  if (!World::haveFakeTime()) GTEST_SKIP() << "faketime is not installed";
  std::vector<Case> cases = {
      {"EST5EDT", kMarch10Noon, "Sun Mar 10 07:00:00 2024 EST", ""},
      {"EST5EDT", kJuly10Noon, "Wed Jul 10 08:00:00 2024 EDT", ""},
      {"CET-1", kMarch10Noon, "Sun Mar 10 13:00:00 2024 CET", ""},
      {"CET-1", kJuly10Noon, "Wed Jul 10 13:00:00 2024 CET", ""},
      {"Mars/Base", kJuly10Noon, "Wed Jul 10 07:00:00 2024 EST",
       "Time zone \"Mars/Base\" not known: using EST5\n"},
  };
  if (std::filesystem::exists("/etc/localtime")) {
    cases.push_back({std::nullopt, kMarch10Noon, hostText(kMarch10Noon), ""});
    cases.push_back({std::nullopt, kJuly10Noon, hostText(kJuly10Noon), ""});
  }
  if (std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin")) {
    cases.push_back({"Europe/Berlin", kMarch10Noon, "Sun Mar 10 13:00:00 2024 CET", ""});
    cases.push_back({"Europe/Berlin", kJuly10Noon, "Wed Jul 10 14:00:00 2024 CEST", ""});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz.value_or("TZ unset") + " at " + std::to_string(c.now));
    World tree{World::culdrave};
    // Mail from node 5 to a user of node 77, ten days old: CULDRAVE answers it with a notice.
    tree.writePending({makePacket(packetHeader(2, 0, 5, 12, 77, 3, c.now - 10 * 86400),
                                  messageBody("Hello", "Joe @5", "old date", "Text\r\n"))});
    RunOptions options;
    options.environment = {{"TZ", c.tz}, {"FAKETIME_FMT", "%s"}};
    options.wrapper = {"faketime", "-f", std::to_string(c.now)};
    RunOutput run = tree.run({}, options);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::vector<Packet> out = tree.outbound();
    ASSERT_EQ(out.size(), 1u) << run.output;
    EXPECT_EQ(out[0].header.date, c.now);
    std::string sender = "System Autopurger @1234.TESTNET\r\n" + c.text + "\r\n";
    EXPECT_NE(out[0].body.find(sender), std::string::npos) << out[0].body;
    // The problem with TZ is told once, right after the banner.
    size_t banner = run.output.find("]\n");
    ASSERT_NE(banner, std::string::npos) << run.output;
    EXPECT_EQ(run.output.substr(banner + 2, c.problem.size()), c.problem);
    if (!c.problem.empty()) {
      EXPECT_EQ(run.output.find(c.problem, banner + 2 + c.problem.size()), std::string::npos);
    } else {
      EXPECT_EQ(run.output.find("Time zone"), std::string::npos) << run.output;
    }
  }
}

}  // namespace
}  // namespace karv::testing
