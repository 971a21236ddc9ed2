// The time and date service of both programs: seconds since 1970-01-01 00:00 as this
// service counts them (its own zone and daylight rule, read from TZ), calendar fields, and the
// one date text form "Mon Apr 15 14:03:22 1996 EST".
//
// The zone comes from TZ in one of three forms:
//   - the DOS form, three letters, hours west and an optional daylight name ("EST5EDT",
//     "CET-1CEST"): that offset, with the service's own daylight rule (April to October);
//   - unset (or empty): the system's zone, /etc/localtime;
//   - a zone of the system's zone database ("Europe/Berlin", also ":Europe/Berlin" or a
//     file's full path), looked up under TZDIR or /usr/share/zoneinfo.
// A zone from a zone file shows each moment with the offset and abbreviation that the file
// gives it (its own daylight rules, history included). A TZ that is none of these, or a zone
// file that cannot be read, leaves the default zone (EST5, no daylight time) and a problem text
// that the program prints once at start-up. Without /etc/localtime an unset TZ keeps the
// default silently. time_now is the system's true seconds whatever the zone.
//
// Seconds are unsigned 32-bit outside (packet dates); inside, 64-bit arithmetic keeps them
// right up to the end of the unsigned range in 2106.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/environment.h"

namespace karv {

struct TimeFields {
  int16_t second = 0;
  int16_t minute = 0;
  int16_t hour = 0;
  int16_t day = 1;        // 1-31
  int16_t month = 1;      // 1-12
  int16_t year = 1970;    // full year; below 100 means 1900 + year when joined
  int16_t weekday = 0;    // Sunday is 0
  int16_t dayOfYear = 0;  // 0-365
  int16_t zoneState = 0;  // 0 standard time, 1 daylight time, 2 universal time
};

// The module state that time_init sets.
struct TimeZone {
  int32_t offset = 18000;  // seconds west of universal time
  int daylight = 0;        // 0 no daylight rule, 1 rule with standard time at start, 2 daylight
  char standardName[16] = {'E', 'S', 'T', 0};
  char daylightName[16] = {'E', 'D', 'T', 0};
  bool fromZoneFile = false;  // the zone is a zone file's (the names are those at start-up)
};

// Reads TZ; call once, first thing.
void time_init();
// Why the zone TZ names was not used, for the program to print once at start-up
// ("Time zone \"Mars/Base\" not known: using EST5\n"); empty when it was.
const std::string& time_zone_problem();
// The current time; also stored in *result when given.
uint32_t time_now(uint32_t* result = nullptr);
// Seconds to fields; a non-zero rule applies the daylight rule to the zone state.
void time_split(int64_t seconds, TimeFields& fields, int rule);
// Fields to seconds (and the fields normalised in place); -1 when fields is null or the year
// is before 1970.
int64_t time_join(TimeFields* fields);
// Room a date text needs (the texts themselves are 28 characters with three-letter names).
inline constexpr size_t kTimeTextSize = 64;
// "%s %s %02u %02u:%02u:%02u %04u %s" into buffer (kTimeTextSize bytes).
void time_text(const TimeFields& fields, char* buffer);
// Local and universal date texts in one static buffer that every call overwrites.
const char* time_text_local(uint32_t seconds);
const char* time_text_utc(uint32_t seconds);

// The zone that time_init read.
const TimeZone& time_zone();

// ---- Test seam: the clock and the system zone ------------------------------------------------
// Exist for the tests alone: the programs never call them, so they read the system clock and
// /etc/localtime. The in-process test world (tests/fixture) and the scan's fuzz harness fix the
// clock; the time service's own tests point the system zone at a file of their own. (The
// end-to-end tests freeze the programs' clock from outside, with faketime.)
//
// Replaces the system clock (seconds since 1970-01-01 00:00 universal time) that time_now and
// time_init read (nullptr: the system clock).
void time_set_clock(int64_t (*clock)());
// The file that stands for /etc/localtime (nullptr: /etc/localtime).
void time_set_system_zone_file(const char* hostPath);
// ---- End of the test seam ---------------------------------------------------------------------

}  // namespace karv
