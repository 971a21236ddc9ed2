/*
 * Turns "key = value" text into InstallSettings and applies the chosen code page to the screen.
 * parseSettings starts from the defaults and walks the text line by line; a value that fails to
 * parse leaves its setting alone and adds a message to problems. loadSettings wraps it with the
 * file read and prints those messages. chooseCodePage takes the finished settings, so it has to
 * run after loading, and it changes platform state, not the settings.
 */
#include "common/settings.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/format.h"
#include "platform/codepage.h"
#include "platform/dospath.h"
#include "platform/environment.h"
#include "platform/file.h"

namespace karv {
namespace {

// Ties the spelling in the file to its bit. An option without an entry in the table can still be
// set by number, but not by name.
struct OptionName {
  const char* name;
  InstallOption bit;
};

constexpr OptionName kOptionNames[] = {
    {"AcceptMethod1UpdatesOnly", AcceptMethod1UpdatesOnly},
    {"NoNodesFromConnections", NoNodesFromConnections},
    {"RejectPlainUpdates", RejectPlainUpdates},
    {"ShowNetworksAtStart", ShowNetworksAtStart},
    {"RaiseStatusDates", RaiseStatusDates},
    {"RefreshSubscribersAfterUpdate", RefreshSubscribersAfterUpdate},
    {"NoAutoSort", NoAutoSort},
    {"SubscriberNames", SubscriberNames},
    {"UpdatesToOutFiles", UpdatesToOutFiles},
    {"NoCostAccounting", NoCostAccounting},
    {"RouteAfterUpdate", RouteAfterUpdate},
};

// Returns a view into the same text, without a copy. Removing '\r' is what makes CRLF files work,
// as lines are split at '\n' only.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// A whole unsigned number, decimal or 0x hexadecimal, at most max.
bool parseNumber(std::string_view text, uint64_t max, uint64_t& value) {
  // The longest 64-bit values fit: 20 decimal digits, or 18 characters with 0x.
  if (text.empty() || text.size() > 24) return false;
  // strtoull needs a NUL at the end, which a string_view does not promise.
  std::string s(text);
  // strtoull would skip blanks and accept a sign, turning "-1" into a huge number, so the first
  // character must be a digit.
  if (s[0] < '0' || s[0] > '9') return false;
  // strtoull sets errno on overflow but does not clear it, so an old error would reject a good
  // number.
  errno = 0;
  char* end = nullptr;
  // The base is chosen here and not left to strtoull, whose automatic mode would read "010" as
  // octal 8 instead of 10. A bare "0x" is taken as decimal and fails at the 'x'.
  bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  if (hex && !std::isxdigit(static_cast<unsigned char>(s[2]))) return false;
  unsigned long long v = std::strtoull(s.c_str(), &end, hex ? 16 : 10);
  // "12abc" fails because end stops at 'a'; 65536 fails when max is 0xFFFF.
  if (errno != 0 || end == nullptr || *end != '\0' || v > max) return false;
  value = v;
  return true;
}

// Gathers the bits in result and stores them only once every word is accepted, so one bad word
// leaves options unchanged. A later options line replaces an earlier one, and an empty value
// clears all bits.
bool parseOptions(std::string_view text, uint16_t& options, std::string& problem) {
  uint16_t result = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != ',') ++i;
    // Only separators were left, as after a trailing comma.
    if (i == start) break;
    std::string_view word = text.substr(start, i - start);
    uint64_t number;
    // A leading digit decides for a number, which may be mixed with names: "NoCostAccounting
    // 0x2000" gives 0x1000 | 0x2000 = 0x3000.
    if (word[0] >= '0' && word[0] <= '9') {
      if (!parseNumber(word, 0xFFFF, number)) {
        problem = format("option value \"%.*s\" is not a number from 0 to 0xFFFF",
                         static_cast<int>(word.size()), word.data());
        return false;
      }
      result = static_cast<uint16_t>(result | number);
      continue;
    }
    bool known = false;
    for (const auto& option : kOptionNames) {
      if (platform::equalsIgnoreCase(word, option.name)) {
        result = static_cast<uint16_t>(result | option.bit);
        known = true;
        break;
      }
    }
    if (!known) {
      problem = format("unknown option name \"%.*s\"", static_cast<int>(word.size()), word.data());
      return false;
    }
  }
  options = result;
  return true;
}

}  // namespace

