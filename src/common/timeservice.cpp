#include "common/timeservice.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "common/format.h"
#include "common/zonefile.h"

namespace karv {
namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const int kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// 2100 is not a leap year, which the four-year cycle does not know: from 1 March 2100 on
// (day 47541 since 1970) the split skips the cycle's 29 February and the join takes it out
// again, so dates stay right up to the end of the unsigned 32-bit seconds in 2106.
constexpr int64_t kMarch2100 = 47541;

TimeZone gZone;
int64_t (*gClock)() = nullptr;
char gText[kTimeTextSize];
std::optional<ZoneFile> gZoneFile;
std::string gProblem;
const char* gSystemZoneFile = nullptr;

// Zone files are small (a few kilobytes); anything far larger is not one.
constexpr size_t kZoneFileLimit = 1 << 20;

// Division and remainder rounding towards minus infinity, so that times before the epoch
// (a local time of the first hours of 1970) still split into sound fields.
int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}
int64_t floorMod(int64_t a, int64_t b) {
  return a - floorDiv(a, b) * b;
}

// The clock the service reads: the system's seconds shown as the wall clock of the service's
// own zone, that is moved back by the zone's offset (the standard offset while time_init
// decides on daylight time, the offset in effect from then on), so that joining the fields and
// adding the offset gives the system's seconds again.
int64_t systemSeconds() {
  return gClock != nullptr ? gClock() : platform::unixTime();
}

TimeFields clockFields() {
  TimeFields f;
  time_split(systemSeconds() - gZone.offset, f, 0);
  f.zoneState = 0;
  return f;
}

// The daylight rule: May to September; April from 2:00 on its first Sunday; October until
// 2:00 on its last Sunday.
bool isDaylight(const TimeFields& f) {
  if (f.month >= 5 && f.month <= 9) return true;
  if (f.month != 4 && f.month != 10) return false;
  int firstSunday = static_cast<int>(floorMod(f.day - 1 - f.weekday, 7)) + 1;
  if (f.month == 4) return f.day > firstSunday || (f.day == firstSunday && f.hour >= 2);
  int lastSunday = firstSunday;
  while (lastSunday + 7 <= 31) lastSunday += 7;
  return f.day < lastSunday || (f.day == lastSunday && f.hour < 2);
}

void copyName(char* to, const char* from, size_t limit = 3) {
  size_t i = 0;
  for (; i < limit && from[i] != '\0'; ++i) to[i] = from[i];
  to[i] = '\0';
}

// The DOS form of TZ: three letters, then the hours west (a digit, or a sign and a digit).
bool isDosForm(const char* tz) {
  for (int i = 0; i < 3; ++i) {
    if (!std::isalpha(static_cast<unsigned char>(tz[i]))) return false;
  }
  const char* p = tz + 3;
  if (*p == '+' || *p == '-') ++p;
  return std::isdigit(static_cast<unsigned char>(*p)) != 0;
}

std::optional<ZoneFile> readZoneFile(const std::string& hostPath) {
  std::vector<uint8_t> bytes;
  if (!platform::readSystemFile(hostPath, bytes, kZoneFileLimit)) return std::nullopt;
  return ZoneFile::parse(bytes.data(), bytes.size());
}

// The host path of a zone of the database: a full path as it is, a name under TZDIR or the
// system's zone directory.
std::string zonePath(std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  std::optional<std::string> dir = platform::getEnv("TZDIR");
  std::string path = dir && !dir->empty() ? *dir : std::string("/usr/share/zoneinfo");
  if (path.back() != '/') path.push_back('/');
  return path + std::string(name);
}

// Takes the zone from a zone file: the offset in effect now, and the names of its standard
// and daylight time (those of now and of half a year away).
void useZoneFile(ZoneFile zone) {
  int64_t now = systemSeconds();
  ZoneTime here = zone.at(now);
  ZoneTime other = zone.at(now + 182 * 86400);
  gZone.offset = -here.utcOffset;
  gZone.fromZoneFile = true;
  const ZoneTime& standard = !here.daylight ? here : other;
  const ZoneTime& daylight = here.daylight ? here : other;
  copyName(gZone.standardName, standard.name.c_str(), sizeof gZone.standardName - 1);
  copyName(gZone.daylightName, daylight.name.c_str(), sizeof gZone.daylightName - 1);
  gZone.daylight = here.daylight ? 2 : zone.hasDaylight() ? 1 : 0;
  gZoneFile = std::move(zone);
}

}  // namespace

void time_init() {
  gZone = TimeZone();
  gZoneFile.reset();
  gProblem.clear();
  const char* tz = std::getenv("TZ");
  if (tz == nullptr || tz[0] == '\0') {
    // The system's zone; a system without one keeps the default.
    std::string path = gSystemZoneFile != nullptr ? gSystemZoneFile : "/etc/localtime";
    std::vector<uint8_t> bytes;
    bool read = platform::readSystemFile(path, bytes, kZoneFileLimit);
    if (!read && !platform::systemFileExists(path)) return;
    if (std::optional<ZoneFile> zone = ZoneFile::parse(bytes.data(), bytes.size())) {
      useZoneFile(std::move(*zone));
    } else {
      gProblem = format("Time zone file %s not readable: using EST5\n", path.c_str());
    }
    return;
  }
  if (!isDosForm(tz)) {
    std::string_view name = tz;
    if (name.front() == ':') name.remove_prefix(1);
    if (std::optional<ZoneFile> zone = name.empty() ? std::nullopt : readZoneFile(zonePath(name))) {
      useZoneFile(std::move(*zone));
    } else {
      gProblem = format("Time zone \"%.60s\" not known: using EST5\n", tz);
    }
    return;
  }
  copyName(gZone.standardName, tz);
  gZone.offset = static_cast<int32_t>(std::atoi(tz + 3)) * 3600;
  const char* p = tz + 3;
  while (*p != '\0' && !std::isalpha(static_cast<unsigned char>(*p))) ++p;
  if (*p == '\0') return;
  gZone.daylight = 1;
  TimeFields now = clockFields();
  time_join(&now);
  copyName(gZone.daylightName, p);
  if (now.zoneState == 1) {
    gZone.daylight = 2;
    gZone.offset -= 3600;
  }
}

