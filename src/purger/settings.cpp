/*
 * Turns the command-line arguments into purge settings and a list of pending files, and builds the
 * trace line from the settings. firstPass sorts the arguments and hands each option to
 * applyOption; both read their numbers with leadingNumber. Values go straight into the one
 * settings object, so a later option is checked against what earlier ones left there.
 */
#include "purger/settings.h"

#include <cctype>

#include "common/format.h"

namespace karv::purger {

int64_t leadingNumber(std::string_view text, bool* found) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  bool digits = false;
  constexpr int64_t kMax = 0x7fffffff;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    digits = true;
    // Past the 32-bit range the value stops growing while its digits are still consumed, so a long
    // number cannot overflow: 99999999999 stops at 9999999999 and is then held to 2147483647.
    if (value <= kMax) value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (value > kMax) value = negative ? kMax + 1 : kMax;
  if (found != nullptr) *found = digits;
  return negative ? -value : value;
}

bool applyOption(std::string_view argument, PurgeSettings& settings) {
  if (argument.size() < 1) return false;
  int letter = std::toupper(static_cast<unsigned char>(argument.back()));
  // Without digits the number is 0, so "-D" sets the age limit to 0 while "-K" is refused.
  int64_t value = leadingNumber(argument.substr(1));
  switch (letter) {
    case 'D':
      if (value < 0 || value > 90) return false;
      settings.ageLimitDays = static_cast<unsigned>(value);
      return true;
    case 'K':
      // A limit of 0 leaves no room for the truncation trailer, so the smallest is 1K.
      if (value < 1 || value > 31 || value * 1024 > settings.textSizeLimit) return false;
      settings.textSizeLimit = static_cast<uint32_t>(value * 1024);
      return true;
    case 'L':
      // Compared with the present limit, so options can only lower it: after "-20L", "-30L" is
      // illegal.
      if (value < 0 || value > settings.lineLimit) return false;
      settings.lineLimit = static_cast<unsigned>(value);
      return true;
    case 'P':
      if (value < 0 || value > 1) return false;
      settings.postSwitch = static_cast<unsigned>(value);
      return true;
    default:
      return false;
  }
}

bool firstPass(const std::vector<std::string>& arguments, PurgeSettings& settings,
               std::vector<std::string>& pendingFiles, std::string* badArgument) {
  for (const std::string& argument : arguments) {
    if (!argument.empty() && (argument[0] == '-' || argument[0] == '/')) {
      // A long option ("--help" among other arguments, "--dry-run") is never read as a purge
      // option by its last letter.
      bool longOption = argument.size() >= 2 && argument[0] == '-' && argument[1] == '-';
      // Settings and file names taken from the arguments before an illegal one stay as they were
      // stored.
      if (longOption || !applyOption(argument, settings)) {
        if (badArgument != nullptr) *badArgument = argument;
        return false;
      }
    } else if (!argument.empty() && argument[0] == '.') {
      int64_t number = leadingNumber(std::string_view(argument).substr(1));
      if (number >= 0) settings.networkNumber = static_cast<int16_t>(number);
    } else {
      pendingFiles.push_back(argument);
    }
  }
  return true;
}

bool plainDirectory(std::string_view directory) {
  for (char c : directory) {
    // Bytes from 0x80 up would be negative in a signed char and fail the test below; the cast lets
    // them pass.
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

std::string buildTraceLine(const PurgeSettings& settings) {
  return format("%c0R Culdrave v%u.%02u %s %s->%u\r\n", 4, kVersionMajor, kVersionMinor,
                settings.networkName.c_str(), settings.nodeTag.c_str(), settings.ownNode);
}

}  // namespace karv::purger
