// Small scanners shared by the list-file readers. Every one works on a bounded range of the
// line and never reads past its end; numbers wrap or clamp as documented, so any bytes parse.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace karv::editor::tokens {

// A number token ends at the next blank, tab, carriage return or line feed.
inline bool isBreak(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
// White space skipped after a character the readers do not understand.
inline bool isSpace(char c) {
  return isBreak(c) || c == '\v' || c == '\f';
}
inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Eight bytes of text from p on (p + 8 must not pass the end of the text).
inline uint64_t eightBytes(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The first position at or after p that is not a blank (or e), eight bytes at a time: runs
// of blanks are the usual padding between tokens.
inline const char* skipBlanks(const char* p, const char* e) {
  while (e - p >= 8) {
    uint64_t other = eightBytes(p) ^ 0x2020202020202020ull;  // 0 where a blank is
    if (other != 0) return p + __builtin_ctzll(other) / 8;
    p += 8;
  }
  while (p < e && *p == ' ') ++p;
  return p;
}

// The first position at or after p that is not a blank, tab, carriage return or line feed
// (or e).
inline const char* skipBreaks(const char* p, const char* e) {
  p = skipBlanks(p, e);
  while (p < e && isBreak(*p)) ++p;
  return p;
}

// How many decimal digits the text from p on begins with (up to e), eight bytes at a time.
inline size_t digitRun(const char* p, const char* e) {
  const char* q = p;
  while (e - q >= 8) {
    uint64_t word = eightBytes(q);
    // The high bit of a byte is set where the byte is below '0', above '9' or not ASCII;
    // carries and borrows reach only the bytes after the first such byte.
    uint64_t outside = (word | (word + 0x4646464646464646ull) | (word - 0x3030303030303030ull)) &
                       0x8080808080808080ull;
    if (outside != 0) return static_cast<size_t>(q - p) + __builtin_ctzll(outside) / 8;
    q += 8;
  }
  while (q < e && isDigit(*q)) ++q;
  return static_cast<size_t>(q - p);
}

// The value of n decimal digits at p, modulo 2^32.
inline uint32_t digitsValue(const char* p, size_t n) {
  uint32_t value = 0;
  for (size_t k = 0; k < n; ++k) value = value * 10u + static_cast<uint32_t>(p[k] - '0');
  return value;
}

// Position of the first break at or after pos (or the end of the line).
inline size_t breakAt(std::string_view line, size_t pos) {
  while (pos < line.size() && !isBreak(line[pos])) ++pos;
  return pos;
}

// Position after the first break at or after pos: where a reader continues after a number.
inline size_t afterBreak(std::string_view line, size_t pos) {
  pos = breakAt(line, pos);
  return pos < line.size() ? pos + 1 : pos;
}

// Skips white space from pos.
inline size_t skipSpace(std::string_view line, size_t pos) {
  while (pos < line.size() && isSpace(line[pos])) ++pos;
  return pos;
}

// The leading decimal number of text: an optional sign and digits, modulo 2^32 (a minus
// negates modulo 2^32). No digits give 0. `used` receives the characters taken.
inline uint32_t leadingNumber(std::string_view text, size_t* used = nullptr) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  size_t digits = i;
  uint32_t value = 0;
  while (i < text.size() && isDigit(text[i])) {
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    ++i;
  }
  if (i == digits) {
    if (used != nullptr) *used = 0;
    return 0;
  }
  if (used != nullptr) *used = i;
  return negative ? 0u - value : value;
}

// The leading signed number of text, clamped to the int64 range (used where a value is
// clamped rather than wrapped).
inline int64_t leadingClamped(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  constexpr int64_t kBig = int64_t{1} << 40;
  while (i < text.size() && isDigit(text[i])) {
    if (value < kBig) value = value * 10 + (text[i] - '0');
    ++i;
  }
  return negative ? -value : value;
}

// A decimal amount of dollars: optional sign, digits, optional fraction, read as single
// precision. Anything else (no digits at all) gives 0.
inline float leadingDollars(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  size_t start = i;
  uint32_t cents = 0;
  while (i < text.size() && isDigit(text[i])) {
    if (cents <= 999999) cents = cents * 10 + static_cast<uint32_t>(text[i] - '0');
    ++i;
  }
  size_t whole = i - start;
  size_t fraction = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) {
      if (fraction < 2) cents = cents * 10 + static_cast<uint32_t>(text[i] - '0');
      ++fraction;
      ++i;
    }
  }
  // The usual form, at most five whole digits and two decimals: cents / 100 computed in
  // single precision is the same nearest float that reading the decimal text gives.
  if (whole + fraction > 0 && whole <= 5 && fraction <= 2) {
    for (size_t k = fraction; k < 2; ++k) cents *= 10;
    float value = static_cast<float>(cents) / 100.0f;
    return negative ? -value : value;
  }
  std::string_view number = text.substr(start, i - start);
  if (number.empty() || number == ".") return 0.0f;
  float value = 0.0f;
  std::from_chars_result result;
  if (number.front() == '.') {
    // from_chars wants a digit first: read ".5" as "0.5".
    std::string digits = "0";
    digits.append(number);
    result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  } else {
    result = std::from_chars(number.data(), number.data() + number.size(), value);
  }
  if (result.ec == std::errc::result_out_of_range) {
    // Too large when the whole part has a nonzero digit, else too small to show.
    size_t point = number.find('.');
    std::string_view units = number.substr(0, point);
    value = units.find_first_not_of('0') != std::string_view::npos ? 3.0e38f : 0.0f;
  }
  return negative ? -value : value;
}

// The usual amount form, read straight to stored cents: up to five whole digits and up to two
// decimals (at least one digit), whatever follows. This gives exactly what
// centsFromDollars(leadingDollars(text)) gives for such text (the amount clamped to 32767
// cents); false for any other form, which is then read the general way.
inline bool plainCents(std::string_view text, int16_t& stored) {
  size_t i = 0;
  uint32_t cents = 0;
  while (i < text.size() && isDigit(text[i])) {
    if (i == 5) return false;
    cents = cents * 10 + static_cast<uint32_t>(text[i] - '0');
    ++i;
  }
  size_t whole = i;
  size_t fraction = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) {
      if (fraction == 2) return false;
      cents = cents * 10 + static_cast<uint32_t>(text[i] - '0');
      ++fraction;
      ++i;
    }
  }
  if (whole + fraction == 0) return false;
  for (size_t k = fraction; k < 2; ++k) cents *= 10;
  stored = static_cast<int16_t>(cents < 32767 ? cents : 32767);
  return true;
}

// Copies at most max characters of text into a field of width bytes, zero-filling the rest.
inline void copyField(char* field, size_t width, std::string_view text, size_t max) {
  size_t n = text.size() < max ? text.size() : max;
  if (n > width) n = width;
  if (n > 0) std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, width - n);
}

}  // namespace karv::editor::tokens
