/*
 * Decodes a compiled time zone file and tells which offset, abbreviation and daylight flag hold at
 * a given universal second. ZoneFile::parse walks the bytes front to back, checks each block's
 * size before reading it, and hands the rule text after the last block to ZoneRule::parse.
 * ZoneFile::at then searches the sorted transitions and passes times from the last one on to the
 * rule, if there is one. Header or table data that does not hold together yields no zone at all.
 */
#include "common/zonefile.h"

#include <algorithm>
#include <cctype>

namespace karv {
namespace {

int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so that a leap day falls at the end of its year and the month
  // formula needs no leap case. 2000-03-01 gives era 5 with doe 0, hence 5 * 146097 - 719468 =
  // 11017.
  y -= m <= 2 ? 1 : 0;
  int64_t era = floorDiv(y, 400);
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The year of a day counted from 1970-01-01.
int64_t yearOfDay(int64_t z) {
  z += 719468;
  int64_t era = floorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  // The three corrections take out the leap days passed so far. Without the last one, day 146096,
  // the 29 February that closes an era, would come out as year 400 instead of 399.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return yoe + era * 400 + (m <= 2 ? 1 : 0);
}

bool isLeap(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Far enough for any date the programs show, near enough that no sum overflows.
constexpr int64_t kFarSeconds = int64_t{1} << 40;

// ZoneRule::at clamps before it adds offsets and year starts; the limit is about 34,800 years
// either side of 1970.
int64_t clampSeconds(int64_t s) {
  return std::clamp(s, -kFarSeconds, kFarSeconds);
}

// A cursor over a rule text.
struct Text {
  std::string_view s;
  size_t i = 0;
  bool atEnd() const { return i >= s.size(); }
  // The zero at the end is neither digit nor letter, so the scanning loops stop there without a
  // bounds test of their own.
  char peek() const { return atEnd() ? '\0' : s[i]; }
  bool accept(char c) {
    if (peek() != c) return false;
    ++i;
    return true;
  }
  bool number(int max, int& value) {
    if (!std::isdigit(static_cast<unsigned char>(peek()))) return false;
    int v = 0;
    while (std::isdigit(static_cast<unsigned char>(peek()))) {
      v = v * 10 + (s[i++] - '0');
      // Checked after each digit, so a long run of digits cannot overflow v. On failure value is
      // untouched but the cursor has moved; the callers then give up the whole text.
      if (v > max) return false;
    }
    value = v;
    return true;
  }
};

// A zone name: three or more letters, or any letters, digits and signs in angle brackets.
bool zoneName(Text& t, std::string& name) {
  size_t start = t.i;
  if (t.accept('<')) {
    while (!t.atEnd() && t.peek() != '>') {
      char c = t.peek();
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-') return false;
      ++t.i;
    }
    if (!t.accept('>')) return false;
    name = std::string(t.s.substr(start + 1, t.i - start - 2));
  } else {
    while (std::isalpha(static_cast<unsigned char>(t.peek()))) ++t.i;
    name = std::string(t.s.substr(start, t.i - start));
  }
  // Fifteen characters and the terminator just fill the name arrays of TimeZone.
  return name.size() >= 3 && name.size() <= 15;
}

// [+-]hh[:mm[:ss]] in seconds; hours up to maxHours.
bool clockTime(Text& t, int maxHours, int32_t& seconds) {
  // The sign is kept apart because it covers minutes and seconds too: "-3:30" is -12600, not
  // -9000.
  int sign = 1;
  if (t.accept('-')) {
    sign = -1;
  } else {
    t.accept('+');
  }
  int h = 0, m = 0, s = 0;
  if (!t.number(maxHours, h)) return false;
  if (t.accept(':')) {
    if (!t.number(59, m)) return false;
    if (t.accept(':') && !t.number(59, s)) return false;
  }
  seconds = sign * (h * 3600 + m * 60 + s);
  return true;
}

}  // namespace

std::optional<ZoneRule> ZoneRule::parse(std::string_view text) {
  Text t{text};
  ZoneRule rule;
  int32_t west = 0;
  if (!zoneName(t, rule.standard_.name) || !clockTime(t, 24, west)) return std::nullopt;
  // The text counts hours west, utcOffset counts seconds east. "EST5EDT" gives -18000 here and,
  // with the default hour added, -14400 for daylight time.
  rule.standard_.utcOffset = -west;
  if (t.atEnd()) return rule;
  ZoneTime daylight;
  daylight.daylight = true;
  if (!zoneName(t, daylight.name)) return std::nullopt;
  daylight.utcOffset = rule.standard_.utcOffset + 3600;
  if (!t.atEnd() && t.peek() != ',') {
    if (!clockTime(t, 24, west)) return std::nullopt;
    daylight.utcOffset = -west;
  }
  rule.daylight_ = daylight;
  if (t.atEnd()) {
    // A daylight name without dates gets the second Sunday of March to the first Sunday of
    // November, both at 2:00.
    rule.start_ = Day{'M', 3, 2, 0, 7200};
    rule.end_ = Day{'M', 11, 1, 0, 7200};
    return rule;
  }
  // Start and end must both be given, in this order. The time after '/' may be negative or run to
  // 167 hours, which moves the change to another day.
  for (Day* day : {&rule.start_, &rule.end_}) {
    if (!t.accept(',')) return std::nullopt;
    if (t.accept('J')) {
      day->kind = 'J';
      if (!t.number(365, day->number) || day->number < 1) return std::nullopt;
    } else if (t.accept('M')) {
      day->kind = 'M';
      if (!t.number(12, day->number) || day->number < 1 || !t.accept('.') ||
          !t.number(5, day->week) || day->week < 1 || !t.accept('.') ||
          !t.number(6, day->weekday)) {
        return std::nullopt;
      }
    } else {
      day->kind = 'n';
      if (!t.number(365, day->number)) return std::nullopt;
    }
    day->time = 7200;
    if (t.accept('/') && !clockTime(t, 167, day->time)) return std::nullopt;
  }
  if (!t.atEnd()) return std::nullopt;
  return rule;
}

int64_t ZoneRule::secondsInYear(const Day& day, int64_t year) {
  int64_t index = 0;
  if (day.kind == 'J') {
    // J days never count 29 February, so J60 is 1 March in every year: index 59 normally, 60 in a
    // leap year. The 'n' form counts the leap day and needs no shift.
    index = day.number - 1 + (isLeap(year) && day.number >= 60 ? 1 : 0);
  } else if (day.kind == 'n') {
    index = day.number;
  } else {
    static const int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int length = kLengths[day.number - 1] + (day.number == 2 && isLeap(year) ? 1 : 0);
    int64_t first = daysFromCivil(year, day.number, 1);
    int64_t firstWeekday = ((first + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
    // For M3.2.0 in 2024, 1 March is a Friday (5): 1 + 2 + 7 = 10 March. Week 5 means the last
    // such weekday: M10.5.0 first gives 34, which the loop brings back to 27 October.
    int64_t dayOfMonth = 1 + (day.weekday - firstWeekday + 7) % 7 + (day.week - 1) * 7;
    while (dayOfMonth > length) dayOfMonth -= 7;
    index = first + dayOfMonth - 1 - daysFromCivil(year, 1, 1);
  }
  return index * 86400 + day.time;
}

ZoneTime ZoneRule::at(int64_t utc) const {
  if (!daylight_) return standard_;
  utc = clampSeconds(utc);
  // The year is that of the local standard date, since the rule's dates are local; around New Year
  // it can differ from the universal year.
  int64_t year = yearOfDay(floorDiv(utc + standard_.utcOffset, 86400));
  int64_t yearStart = daysFromCivil(year, 1, 1) * 86400;
  // The start is given in standard time, the end in daylight time.
  int64_t start = yearStart + secondsInYear(start_, year) - standard_.utcOffset;
  int64_t end = yearStart + secondsInYear(end_, year) - daylight_->utcOffset;
  // South of the equator daylight time starts late in the year and ends early in the next, so
  // start > end and daylight is everything outside the span from end to start.
  bool inDaylight = start < end ? (utc >= start && utc < end) : !(utc >= end && utc < start);
  return inDaylight ? *daylight_ : standard_;
}

namespace {

// A cursor over the bytes of a zone file that never reads past them.
struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  // Subtracting instead of adding to pos keeps a huge n from wrapping around. It relies on pos
  // never passing size; be() checks nothing, so callers ask has() first.
  bool has(uint64_t n) const { return n <= size - pos; }
  uint64_t be(int width) {
    uint64_t v = 0;
    for (int k = 0; k < width; ++k) v = (v << 8) | data[pos++];
    return v;
  }
};

struct Header {
  char version = 0;
  uint64_t isUtc = 0, isStd = 0, leap = 0, times = 0, types = 0, chars = 0;
};

bool readHeader(Bytes& b, Header& h) {
  if (!b.has(44)) return false;
  if (b.data[b.pos] != 'T' || b.data[b.pos + 1] != 'Z' || b.data[b.pos + 2] != 'i' ||
      b.data[b.pos + 3] != 'f') {
    return false;
  }
  h.version = static_cast<char>(b.data[b.pos + 4]);
  b.pos += 20;
  h.isUtc = b.be(4);
  h.isStd = b.be(4);
  h.leap = b.be(4);
  h.times = b.be(4);
  h.types = b.be(4);
  h.chars = b.be(4);
  // ZoneFile::at needs at least one type for its front(), and a type index is a single byte, hence
  // at most 256.
  return h.types >= 1 && h.types <= 256 && h.chars >= 1 && (h.isUtc == 0 || h.isUtc == h.types) &&
         (h.isStd == 0 || h.isStd == h.types);
}

// The counts come from 32-bit fields, so these 64-bit products cannot overflow. A transition takes
// its time and a one-byte type index, a type six bytes, a leap second its time and a four-byte
// correction.
uint64_t blockSize(const Header& h, int timeWidth) {
  return h.times * (timeWidth + 1) + h.types * 6 + h.chars + h.leap * (timeWidth + 4) + h.isStd +
         h.isUtc;
}

}  // namespace

std::optional<ZoneFile> ZoneFile::parse(const uint8_t* data, size_t size) {
  if (data == nullptr) return std::nullopt;
  Bytes b{data, size};
  Header h;
  if (!readHeader(b, h)) return std::nullopt;
  int width = 4;
  if (h.version >= '2') {
    // The 32-bit block is for old readers; the 64-bit one after it is the whole zone.
    if (!b.has(blockSize(h, 4))) return std::nullopt;
    b.pos += static_cast<size_t>(blockSize(h, 4));
    if (!readHeader(b, h)) return std::nullopt;
    width = 8;
  }
  // This one check covers every read up to the rule text, and it also bounds the reserve calls
  // below by the file's size.
  if (!b.has(blockSize(h, width))) return std::nullopt;
  ZoneFile zone;
  zone.transitions_.reserve(static_cast<size_t>(h.times));
  for (uint64_t k = 0; k < h.times; ++k) {
    uint64_t raw = b.be(width);
    // Sign extension keeps 32-bit times before 1970 negative: 0xFFFFFFFF becomes -1.
    int64_t t = width == 4 ? static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(raw)))
                           : static_cast<int64_t>(raw);
    // The binary search in at() needs strictly rising times, so a duplicate is refused as well.
    if (!zone.transitions_.empty() && t <= zone.transitions_.back()) return std::nullopt;
    zone.transitions_.push_back(t);
  }
  zone.typeOf_.reserve(static_cast<size_t>(h.times));
  for (uint64_t k = 0; k < h.times; ++k) {
    uint8_t type = b.data[b.pos++];
    // Lets at() index types_ without a check.
    if (type >= h.types) return std::nullopt;
    zone.typeOf_.push_back(type);
  }
  struct Raw {
    int32_t offset;
    uint8_t daylight;
    uint8_t nameIndex;
  };
  // Held back until the name characters, which follow all the type records, can be reached.
  std::vector<Raw> raw;
  for (uint64_t k = 0; k < h.types; ++k) {
    Raw r;
    r.offset = static_cast<int32_t>(static_cast<uint32_t>(b.be(4)));
    r.daylight = b.data[b.pos++];
    r.nameIndex = b.data[b.pos++];
    // Offsets of a day or more, or a flag other than 0 and 1, are no zone's.
    if (r.offset <= -89999 - 1 || r.offset >= 93599 + 1 || r.daylight > 1 ||
        r.nameIndex >= h.chars) {
      return std::nullopt;
    }
    raw.push_back(r);
  }
  std::string_view chars(reinterpret_cast<const char*>(b.data + b.pos),
                         static_cast<size_t>(h.chars));
  b.pos += static_cast<size_t>(h.chars);
  for (const Raw& r : raw) {
    // The index may point anywhere in the characters: in "CEST\0CET\0" index 5 gives "CET".
    std::string_view rest = chars.substr(r.nameIndex);
    std::string_view name = rest.substr(0, rest.find('\0'));
    if (name.empty() || name.size() > 15) return std::nullopt;
    for (char c : name) {
      if (c < 0x21 || c > 0x7E) return std::nullopt;
    }
    zone.types_.push_back(ZoneTime{r.offset, r.daylight == 1, std::string(name)});
  }
  // Leap seconds and the standard/universal indicators do not change a local time text.
  b.pos += static_cast<size_t>(h.leap * (width + 4) + h.isStd + h.isUtc);
  // The rule for the times after the last transition: "\n<rule>\n" at the end of the file.
  if (width == 8 && b.pos < b.size && b.data[b.pos] == '\n') {
    std::string_view rest(reinterpret_cast<const char*>(b.data + b.pos + 1), b.size - b.pos - 1);
    size_t nl = rest.find('\n');
    // A missing, empty or unparsable rule does not reject the file; the last transition's type
    // then holds for all later times.
    if (nl != std::string_view::npos && nl > 0) zone.rule_ = ZoneRule::parse(rest.substr(0, nl));
  }
  return zone;
}

ZoneTime ZoneFile::at(int64_t utc) const {
  if (transitions_.empty() || utc < transitions_.front()) {
    if (transitions_.empty() && rule_) return rule_->at(utc);
    return types_.front();
  }
  if (utc >= transitions_.back() && rule_) return rule_->at(utc);
  // The last transition at or before utc: with 100, 200, 300 and utc 200, upper_bound finds 300
  // and k is 1, so a change counts from its very second. The test against front() keeps k from
  // going below zero.
  size_t k = static_cast<size_t>(std::upper_bound(transitions_.begin(), transitions_.end(), utc) -
                                 transitions_.begin() - 1);
  return types_[typeOf_[k]];
}

// True even for a zone that gave up daylight time long ago, because every type in the file counts,
// not just the current ones.
bool ZoneFile::hasDaylight() const {
  for (const ZoneTime& t : types_) {
    if (t.daylight) return true;
  }
  return rule_ && rule_->hasDaylight();
}

}  // namespace karv
