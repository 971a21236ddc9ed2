/*
 * Turns the lines of a callout file into callout records and writes the records back in the same
 * notation. Reading is a single left-to-right scan: "@n" selects an entry, and the characters
 * after it change that entry until the next "@". The selected entry is handed back to the caller,
 * so it can carry over from one line to the next. Writing walks the network's callouts, skips
 * deleted ones and those without a connection to the own node, and formats the rest into a
 * buffered stream that it closes at the end.
 */
#include "editor/nodedb/listfiles/calloutfile.h"

#include <string>

#include "common/textout.h"
#include "editor/core/state.h"
#include "editor/nodedb/listfiles/listfile.h"
#include "editor/nodedb/listfiles/listtext.h"
#include "editor/nodedb/listfiles/tokens.h"
#include "editor/nodedb/tables/network.h"
#include "editor/nodedb/tables/tableops.h"

namespace karv::editor {
namespace {

using namespace tokens;

// The bit for an option character, or 0 for any other, which the line reader takes as a character
// to skip.
uint16_t optionOf(char c) {
  switch (c) {
    case '&':
      return CalloutOption::S;
    case '-':
      return CalloutOption::A;
    case '=':
      return CalloutOption::P;
    case '+':
      return CalloutOption::N;
    case '~':
      return CalloutOption::R;
    case '*':
      return CalloutOption::Star;
    case ';':
      return CalloutOption::C;
    case '^':
      return CalloutOption::B;
    case '$':
      return CalloutOption::L;
    default:
      return 0;
  }
}

// " %c%-2u" for a value that is not 0.
void field(std::string& out, char c, unsigned value) {
  // Zero is the unset value and leaves no trace in the line. The padding makes 5 come out as " %5
  // " and 300 as " |300".
  if (value == 0) return;
  out.push_back(' ');
  out.push_back(c);
  textout::left(out, value, 2);
}

}  // namespace

CalloutRecord* readCalloutLine(EditorState& state, unsigned net, CalloutRecord* current,
                               std::string_view line) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    switch (c) {
      case '@': {
        // Read like "%u": white space, then the number; the scan goes on right after it.
        size_t start = skipSpace(line, i + 1);
        size_t used = 0;
        // For "@ 1234&", start is 2 and used is 4, so the scan resumes at index 6, on the "&". The
        // number is cut to 16 bits, so 65536 also counts as 0.
        auto n = static_cast<uint16_t>(leadingNumber(line.substr(start), &used));
        i = used == 0 ? i + 1 : start + used;
        current = n == 0 ? nullptr : addCallout(state, net, n);
        break;
      }
      case '%':
      case '/':
      case '(':
      case ')':
      case '|':
      case '\\':
      case '#':
      case '!': {
        size_t end = breakAt(line, i + 1);
        std::string_view number = line.substr(i + 1, end - i - 1);
        // The position moves on before the test for a current entry; otherwise a value without an
        // entry would keep the loop on the same character forever.
        i = afterBreak(line, i + 1);
        if (current == nullptr) break;
        uint32_t v = leadingNumber(number);
        // A bare "#" or "!" means 1, while the other codes take whatever number was read.
        if ((c == '#' || c == '!') && (number.empty() || !isDigit(number[0]))) v = 1;
        // Byte fields keep the value modulo 256, so "%300" stores 44.
        auto low8 = static_cast<uint8_t>(v);
        switch (c) {
          case '%':
            current->macro = low8;
            break;
          case '/':
            current->forceDays = low8;
            break;
          case '(':
            current->windowOpen = low8;
            break;
          case ')':
            current->windowClose = low8;
            break;
          case '|':
            current->minKb = static_cast<uint16_t>(v);
            break;
          case '\\':
            current->instance = static_cast<uint16_t>(v);
            break;
          case '#':
            current->everyDays = low8;
            break;
          case '!':
            current->timesPerDay = low8;
            break;
        }
        break;
      }
      case '"': {
        size_t close = line.find('"', i + 1);
        // Without a closing quote the password runs to the end of the line.
        std::string_view text = close == std::string_view::npos ? line.substr(i + 1)
                                                                : line.substr(i + 1, close - i - 1);
        i = close == std::string_view::npos ? line.size() : close + 1;
        if (current != nullptr) copyField(current->password, sizeof current->password, text, 17);
        break;
      }
      default:
        // Options are only ever added: reading a line clears no bit set earlier.
        if (uint16_t bit = optionOf(c)) {
          if (current != nullptr) current->options |= bit;
          ++i;
        } else {
          i = skipSpace(line, i + 1);
        }
        break;
    }
  }
  return current;
}

// Options come out in the order of this table, whatever order they were read in: "^$*;=-" is
// written as "^*;$=-".
void formatCalloutLine(const CalloutRecord& entry, std::string& out) {
  static constexpr struct {
    char c;
    uint16_t bit;
  } kOrder[] = {
      {'&', CalloutOption::S}, {'^', CalloutOption::B}, {'*', CalloutOption::Star},
      {';', CalloutOption::C}, {'+', CalloutOption::N}, {'$', CalloutOption::L},
      {'=', CalloutOption::P}, {'-', CalloutOption::A}, {'~', CalloutOption::R},
  };
  std::string options;
  for (const auto& o : kOrder) {
    if ((entry.options & o.bit) != 0) options.push_back(o.c);
  }
  // Padding to five characters keeps the values aligned for entries with few options.
  if (options.size() < 5) options.append(5 - options.size(), ' ');
  out.push_back('@');
  textout::left(out, entry.number, 6);
  std::string_view password = asRead(ListText::Password, entry.passwordText());
  if (!password.empty()) {
    out.push_back('"');
    out.append(password);
    out.append("\" ");
  }
  out.append(options);
  field(out, '%', entry.macro);
  field(out, '/', entry.forceDays);
  field(out, '!', entry.timesPerDay);
  field(out, '#', entry.everyDays);
  field(out, '(', entry.windowOpen);
  // A closing hour above 23 is left out of the line, but the record keeps it.
  field(out, ')', entry.windowClose > 23 ? 0 : entry.windowClose);
  field(out, '|', entry.minKb);
  field(out, '\\', entry.instance);
  out.push_back('\n');
}

bool writeCallouts(EditorState& state, unsigned net, platform::File& stream) {
  if (!stream.isOpen()) return false;
  ListStream out(stream);
  uint16_t own = state.networks[net].nodeNumber();
  for (CalloutRecord* entry : state.states[net].callouts) {
    if ((entry->edited & CalloutEdited::Deleted) != 0) continue;
    // This changes the record itself, not just the output, and happens even when the entry is then
    // skipped for lack of a connection.
    if (entry->windowOpen >= 128) entry->windowOpen = 0;
    // A connection in either direction is enough to keep the entry; a cost of 0 counts as
    // connected.
    if (connectionCost(state, net, own, entry->number) < 0 &&
        connectionCost(state, net, entry->number, own) < 0) {
      continue;
    }
    formatCalloutLine(*entry, out.text());
    out.check();
  }
  return out.close();
}

}  // namespace karv::editor
