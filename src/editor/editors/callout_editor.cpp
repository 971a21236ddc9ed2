/*
 * Lets a sysop step through one network's callout entries and change their options, numbers and
 * password with single-key commands. calloutEditor redraws the whole table, reads a key and hands
 * it to runCommand until that returns false. The current entry is the pointer ns.editCallout,
 * which the list marks and the commands move or edit; it may be null, and then the editing keys do
 * nothing. Editing commands change the entry in the table directly and mark it through markEntry.
 * A deleted password stays in its own field in a rearranged form, so the same key can bring it
 * back.
 */
#include "editor/editors/callout_editor.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "common/packet.h"
#include "editor/core/console.h"
#include "editor/core/console_ops.h"
#include "editor/core/state.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"

namespace karv::editor {
namespace {

constexpr unsigned kHelpSection = 7;

// The flag column: the option letters in screen order.
struct FlagColumn {
  uint16_t bit;
  char letter;
};
// Each letter is also the key that flips its option in runCommand. listCallouts walks exactly nine
// rows, so a row added here needs a larger loop bound and flags buffer there.
constexpr FlagColumn kFlagColumns[] = {
    {CalloutOption::S, 'S'}, {CalloutOption::B, 'B'}, {CalloutOption::C, 'C'},
    {CalloutOption::Star, '*'}, {CalloutOption::N, 'N'}, {CalloutOption::R, 'R'},
    {CalloutOption::A, 'A'}, {CalloutOption::P, 'P'}, {CalloutOption::L, 'L'},
};

// An edit sets two marks: the Changed bit on the entry, added with OR so that other edited bits
// survive, and the network's own modified mark.
void markEntry(NetworkState& ns, CalloutRecord& entry) {
  entry.edited |= CalloutEdited::Changed;
  ns.markModified();
}

// The position of entry in the table order, or the table size when it is not there.
size_t positionOf(const CalloutTable& table, const CalloutRecord* entry) {
  const auto& entries = table.entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == entry) return i;
  }
  return entries.size();
}

// Wraps from the last entry to the first. positionOf gives the table size for a null or unlisted
// current, which fails the same bound test: with three entries, positions 2 and 3 both lead to
// entry 0.
CalloutRecord* nextEntry(const CalloutTable& table, const CalloutRecord* current) {
  const auto& entries = table.entries();
  if (entries.empty()) return nullptr;
  size_t at = positionOf(table, current);
  return at + 1 < entries.size() ? entries[at + 1] : entries.front();
}

// Position 0 wraps to the last entry, and so does a null or unlisted current: with three entries,
// positions 0 and 3 both lead to entry 2.
CalloutRecord* previousEntry(const CalloutTable& table, const CalloutRecord* current) {
  const auto& entries = table.entries();
  if (entries.empty()) return nullptr;
  size_t at = positionOf(table, current);
  return at != 0 && at < entries.size() ? entries[at - 1] : entries.back();
}

// Asks prompt and reads a number in minimum..maximum; false (nothing stored) for empty
// input, text that is not a number and values out of range.
bool askNumber(EditorState& state, const char* prompt, uint32_t minimum, uint32_t maximum,
               uint32_t& value) {
  state.out().write(prompt);
  return readNumber(state, minimum, maximum, value) != 0;
}

void goToEntry(EditorState& state, unsigned net) {
  NetworkState& ns = state.network(net);
  std::string name(state.record(net).name());
  state.out().print("%s Node # ? ", name.c_str());
  uint32_t number = 0;
  if (readNumber(state, 1, 65535, number) == 0) return;
  // The accepted range lets the number fit in 16 bits. A number without an entry leaves the
  // selection as it was, with no message.
  if (CalloutRecord* entry = findRecord(ns.callouts, static_cast<uint16_t>(number))) {
    ns.editCallout = entry;
  }
}

