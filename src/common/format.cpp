/*
 * Formats into a 512-byte stack buffer first, and only a longer result is formatted again into a
 * string of the length that pass measured.
 */
#include "common/format.h"

#include <cstdio>

namespace karv {

std::string vformat(const char* fmt, va_list args) {
  char small[512];
  va_list copy;
  // The first pass uses up the copy, which leaves args unread for the second.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), fmt, args);
  big.resize(static_cast<size_t>(n));
  return big;
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = vformat(fmt, args);
  va_end(args);
  return s;
}

}  // namespace karv
