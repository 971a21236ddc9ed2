/*
 * Draws the system status screen from the configuration and status records and, at sysop access,
 * loops over single keys that change four tuning values. statusEditor redraws before it reads each
 * key, so an accepted entry appears on the next screen. An entry passes through parseLimited or
 * readWindowTime, goes into the record in memory and is then written to disk; if the write fails,
 * the former value is put back. Bias and ratio go to the status file the caller names, window
 * times to the configuration.
 */
#include "editor/app/status_editor.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "common/records.h"
#include "common/settings.h"
#include "common/timeservice.h"
#include "editor/core/console.h"
#include "editor/core/console_ops.h"
#include "editor/core/state.h"
#include "editor/nodedb/network_tables.h"
#include "platform/file.h"

namespace karv::editor {
namespace {

// The registration number shown as "KARV #": the own node's, as the current network's node
// list gives it (0 while the network is not loaded or does not list the own node).
long registrationNumber(const EditorState& state) {
  // Must come before the indexing below: with no networks, currentNetwork has no entry to point
  // at.
  if (state.networks.empty()) return 0;
  const NetworkState& ns = state.states[state.currentNetwork];
  const NodeRecord* own = findRecord(ns.nodes, state.record(state.currentNetwork).nodeNumber());
  return own != nullptr ? static_cast<long>(own->registration) : 0;
}

void printScreen(EditorState& state) {
  Console& out = state.out();
  const ConfigRecord& config = state.configuration;
  const StatusRecord& status = state.status;
  std::string phone = config.systemPhone();
  std::string region = lookupRegion(state, phone);
  out.print("\n\f\rSystem:  %s\n", config.systemName().c_str());
  if (region.empty()) {
    out.print("Phone :  %s\n", phone.c_str());
  } else {
    out.print("Phone :  %s  (%s)\n", phone.c_str(), region.c_str());
  }
  out.print("Sysop :  %s\n", config.sysopName().c_str());
  out.print("KARV #:  %ld\n\n", registrationNumber(state));
  out.print("KARV BBS Version #       :  %5.2f\n", status.bbsVersion() / 100.0);
  out.print("Network Software Version :  %5u\n", unsigned{status.netVersion()});
  out.print("Network Editor Version # :  %5.2f\n", status.editorVersion() / 100.0);
  out.print("\nCurrent # of Networks    :  %u\n", static_cast<unsigned>(state.networks.size()));
  out.print("Current Network Selection:  %s\n",
            state.networks.empty() ? "" : state.record(state.currentNetwork).name().c_str());
  unsigned opens = config.windowOpens();
  unsigned closes = config.windowCloses();
  // Window times are minutes since midnight: 90 gives 90 / 60 = 1 and 90 % 60 = 30, shown as 01:30
  // (0090), and a closing time of 1440 shows as 24:00.
  out.print("Network Window opens at  :  %02u:%02u (%04u)\n", opens / 60, opens % 60, opens);
  out.print("Network Window closes at :  %02u:%02u (%04u)\n", closes / 60, closes % 60, closes);
  out.print("Latest BBS Info Update   :  %s\n", time_text_local(status.nodeListUpdateTime()));
  out.print("Latest Connection Update :  %s\n", time_text_local(status.connectUpdateTime()));
  out.print("Network Connection Bias $:  %5.3f\n", static_cast<double>(status.connectionBias()));
  out.print("Network Disk Space Ratio :  %5.3f\n\n", static_cast<double>(status.diskSpaceRatio()));
}

// Reads a new window time into *minutes; true when one was accepted.
bool readWindowTime(EditorState& state, const char* which, uint32_t maximum, uint16_t current,
                    uint16_t& minutes) {
  state.out().print("Network window %s at? ", which);
  uint32_t value = current;
  // The result tested here is not the number entered: an entry of 0 is accepted as midnight, while
  // an empty entry returns false and leaves minutes unset.
  if (readNumber(state, 0, maximum, value) == 0) return false;
  minutes = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

float parseLimited(std::string_view text, float old, float low, float high) {
  std::string copy(text);
  char* end = nullptr;
  float value = std::strtof(copy.c_str(), &end);
  // An end pointer still at the start means no number was read. The word "nan" does parse, so it
  // needs its own test to count as no number.
  if (end == copy.c_str() || std::isnan(value)) value = old;
  // NaN is tested again because old may itself be NaN; both comparisons would then be false and
  // let it through. An old value outside the range is limited too: "x" with old 50 and 2..10 gives
  // 10.
  if (std::isnan(value) || value < low) return low;
  if (value > high) return high;
  return value;
}

void statusEditor(EditorState& state, std::string_view statusFile) {
  for (;;) {
    printScreen(state);
    // Below sysop access the function ends here, after one screen and before a key is read.
    if (state.access != AccessLevel::Sysop) return;
    state.out().print("Free memory remaining    : %6lu\n\nNode Editor :",
                      static_cast<unsigned long>(freeMemory(state)));
    switch (readKey(state)) {
      case '?':
        showHelp(state, 5);
        break;
      case 'B': {
        // Leaves before the prompt, so characters typed after B are then read as commands.
        if (state.settings.has(NoCostAccounting)) break;
        state.out().write("Network bias value ($/hop)? ");
        std::string line = readLine(state, 8, false, false);
        if (line.empty()) break;
        // Serves twice: as the result for text without a number, and as the value to restore when
        // the write fails.
        const float old = state.status.connectionBias();
        state.status.setConnectionBias(parseLimited(line, old, 0.0f, 1.0f));
        // A value that did not reach the file is not kept: the screen shows what is on disk.
        if (!writeStatus(state, statusFile)) state.status.setConnectionBias(old);
        break;
      }
      case 'F': {
        state.out().write("Network Disk Space Ratio? ");
        std::string line = readLine(state, 8, false, false);
        if (line.empty()) break;
        const float old = state.status.diskSpaceRatio();
        state.status.setDiskSpaceRatio(parseLimited(line, old, 2.0f, 10.0f));
        if (!writeStatus(state, statusFile)) state.status.setDiskSpaceRatio(old);
        break;
      }
      case 'C': {
        uint16_t minutes;
        // Closing may be 1440, the end of the day, while opening stops at 1439, its last minute.
        if (readWindowTime(state, "closes", 1440, state.configuration.windowCloses(), minutes)) {
          const uint16_t old = state.configuration.windowCloses();
          state.configuration.setWindowCloses(minutes);
          if (!writeConfig(state)) state.configuration.setWindowCloses(old);
        }
        break;
      }
      case 'O': {
        uint16_t minutes;
        if (readWindowTime(state, "opens", 1439, state.configuration.windowOpens(), minutes)) {
          const uint16_t old = state.configuration.windowOpens();
          state.configuration.setWindowOpens(minutes);
          if (!writeConfig(state)) state.configuration.setWindowOpens(old);
        }
        break;
      }
      case 'Q':
        return;
      default:
        break;
    }
  }
}

}  // namespace karv::editor