// Works as a toggle: a visible password is hidden after a Yes, a hidden one is restored without
// asking, and an entry with neither is left unmarked.
void passwordCommand(EditorState& state, NetworkState& ns, CalloutRecord& entry) {
  if (entry.password[0] != '\0') {
    state.out().write("Delete network password? ");
    if (askYesNo(state, 0) != YesNoAnswer::Yes) return;
    hidePassword(entry);
    markEntry(ns, entry);
  } else if (hasHiddenPassword(entry)) {
    restorePassword(entry);
    markEntry(ns, entry);
  }
}

// One command on the current entry; false for "Q".
bool runCommand(EditorState& state, unsigned net, char key) {
  NetworkState& ns = state.network(net);
  switch (key) {
    case 'Q':
      return false;
    case '?':
      showHelp(state, kHelpSection);
      return true;
    case 'O':
      sortCallouts(state, net, false);
      return true;
    case '+':
      ns.editCallout = nextEntry(ns.callouts, ns.editCallout);
      return true;
    case '-':
      ns.editCallout = previousEntry(ns.callouts, ns.editCallout);
      return true;
    case 'E':
    case '@':
    case '#':
      goToEntry(state, net);
      return true;
    default:
      break;
  }
  // The commands above must work without a current entry, since they are how one gets selected;
  // everything below dereferences it.
  if (ns.editCallout == nullptr) return true;
  CalloutRecord& entry = *ns.editCallout;
  uint32_t value = 0;
  auto flip = [&](uint16_t bit) {
    entry.options ^= bit;
    markEntry(ns, entry);
  };
  switch (key) {
    case 'S':
      flip(CalloutOption::S);
      break;
    case 'A':
      flip(CalloutOption::A);
      break;
    case 'P':
      flip(CalloutOption::P);
      break;
    case 'C':
      flip(CalloutOption::C);
      break;
    case 'B':
      flip(CalloutOption::B);
      break;
    case 'L':
      flip(CalloutOption::L);
      break;
    case 'N':
      flip(CalloutOption::N);
      // Of the option flips, only N and R also zero the network's routeRoot.
      ns.routeRoot = 0;
      break;
    case 'R':
      flip(CalloutOption::R);
      ns.routeRoot = 0;
      break;
    case '*':
      flip(CalloutOption::Star);
      // Tested after the flip, so the alias list request goes to the entry's node only when the
      // option turns on, not when it turns off.
      if ((entry.options & CalloutOption::Star) != 0 && state.services.send) {
        state.services.send(state, net, entry.number, std::string(), MainType::Directive,
                            Directive::AliasListRequest, true);
      }
      break;
    case 'D':
      // The two questions are independent: a rejected or empty first answer keeps forceDays and
      // still leads to the second.
      if (askNumber(state, "Force callout how often (days)? ", 0, 10, value)) {
        entry.forceDays = static_cast<uint8_t>(value);
        markEntry(ns, entry);
      }
      if (askNumber(state, "Callout frequency (days)? ", 0, 10, value)) {
        entry.everyDays = static_cast<uint8_t>(value);
        markEntry(ns, entry);
      }
      break;
    case 'F':
      if (askNumber(state, "Callout frequency (times/day)? ", 0, 13, value)) {
        entry.timesPerDay = static_cast<uint8_t>(value);
        markEntry(ns, entry);
      }
      break;
    case 'I':
      if (askNumber(state, "Instance (0=ALL)? ", 0, 999, value)) {
        entry.instance = static_cast<uint16_t>(value);
        markEntry(ns, entry);
      }
      break;
    case 'K':
      // The field holds 16 bits: a larger figure is kept as the largest it can hold.
      if (askNumber(state, "Min. Kb waiting? ", 0, 4294967295u, value)) {
        entry.minKb = static_cast<uint16_t>(value > 65535 ? 65535 : value);
        markEntry(ns, entry);
      }
      break;
    case 'M':
      if (askNumber(state, "Use Macro #? ", 0, 99, value)) {
        entry.macro = static_cast<uint8_t>(value);
        markEntry(ns, entry);
      }
      break;
    case 'W':
      // 24 is accepted for the closing hour only, the same upper limit listCallouts enforces.
      if (askNumber(state, "Callout window closes at? ", 0, 24, value)) {
        entry.windowClose = static_cast<uint8_t>(value);
        markEntry(ns, entry);
      }
      if (askNumber(state, "Callout window opens at? ", 0, 23, value)) {
        entry.windowOpen = static_cast<uint8_t>(value);
        markEntry(ns, entry);
      }
      break;
    case '"':
      passwordCommand(state, ns, entry);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

bool hasHiddenPassword(const CalloutRecord& entry) {
  if (entry.password[0] != '\0') return false;
  // The text behind the empty one runs from the second byte to its terminating zero; the
  // first character sits right after that zero.
  size_t end = 1 + strnlen(entry.password + 1, sizeof entry.password - 1);
  // If no zero follows the first byte, end equals the field size, and the bound test prevents a
  // read past the field.
  return end + 1 < sizeof entry.password && entry.password[end + 1] != '\0';
}

// Moves the first character behind the terminating zero and empties the text: "SECRET" becomes
// zero, "ECRET", zero, 'S', with the 'S' at index 7.
void hidePassword(CalloutRecord& entry) {
  size_t length = strnlen(entry.password, sizeof entry.password);
  // The moved character needs one byte after the terminating zero, so a password that fills the
  // field stays unchanged.
  if (length == 0 || length + 1 >= sizeof entry.password) return;
  entry.password[length + 1] = entry.password[0];
  entry.password[0] = '\0';
}

void restorePassword(CalloutRecord& entry) {
  if (!hasHiddenPassword(entry)) return;
  // For a hidden "SECRET", end is 6: byte 7 returns to the front and is then cleared.
  size_t end = 1 + strnlen(entry.password + 1, sizeof entry.password - 1);
  entry.password[0] = entry.password[end + 1];
  entry.password[end + 1] = '\0';
}

void listCallouts(EditorState& state, unsigned net, const CalloutRecord* current) {
  NetworkState& ns = state.network(net);
  uint16_t own = state.record(net).nodeNumber();
  std::string screen =
      "\f\r Node #  Cost   Flags     M#  Days Freq.  Hours  MinKb  Ins  Password\n"
      " ------  ----  ---------  --  ---- -----  -----  -----  ---  --------\n";
  for (CalloutRecord* entry : ns.callouts) {
    // Out-of-range hours are corrected in the table entry itself while listing, without markEntry.
    if (entry->windowOpen >= 128) entry->windowOpen = 0;
    if (entry->windowClose > 23) entry->windowClose = 24;
    int cents = connectionCost(state, net, own, entry->number);
    char flags[10];
    for (size_t i = 0; i < 9; ++i) {
      flags[i] = (entry->options & kFlagColumns[i].bit) != 0 ? kFlagColumns[i].letter : '-';
    }
    flags[9] = '\0';
    char line[160];
    // Cost is held in cents, so 125 prints as 1.25. A hidden password shows as blank, just like
    // none at all.
    std::snprintf(line, sizeof line, "%c@%-6u%2d.%02d  %s%4u%3u/%2u%5u   %02u-%02u%7u%5u  %s\n",
                  entry == current ? '>' : ' ', unsigned{entry->number}, cents / 100,
                  cents % 100, flags, unsigned{entry->macro}, unsigned{entry->forceDays},
                  unsigned{entry->everyDays}, unsigned{entry->timesPerDay},
                  unsigned{entry->windowOpen}, unsigned{entry->windowClose},
                  unsigned{entry->minKb}, unsigned{entry->instance},
                  entry->password[0] != '\0' ? "********" : "");
    screen += line;
  }
  state.out().write(screen);
}

void calloutEditor(EditorState& state, unsigned net) {
  if (state.access != AccessLevel::Sysop || net >= state.states.size()) return;
  for (;;) {
    // editCallout is read afresh each round because the previous command may have moved it.
    listCallouts(state, net, state.network(net).editCallout);
    state.out().write("\nCallout Editor :");
    if (!runCommand(state, net, readKey(state))) return;
  }
}

}  // namespace karv::editor
