// printf-style formatting into a std::string, checked by the compiler. The system's texts
// are printf formats ("Reading file:  %s\t\r"); they are used as written.
#pragma once

#include <cstdarg>
#include <string>

namespace karv {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace karv
