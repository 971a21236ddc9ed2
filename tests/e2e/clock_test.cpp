// The programs' clock on a real system: whatever TZ says (or with TZ unset), the date of a
// packet CULDRAVE writes is the system's true time, and the date text in the notice shows
// that moment in the zone TZ names. The system clock is frozen with faketime at a given count
// of seconds, so the test does not depend on the host's own zone.
#include <gtest/gtest.h>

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
  const char* text;
};

TEST(Clock, PacketDatesAreTheTrueTimeAndTextsShowItInTheZone) {
  if (!World::haveFakeTime()) GTEST_SKIP() << "faketime is not installed";
  const Case cases[] = {
      {std::nullopt, kMarch10Noon, "Sun Mar 10 07:00:00 2024 EST"},
      {std::nullopt, kJuly10Noon, "Wed Jul 10 07:00:00 2024 EST"},
      {"EST5EDT", kMarch10Noon, "Sun Mar 10 07:00:00 2024 EST"},
      {"EST5EDT", kJuly10Noon, "Wed Jul 10 08:00:00 2024 EDT"},
      {"CET-1", kMarch10Noon, "Sun Mar 10 13:00:00 2024 CET"},
      {"CET-1", kJuly10Noon, "Wed Jul 10 13:00:00 2024 CET"},
  };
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
    std::string sender = "System Autopurger @1234.TESTNET\r\n" + std::string(c.text) + "\r\n";
    EXPECT_NE(out[0].body.find(sender), std::string::npos) << out[0].body;
  }
}

}  // namespace
}  // namespace karv::testing
