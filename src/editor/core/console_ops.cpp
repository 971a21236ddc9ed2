/*
 * Turns single keys from the state's console into answers, edited lines and numbers, and prints
 * help sections and region names found in text files. Key input goes through waitKey, which hands
 * signals and the end of input to abortEditor, so the readers above it deal with key bytes only.
 * readNumber is a readLine whose limit comes from the largest number allowed. The file searches
 * run over text already read into memory, and a missing file leads to a message or the next file.
 */
#include "editor/core/console_ops.h"

#include <cctype>
#include <climits>
#include <string>

#include "common/filenames.h"
#include "common/format.h"
#include "editor/core/abort.h"
#include "editor/core/console.h"
#include "editor/core/files.h"
#include "editor/core/state.h"
#include "platform/file.h"
#include "platform/keyboard.h"

namespace karv::editor {
namespace {

constexpr unsigned kLineLimit = 80;
constexpr unsigned char kSectionMark = 0xFE;
constexpr int kBell = 7;
constexpr int kBackspace = 8;

// Only ASCII a-z changes, whatever the locale, so control keys and bytes above 127 pass through as
// they are: 'q' (113) gives 113 - 97 + 65 = 81, 'Q'.
int upper(int key) {
  return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
}

// Counts divisions by ten, starting at 1 so that 0 has one digit: 1439, 143, 14, 1 gives 4.
unsigned decimalDigits(uint32_t value) {
  unsigned digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

// The help file's text as the text-mode reader delivers it (CR LF as LF, cut at Ctrl-Z).
bool readHelpText(std::string_view path, std::string& text) {
  platform::File file;
  if (!file.open(path, platform::Mode::Read, true)) return false;
  char buffer[4096];
  for (;;) {
    size_t n = file.read(buffer, sizeof buffer);
    if (n == 0) break;
    text.append(buffer, n);
  }
  return true;
}

// Walks one REGIONS file for key; true with name set when a numeric line equals it.
bool findRegion(std::string_view text, long key, std::string& name) {
  std::string current;
  size_t i = 0;
  while (i < text.size()) {
    // Ctrl-Z separates lines here like CR and LF do. CR LF yields an empty line in between, which
    // is skipped below.
    size_t end = text.find_first_of("\r\n\x1a", i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(i, end - i);
    i = end + 1;
    if (line.empty()) continue;
    long value = leadingNumber(line);
    // A line that reads as 0 is a name and holds for the numbers after it. A "0" line therefore
    // counts as a name too, and key 0 never matches.
    if (value == 0) {
      current = std::string(line);
    } else if (value == key) {
      name = current;
      return true;
    }
  }
  return false;
}

}  // namespace

long leadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int digit = text[i] - '0';
    // Tested before multiplying, so value never overflows. With a 64-bit long, the last 8 of
    // -9223372036854775808 already fails the test and LONG_MIN is returned, which is exact.
    if (value > (LONG_MAX - digit) / 10) return negative ? LONG_MIN : LONG_MAX;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

void checkInterrupted(EditorState& state) {
  if (platform::pendingSignal() != 0) abortEditor(state, kInterruptedCode, "Interrupted.");
}

int waitKey(EditorState& state) {
  // Catches a signal that arrived between keys; the kInterrupted result below covers one that
  // arrives during the wait.
  checkInterrupted(state);
  int key = state.out().getKey();
  if (key == platform::kInterrupted) abortEditor(state, kInterruptedCode, "Interrupted.");
  if (key == platform::kEndOfInput) abortEditor(state, kEndOfInputCode, "End of input.");
  return key;
}

char readKey(EditorState& state) {
  char key = static_cast<char>(upper(waitKey(state)));
  state.out().print("%c\n", key);
  return key;
}

YesNoAnswer askYesNo(EditorState& state, unsigned options) {
  for (;;) {
    int key = upper(waitKey(state));
    switch (key) {
      case 'Y':
        return YesNoAnswer::Yes;
      case 'N':
        return YesNoAnswer::No;
      case '\r':
      case '\n':
        if (options & YesNo::Enter) return YesNoAnswer::No;
        break;
      case 'Q':
        if (options & YesNo::Q) return YesNoAnswer::Quit;
        break;
      case 'C':
        if (options & YesNo::C) return YesNoAnswer::Change;
        break;
      case '?':
        // If section 6 asks for a pause, showHelp takes the next key itself, and only the key
        // after that can answer the question.
        showHelp(state, 6);
        break;
      default:
        break;
    }
  }
}

std::string readLine(EditorState& state, unsigned limit, bool upperCase, bool mask,
                     KeyFilter holds) {
  if (limit > kLineLimit) limit = kLineLimit;
  std::string line;
  for (;;) {
    int key = waitKey(state);
    // Done before the filter is asked, so with upperCase a filter sees 'A' and never 'a'.
    if (upperCase) key = upper(key);
    if (key == kBell) {
      state.out().write("\a");
    } else if (key == kBackspace) {
      if (!line.empty()) {
        line.pop_back();
        // Step back, overwrite with a blank, step back again: a lone backspace would move the
        // cursor but leave the character visible.
        state.out().write("\b \b");
      } else {
        state.out().write("\a");
      }
    } else if (key == '\r' || key == '\n') {
      state.out().write("\n");
      break;
    } else if (holds != nullptr && !holds(static_cast<unsigned char>(key))) {
      state.out().write("\a");
    } else {
      char c = static_cast<char>(key);
      if (line.size() < limit) line.push_back(c);
      state.out().write(mask ? std::string_view("#") : std::string_view(&c, 1));
    }
  }
  // The line is a NUL-terminated text: a NUL key ends it.
  size_t nul = line.find('\0');
  // Until this cut a NUL takes up a place within the limit: the keys a, NUL, b, Enter return "a".
  if (nul != std::string::npos) line.resize(nul);
  return line;
}

unsigned readNumber(EditorState& state, uint32_t minimum, uint32_t maximum, uint32_t& value) {
  // The key limit bounds the number as well: a maximum of 1439 allows four characters, and ten
  // digits at most fit easily in 64 bits.
  std::string line = readLine(state, decimalDigits(maximum), true, false);
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == line.size() || line[i] < '0' || line[i] > '9') return 0;
  uint64_t number = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    number = number * 10 + static_cast<uint64_t>(line[i] - '0');  // at most 10 digits
  }
  if (number < minimum || number > maximum) return 0;
  value = static_cast<uint32_t>(number);
  // Blanks and trailing characters count: " 5" returns 2. At least one digit was found, so success
  // never returns 0.
  return static_cast<unsigned>(line.size());
}

void showHelp(EditorState& state, unsigned section) {
  std::string directory = state.settings.editorDirectory.empty()
                              ? state.configuration.textDirectory()
                              : state.settings.editorDirectory;
  std::string text;
  if (!readHelpText(helpFilePath(directory), text)) {
    state.out().write("\nHelp not available.\n");
    return;
  }
  // Find the section: every mark is followed by the number of the section it starts.
  size_t i = 0;
  bool found = false;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i++]) != kSectionMark) continue;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool digits = false;
    uint64_t number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      // Stops growing once past 32 bits, so a long run of digits cannot wrap round to a valid
      // section number.
      if (number <= UINT32_MAX) number = number * 10 + static_cast<uint64_t>(text[i] - '0');
      digits = true;
    }
    // Without the digits flag, a mark with no number after it would pass for section 0.
    if (digits && number == section) {
      found = true;
      break;
    }
  }
  state.out().write("\n\n");
  if (found) {
    size_t end = text.find(static_cast<char>(kSectionMark), i);
    state.out().write(std::string_view(text).substr(i, end == std::string::npos ? end : end - i));
    // A "0" right after the end mark asks for a pause.
    if (end != std::string::npos && end + 1 < text.size() && text[end + 1] == '0') {
      // The carriage return lets the next output overwrite the prompt, and makes TerminalConsole
      // flush it at once.
      state.out().write("[PAUSE]\r");
      waitKey(state);
    }
  } else {
    state.out().write("\nHelp not available.\n");
  }
}

std::string lookupRegion(EditorState& state, std::string_view phone) {
  std::string name;
  struct Pass {
    std::string file;
    long key;
  };
  // For "212-555-0142" the first key is 555, read from offset 4, and the second is 212. A phone
  // too short for an exchange gets key 0, which findRegion never matches.
  const Pass passes[] = {
      {areaCodeInfoPath(phone), phone.size() > 4 ? leadingNumber(phone.substr(4)) : 0},
      {regionInfoIndexPath(), leadingNumber(phone)},
  };
  for (const Pass& pass : passes) {
    std::optional<std::string> text = readWholeFile(state, pass.file, false);
    // A match ends the look-up even when no name preceded the number; the result is then empty and
    // the second file is not tried.
    if (text && findRegion(*text, pass.key, name)) return name;
  }
  return {};
}

}  // namespace karv::editor