uint32_t time_now(uint32_t* result) {
  TimeFields f = clockFields();
  int64_t local = time_join(&f);
  // A clock before the zone's first day of 1970 does not join; its seconds stand as they are.
  int64_t now = local < 0 ? systemSeconds() : local + gZone.offset;
  uint32_t seconds = static_cast<uint32_t>(now);
  if (result != nullptr) *result = seconds;
  return seconds;
}

void time_split(int64_t s, TimeFields& f, int rule) {
  f.second = static_cast<int16_t>(floorMod(s, 60));
  f.minute = static_cast<int16_t>(floorMod(floorDiv(s, 60), 60));
  f.hour = static_cast<int16_t>(floorMod(floorDiv(s, 3600), 24));
  int64_t d = floorDiv(s, 86400);
  f.weekday = static_cast<int16_t>(floorMod(d + 4, 7));
  int64_t cycleDay = d >= kMarch2100 ? d + 1 : d;
  int64_t year = 1970 + 4 * floorDiv(cycleDay, 1461);
  f.zoneState = 0;
  int64_t k = floorMod(cycleDay, 1461);
  if (k == 789) {
    f.month = 2;
    f.day = 29;
    f.year = static_cast<int16_t>(year + 2);
    f.dayOfYear = 59;
  } else {
    if (k > 789) --k;
    year += k / 365;
    int rest = static_cast<int>(k % 365);
    f.dayOfYear = static_cast<int16_t>(rest);
    int month = 0;
    while (month < 11 && rest >= kMonthLengths[month]) rest -= kMonthLengths[month++];
    f.month = static_cast<int16_t>(month + 1);
    f.day = static_cast<int16_t>(rest + 1);
    f.year = static_cast<int16_t>(year);
  }
  if (rule == 0) return;
  // A zone file says itself whether a local time is daylight time (taken at the moment the
  // local time has with the offset of start-up).
  bool daylight = gZoneFile ? gZoneFile->at(s + gZone.offset).daylight : isDaylight(f);
  if (daylight) f.zoneState = 1;
}

int64_t time_join(TimeFields* f) {
  if (f == nullptr) return -1;
  int64_t year = f->year;
  if (year < 100) year += 1900;
  if (year < 1970) return -1;
  // Months outside 1-12 carry into the year, so the table is never read outside.
  int64_t month = f->month;
  if (month < 1) month = 1;
  year += (month - 1) / 12;
  month = (month - 1) % 12 + 1;
  int64_t days = (year - 1970) * 365 + (year - 1968) / 4;
  if (year % 4 == 0 && month < 3) days -= 1;
  if (year > 2100 || (year == 2100 && month >= 3)) days -= 1;
  for (int m = 1; m < month; ++m) days += kMonthLengths[m - 1];
  days += f->day - 1;
  int64_t h = f->zoneState == 1 ? 1 : 0;
  int64_t seconds = ((days * 24 + f->hour - h) * 60 + f->minute) * 60 + f->second;
  time_split(seconds, *f, gZone.daylight != 0 ? 1 : 0);
  return seconds;
}

namespace {

void formatText(const TimeFields& f, const char* zone, char* buffer) {
  std::snprintf(buffer, kTimeTextSize, "%s %s %02u %02u:%02u:%02u %04u %s",
                kWeekdays[floorMod(f.weekday, 7)], kMonths[floorMod(f.month - 1, 12)],
                static_cast<unsigned>(static_cast<uint16_t>(f.day)),
                static_cast<unsigned>(static_cast<uint16_t>(f.hour)),
                static_cast<unsigned>(static_cast<uint16_t>(f.minute)),
                static_cast<unsigned>(static_cast<uint16_t>(f.second)),
                static_cast<unsigned>(static_cast<uint16_t>(f.year)), zone);
}

}  // namespace

void time_text(const TimeFields& f, char* buffer) {
  const char* zone = f.zoneState == 2   ? "UTC"
                     : f.zoneState == 1 ? gZone.daylightName
                                        : gZone.standardName;
  formatText(f, zone, buffer);
}

const char* time_text_local(uint32_t seconds) {
  TimeFields f;
  if (gZoneFile) {
    // The offset and name that the zone file gives this moment.
    ZoneTime zone = gZoneFile->at(seconds);
    time_split(static_cast<int64_t>(seconds) + zone.utcOffset, f, 0);
    f.zoneState = zone.daylight ? 1 : 0;
    formatText(f, zone.name.c_str(), gText);
    return gText;
  }
  time_split(static_cast<int64_t>(seconds) - gZone.offset, f, gZone.daylight != 0 ? 1 : 0);
  time_text(f, gText);
  return gText;
}

const char* time_text_utc(uint32_t seconds) {
  TimeFields f;
  time_split(static_cast<int64_t>(seconds), f, 0);
  f.zoneState = 2;
  time_text(f, gText);
  return gText;
}

const TimeZone& time_zone() {
  return gZone;
}

void time_set_clock(int64_t (*clock)()) {
  gClock = clock;
}

const std::string& time_zone_problem() {
  return gProblem;
}

void time_set_system_zone_file(const char* hostPath) {
  gSystemZoneFile = hostPath;
}

}  // namespace karv