InstallSettings parseSettings(std::string_view text, std::string_view fileName,
                              std::vector<std::string>& problems) {
  InstallSettings settings;
  unsigned lineNumber = 0;
  while (!text.empty()) {
    // Without a final newline nl is npos: substr then takes the rest as the last line, and text
    // becomes empty, which ends the loop.
    size_t nl = text.find('\n');
    std::string_view line = trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Counted before blank and comment lines are skipped, so messages give the line's real place
    // in the file.
    ++lineNumber;
    // A comment must start its line; a ';' after a value is part of the value.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    auto report = [&](const std::string& what) {
      problems.push_back(format("%.*s line %u: %s", static_cast<int>(fileName.size()),
                                fileName.data(), lineNumber, what.c_str()));
    };
    // Splits at the first '=', so a value may contain more of them.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      report("expected \"key = value\"");
      continue;
    }
    std::string_view key = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    uint64_t number;
    std::string problem;
    if (platform::equalsIgnoreCase(key, "options")) {
      if (!parseOptions(value, settings.options, problem)) report(problem);
    } else if (platform::equalsIgnoreCase(key, "defaultMethod")) {
      if (parseNumber(value, 0xFFFF, number)) {
        settings.defaultMethod = static_cast<uint16_t>(number);
      } else {
        report("defaultMethod must be a number from 0 to 65535");
      }
    } else if (platform::equalsIgnoreCase(key, "editorDirectory")) {
      settings.editorDirectory = std::string(value);
    } else if (platform::equalsIgnoreCase(key, "memoryLimit")) {
      if (parseNumber(value, UINT64_MAX, number)) {
        settings.memoryLimit = number;
      } else {
        report("memoryLimit must be a number of bytes");
      }
    } else if (platform::equalsIgnoreCase(key, "codePage")) {
      const platform::CodePage* page = nullptr;
      // Only the result counts, because "none" is valid and gives a null page. The text is kept as
      // written and parsed again in chooseCodePage.
      if (platform::parseCodePage(value, page)) {
        settings.codePage = std::string(value);
      } else {
        report("codePage must be 437, 850, 852, 865, 866 or none");
      }
    } else {
      report(format("unknown key \"%.*s\"", static_cast<int>(key.size()), key.data()));
    }
  }
  return settings;
}

InstallSettings loadSettings(std::string_view dosPath) {
  std::vector<uint8_t> bytes;
  if (!platform::readFileBytes(dosPath, bytes)) return {};
  std::vector<std::string> problems;
  // A view into bytes, which must live until parsing ends; the settings hold their own strings.
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  InstallSettings settings = parseSettings(text, dosPath, problems);
  for (const auto& p : problems) std::printf("%s\n", p.c_str());
  return settings;
}

std::string chooseCodePage(const InstallSettings& settings) {
  // The weakest choice comes first and each later source overwrites page. This depends on
  // parseCodePage leaving page alone when it fails, so that a bad variable falls back to the
  // file's choice.
  const platform::CodePage* page = platform::findCodePage(437);
  std::string problem;
  if (!settings.codePage.empty()) platform::parseCodePage(settings.codePage, page);
  if (std::optional<std::string> value = platform::getEnv("KARV_CODEPAGE")) {
    if (!platform::parseCodePage(*value, page)) {
      problem =
          format("KARV_CODEPAGE \"%.20s\" is not a code page (437, 850, 852, 865, 866 or none)\n",
                 value->c_str());
    }
  }
  // Runs even when there is a problem to return; a null page means none.
  platform::setScreenCodePage(page);
  return problem;
}

}  // namespace karv
