// The system's time zone database: a compiled zone file (the binary form under
// /usr/share/zoneinfo and /etc/localtime, versions 1 to 4) and the rule text at its end
// ("CET-1CEST,M3.5.0,M10.5.0/3"), which gives the zone's times after its last listed change.
//
// The reader takes any bytes: a file that is cut short, has counts beyond its length, indexes
// outside its tables or times out of order is refused as a whole, never read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace karv {

// The local time in effect at one moment.
struct ZoneTime {
  int32_t utcOffset = 0;  // seconds east of universal time
  bool daylight = false;
  std::string name;  // abbreviation, e.g. "CEST"
};

// A rule text: standard time, and optionally daylight time with the days it starts and ends.
class ZoneRule {
 public:
  // Parses a rule text; nothing when it is not one. Daylight time without dates starts on the
  // second Sunday of March and ends on the first Sunday of November, at 2:00.
  static std::optional<ZoneRule> parse(std::string_view text);
  ZoneTime at(int64_t utc) const;
  bool hasDaylight() const { return daylight_.has_value(); }

 private:
  // A day of the year: Jn (1-365, 29 February never counted), n (0-365), Mm.w.d.
  struct Day {
    char kind = 'M';
    int number = 0;       // J and plain: the day; M: the month
    int week = 0;         // M: 1-5, 5 the last
    int weekday = 0;      // M: 0-6, Sunday 0
    int32_t time = 7200;  // seconds after local midnight
  };
  // Seconds from 1 January 00:00 local time of year to the start of that day, plus its time.
  static int64_t secondsInYear(const Day& day, int64_t year);

  ZoneTime standard_;
  std::optional<ZoneTime> daylight_;
  Day start_;
  Day end_;
};

class ZoneFile {
 public:
  // Reads a compiled zone file; nothing when the bytes are not a sound one.
  static std::optional<ZoneFile> parse(const uint8_t* data, size_t size);
  ZoneTime at(int64_t utc) const;
  // True when any time of the zone is daylight time.
  bool hasDaylight() const;

 private:
  std::vector<int64_t> transitions_;  // ascending
  std::vector<uint8_t> typeOf_;       // local time type from each transition on
  std::vector<ZoneTime> types_;
  std::optional<ZoneRule> rule_;  // after the last transition
};

}  // namespace karv
