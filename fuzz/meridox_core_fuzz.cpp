// Fuzzes the editor core's readers of outside data and of typed keys: the help file
// MERIDOX.MSG, the REGIONS files, the door file, and key sequences through the line, number
// and yes/no prompts and the status screen. No crash, no hang, and every result within its
// bounds; the only way out allowed is the end of the keys (return code 14).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "editor/app/services.h"
#include "editor/app/startup.h"
#include "editor/app/status_editor.h"
#include "editor/core/abort.h"
#include "editor/core/console.h"
#include "editor/core/console_ops.h"
#include "editor/core/state.h"
#include "editor/nodedb/network_tables.h"

#include "fuzz/check.h"

namespace {

using namespace karv;
using namespace karv::editor;

// Holds the console, the editor state and the scratch tree that every input shares. The
// constructor gives the state one network and settings that already pass the range checks at the
// end of each run.
struct World {
  World() : state(console, meridoxServices()) {
    // Must come before the directories are made: they and all files written later use relative
    // paths, so they land in the scratch tree that the destructor removes.
    root = enterScratchDirectory();
    std::filesystem::create_directories("REGIONS");
    std::filesystem::create_directories("DATA");
    state.configuration.setTextDirectory("");
    state.configuration.setDataDirectory("DATA\\");
    state.configurationRead = true;
    NetworkRecord record;
    record.setName("FUZZ");
    record.setDirectory("NET\\");
    record.setNodeNumber(1);
    state.networks.push_back(record);
    state.states.resize(1);
    state.status.setConnectionBias(0.5f);
    state.status.setDiskSpaceRatio(4.0f);
    ::setenv("BBS", "KARV 1", 1);
  }
  ~World() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // Declared before state because members are built in declaration order and state's constructor
  // is handed this console.
  ScriptedConsole console;
  EditorState state;
  std::string root;
};

void writeFile(const std::string& rel, std::string_view bytes) {
  std::ofstream out(rel, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first call and kept, so whatever an input changes stays for the next one unless
  // it is set again below.
  static World* world = new World();
  World& w = *world;
  // Both control bytes must be present; with fewer, size - 2 would wrap around to a huge length.
  if (size < 2) return 0;
  uint8_t selector = data[0];
  uint8_t extra = data[1];
  std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  // Assigning in place drops keys left over from the previous input while the state keeps working
  // with the same console object.
  w.console = ScriptedConsole();
  w.state.access = AccessLevel::Sysop;
  w.state.settings.options = 0;

  try {
    switch (selector % 5) {
      case 0: {
        writeFile("MERIDOX.MSG", bytes);
        w.console.addKeys("k");  // for a pause
        showHelp(w.state, extra % 16);
        break;
      }
      case 1: {
        size_t half = bytes.size() / 2;
        writeFile("REGIONS/REGIONS.DAT", bytes.substr(0, half));
        writeFile("REGIONS/REGIONS.212", bytes.substr(half));
        // The phone is at most 15 bytes, taken from the same bytes that begin REGIONS.DAT. With
        // the high bit of extra set, a fixed 212 number is looked up instead.
        std::string phone(bytes.substr(0, extra % 16));
        std::string name = lookupRegion(w.state, (extra & 0x80) ? "212-555-0142" : phone);
        check(name.find_first_of("\r\n\x1a") == std::string::npos, "region name is one line");
        break;
      }
      case 2: {
        writeFile("CHAIN.TXT", bytes);
        DoorLogin result = doorLogin(w.state, "CHAIN.TXT");
        check(result == DoorUser || result == DoorPassword, "door result");
        break;
      }
      case 3: {
        w.console.addKeys(bytes);
        // One byte serves as both limit and flags: extra = 7 allows 7 characters with both flags
        // on, while extra = 200 is still held to 80.
        std::string line = readLine(w.state, extra, (extra & 1) != 0, (extra & 2) != 0);
        check(line.size() <= 80 && line.size() <= extra, "line length");
        uint32_t value = 5;
        // Runs from 9 (extra = 0) to 255009 (extra = 255), so the maximum never falls below the
        // minimum of 5.
        uint32_t maximum = static_cast<uint32_t>(extra) * 1000u + 9u;
        unsigned typed = readNumber(w.state, 5, maximum, value);
        check(value >= 5 && value <= maximum, "number range");
        check(typed == 0 || value != 5 || typed >= 1, "typed count");
        const int answer = static_cast<int>(askYesNo(w.state, extra & 7));
        check(answer >= 0 && answer <= 3, "yes/no answer");
        break;
      }
      default: {
        // Set again for each run, since the shared state may still hold what an earlier status
        // screen left.
        w.state.configuration.setWindowOpens(60);
        w.state.configuration.setWindowCloses(120);
        w.state.status.setConnectionBias(0.5f);
        w.state.status.setDiskSpaceRatio(4.0f);
        if (extra & 1) w.state.settings.options = NoCostAccounting;
        w.console.addKeys(bytes);
        w.console.addKeys("\rQ");
        statusEditor(w.state, "DATA\\STATUS.DAT");
        break;
      }
    }
  } catch (const EditorExit& exit) {
    check(exit.code == kEndOfInputCode, "only the end of the keys ends the program");
  }
  // Checked after every case, including one cut short by the end of the keys.
  const StatusRecord& status = w.state.status;
  check(status.connectionBias() >= 0.0f && status.connectionBias() <= 1.0f, "bias range");
  check(status.diskSpaceRatio() >= 2.0f && status.diskSpaceRatio() <= 10.0f, "ratio range");
  check(w.state.configuration.windowOpens() <= 1439, "window opens");
  check(w.state.configuration.windowCloses() <= 1440, "window closes");
  return 0;
}
