// Number formatting for the writers of the node database's list files and the exchange's
// change files, equal to the printf conversions named beside each function but without the
// format-string interpretation, since such a file has a line per node and several numbers per
// line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace karv::textout {

// Decimal digits of v into buf (right-aligned at buf + 10); returns the first digit.
inline char* digits(uint32_t v, char (&buf)[10]) {
  char* p = buf + 10;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return p;
}

// "%u"
inline void decimal(std::string& out, uint32_t v) {
  char buf[10];
  char* p = digits(v, buf);
  out.append(p, static_cast<size_t>(buf + 10 - p));
}

// "%-Nu": left-aligned, blank-padded to width.
inline void left(std::string& out, uint32_t v, size_t width) {
  char buf[10];
  char* p = digits(v, buf);
  size_t n = static_cast<size_t>(buf + 10 - p);
  out.append(p, n);
  if (n < width) out.append(width - n, ' ');
}

// "%Nu": right-aligned, blank-padded to width.
inline void right(std::string& out, uint32_t v, size_t width) {
  char buf[10];
  char* p = digits(v, buf);
  size_t n = static_cast<size_t>(buf + 10 - p);
  if (n < width) out.append(width - n, ' ');
  out.append(p, n);
}

// "%0Nu": zero-padded to width.
inline void zeros(std::string& out, uint32_t v, size_t width) {
  char buf[10];
  char* p = digits(v, buf);
  size_t n = static_cast<size_t>(buf + 10 - p);
  if (n < width) out.append(width - n, '0');
  out.append(p, n);
}

// "%d.%02d" of cents / 100 and cents % 100, for a cost of 0 or more.
inline void dollars(std::string& out, int cents) {
  decimal(out, static_cast<uint32_t>(cents / 100));
  out.push_back('.');
  zeros(out, static_cast<uint32_t>(cents % 100), 2);
}

}  // namespace karv::textout
