#include "editor/app/startup.h"

#include <initializer_list>
#include <new>
#include <optional>
#include <set>
#include <string>

#include "common/filenames.h"
#include "common/format.h"
#include "common/records.h"
#include "common/settings.h"
#include "common/timeservice.h"
#include "common/version.h"
#include "editor/app/command_loop.h"
#include "editor/core/abort.h"
#include "editor/core/console.h"
#include "editor/core/console_ops.h"
#include "editor/core/files.h"
#include "editor/core/state.h"
#include "editor/exchange/directives.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "editor/nodedb/networks.h"
#include "editor/routing/route_commands.h"
#include "platform/dospath.h"
#include "platform/environment.h"
#include "platform/file.h"

namespace karv::editor {
namespace {

constexpr size_t kMaxNetworks = 65535;  // a network index is 16 bits wide
// doorLines stops collecting after this many lines, so it must not be less than kDoorAccessLine.
constexpr size_t kDoorLines = 48;
// Counted from 1, so the line is found at index 11.
constexpr size_t kDoorAccessLine = 12;  // non-zero: the caller may try the system password
constexpr unsigned kPasswordLimit = 20;

// A start-up message naming a file or directory, with a second line when the path's drive is
// not mapped to a host directory, so the sysop knows which variable to set.
std::string withDriveNote(std::string message, std::string_view dosPath) {
  std::string note = platform::unmappedDriveNote(dosPath);
  if (!note.empty()) message += "\n" + note;
  return message;
}

// 5660 as "5,660": sizes in start-up notes are read by people.
std::string withThousands(unsigned long long n) {
  std::string digits = format("%llu", n);
  for (size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
  return digits;
}

// The line that says CONFIG.DAT is too short to hold the directories the other files are
// found by ("CONFIG.DAT is 100 bytes, 5,660 expected"); "" when it is whole or absent.
std::string shortConfigNote() {
  int64_t size = platform::fileSize(configFilePath());
  if (size < 0 || static_cast<uint64_t>(size) >= ConfigRecord::kSize) return "";
  return format("CONFIG.DAT is %s bytes, %s expected",
                withThousands(static_cast<unsigned long long>(size)).c_str(),
                withThousands(ConfigRecord::kSize).c_str());
}

// A fatal start-up message: its first line as the sysop knows it, then the lines that name
// the real file and the reason (each non-empty note on a line of its own), then the drive
// hint for the path.
[[noreturn]] void abortWithNotes(EditorState& state, ReturnCode code, std::string message,
                                 std::string_view dosPath, std::initializer_list<std::string> notes) {
  for (const std::string& note : notes) {
    if (!note.empty()) message += "\n" + note;
  }
  abortEditor(state, code, withDriveNote(std::move(message), dosPath));
}

// "Cannot load <path>" and why: the errno text of the open ("DATA\STATUS.DAT: Permission
// denied"), the mode it needs, and a short CONFIG.DAT when the path was built from it.
[[noreturn]] void cannotLoad(EditorState& state, ReturnCode code, const std::string& path,
                             platform::Mode mode, bool fromConfig) {
  // On an unmapped drive the drive hint is the whole story.
  std::string reason =
      platform::unmappedDriveNote(path).empty() ? platform::openProblem(path, mode) : "";
  std::string note;
  if (!reason.empty()) {
    note = path + ": " + reason;
    if (mode == platform::Mode::ReadWrite &&
        platform::openProblem(path, platform::Mode::Read).empty()) {
      note += " (it can be read, but MERIDOX writes it back)";
    }
  }
  abortWithNotes(state, code, format("Cannot load %s", path.c_str()), path,
                 {note, fromConfig ? shortConfigNote() : std::string()});
}

// Why the own node was not found: the network directory is missing, its node list is, or the
// node list has no line for the node.
std::string ownNodeNote(EditorState& state, unsigned net) {
  const std::string dir = state.record(net).directory();
  if (std::string problem = platform::directoryProblem(dir); !problem.empty()) {
    return (dir.empty() ? std::string(".") : dir) + ": " + problem;
  }
  std::string whole = nodeListPath(dir);
  std::string index = regionIndexPath(dir);
  bool hasWhole = platform::fileSize(whole) >= 0;
  bool hasIndex = platform::fileSize(index) >= 0;
  unsigned node = state.record(net).nodeNumber();
  if (!hasWhole && !hasIndex) {
    return whole + ": " + platform::openProblem(whole, platform::Mode::Read);
  }
  if (!hasIndex) return format("the node list %s has no line for @%u", whole.c_str(), node);
  return format("the node lists of %s (%sBBSLIST.0 and its region files) have no line for @%u",
                dir.c_str(), hasWhole ? "BBSLIST.NET, " : "", node);
}

void readConfiguration(EditorState& state) {
  const std::string path = configFilePath();
  std::optional<std::string> config = readWholeFile(state, path, false);
  if (!config) {
    cannotLoad(state, kNoConfigCode, path, platform::Mode::Read, false);
  }
  state.configuration = ConfigRecord(std::vector<uint8_t>(config->begin(), config->end()));
  state.configurationRead = true;
}

void readStatus(EditorState& state) {
  std::string path = statusFilePath(state.configuration.dataDirectory());
  platform::File file;
  if (!file.open(path, platform::Mode::ReadWrite)) {
    cannotLoad(state, kNoStatusCode, path, platform::Mode::ReadWrite, true);
  }
  // The whole file: bytes beyond the record go back unchanged when it is written.
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  while (size_t n = file.read(chunk, sizeof chunk)) bytes.insert(bytes.end(), chunk, chunk + n);
  state.status = StatusRecord(bytes);
  file.close();
}

// Finishes the saves and routing-file writes that a stopped run committed, and removes the
// temporaries of those it never committed, in every network's directory and the temporary
// directory, before anything is read.
void recoverWrites(EditorState& state) {
  // Networks may share a directory, and the temporary directory may be one of theirs; the set
  // makes sure that each directory name is worked through once.
  std::set<std::string> done;
  for (unsigned net = 0; net < state.networks.size(); ++net) {
    if (done.insert(state.record(net).directory()).second) recoverNetworkFiles(state, net);
  }
  std::string temp = state.configuration.tempDirectory();
  if (done.insert(temp).second) recoverFiles(state, temp);
}

void readNetworks(EditorState& state) {
  std::string dataDirectory = state.configuration.dataDirectory();
  std::string path = networksFilePath(dataDirectory);
  std::optional<std::string> bytes = readWholeFile(state, path, false);
  if (!bytes && platform::fileSize(path) > 0) {
    cannotLoad(state, kBadNetworksFileCode, path, platform::Mode::Read, true);
  }
  try {
    if (bytes) {
      size_t count = bytes->size() / NetworkRecord::kSize;
      if (count > kMaxNetworks) count = kMaxNetworks;
      state.networks.reserve(count);
      for (size_t i = 0; i < count; ++i) {
        state.networks.emplace_back(reinterpret_cast<const uint8_t*>(bytes->data()) +
                                    i * NetworkRecord::kSize);
      }
    }
  } catch (const std::bad_alloc&) {
    abortEditor(state, kNoMemoryForNetworksCode, "Out of Memory while initializing.");
  }
  uint16_t ownNode = state.configuration.ownNodeNumber();
  if (state.networks.empty() && ownNode != 0) {
    try {
      NetworkRecord record;
      record.setType(0);
      record.setName("RADEZuv");
      record.setDirectory(dataDirectory);
      record.setNodeNumber(ownNode);
      state.networks.push_back(record);
    } catch (const std::bad_alloc&) {
      abortEditor(state, kNoMemoryForDefaultNetworkCode, "Out of Memory while initializing.");
    }
  }
  if (state.networks.empty()) {
    abortWithNotes(state, kNotOnAnyNetworkCode, "This system is not on any network.",
                   dataDirectory, {shortConfigNote()});
  }
  // The editor keeps working fields of its own behind the first 62 characters.
  for (NetworkRecord& record : state.networks) record.cutDirectory();
  try {
    state.states.resize(state.networks.size());
  } catch (const std::bad_alloc&) {
    abortEditor(state, kNoMemoryForNetworksCode, "Out of Memory while initializing.");
  }
}

// Step 9: KARV_NET, else the number KARV_NET.DAT starts with, else 0.
void chooseStartingNetwork(EditorState& state) {
  long number = 0;
  if (std::optional<std::string> value = platform::getEnv("KARV_NET")) {
    number = leadingNumber(*value);
  } else if (std::optional<std::string> text = readWholeFile(state, startNetworkFilePath(), true)) {
    number = leadingNumber(*text);
  }
  state.currentNetwork = 0;
  if (number >= 0 && static_cast<size_t>(number) < state.networks.size()) {
    state.currentNetwork = static_cast<uint16_t>(number);
  }
}

NodeRecord* ownNode(EditorState& state) {
  unsigned net = state.currentNetwork;
  return findRecord(state.network(net).nodes, state.record(net).nodeNumber());
}

// The lines of a door file: each ends at a CR, and a LF right after the CR is skipped.
std::vector<std::string_view> doorLines(std::string_view text) {
  // The lines are views into text and hold no characters of their own, so the caller must keep the
  // text alive while it uses them.
  std::vector<std::string_view> lines;
  size_t i = 0;
  while (i < text.size() && lines.size() < kDoorLines) {
    size_t end = text.find('\r', i);
    // Text after the last CR still counts as a line, but a closing CR adds no empty one: "1\r\n2"
    // and "1\r\n2\r\n" both give "1" and "2". Empty lines in between are kept, so line numbers
    // stay true.
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(i));
      break;
    }
    lines.push_back(text.substr(i, end - i));
    i = end + 1;
    if (i < text.size() && text[i] == '\n') ++i;
  }
  return lines;
}

}  // namespace

void processParameters(EditorState& state, const std::vector<std::string>& arguments) {
  for (const std::string& arg : arguments) {
    char first = arg.empty() ? '\0' : arg[0];
    if (first == '.') {
      // An argument that begins with a dot never reaches the message below. Without a digit after
      // the dot, or with a number outside the table, it leaves the network chosen so far in place.
      if (arg.size() > 1 && arg[1] >= '0' && arg[1] <= '9') {
        long n = leadingNumber(std::string_view(arg).substr(1));
        if (n >= 0 && static_cast<size_t>(n) < state.networks.size()) {
          state.currentNetwork = static_cast<uint16_t>(n);
        }
      }
      continue;
    }
    if (first == '-' || first == '/') {
      char letter = arg.size() > 1 ? arg[1] : '\0';
      if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
      // Only F takes text in the same argument, so "-FDOOR.TXT" sets the door file to "DOOR.TXT".
      // The other letters must stand alone: "-Ax" is reported as a bad parameter.
      bool exact = arg.size() == 2;
      if (letter == 'F') {
        state.doorFile = arg.substr(2);
        continue;
      }
      if (letter == 'A' && exact) {
        state.analyse = true;
        continue;
      }
      if (letter == 'N' && exact) {
        state.stopAfterStartup = true;
        continue;
      }
      if (letter == 'U' && exact) {
        // Update mode applies updates even when the directives report none pending, and it implies
        // the stop, so such a run ends before the log-in.
        state.updateMode = true;
        state.stopAfterStartup = true;
        continue;
      }
    }
    state.out().print("Bad Parameter:  \"%s\"\n", arg.c_str());
  }
}

DoorLogin doorLogin(EditorState& state, std::string_view doorFile) {
  std::optional<std::string> bbs = platform::getEnv("BBS");
  // The blank after the name is part of the test: a BBS value of just "KARV" is shorter than the
  // five characters compared and does not count as a door.
  if (!bbs || bbs->compare(0, 5, "KARV ") != 0) return NotADoor;
  std::optional<std::string> text = readWholeFile(state, doorFile, false);
  if (!text) return DoorFileMissing;
  // This replaces the from_user that startEditor left after the directives and updates.
  state.from_user = static_cast<uint16_t>(leadingNumber(*text));
  std::vector<std::string_view> lines = doorLines(*text);
  // A door file too short to have the line grants no more than user access.
  if (lines.size() < kDoorAccessLine) return DoorUser;
  return leadingNumber(lines[kDoorAccessLine - 1]) != 0 ? DoorPassword : DoorUser;
}

void logIn(EditorState& state) {
  switch (doorLogin(state, state.doorFile)) {
    case NotADoor:
      state.access = AccessLevel::Sysop;
      break;
    case DoorUser:
      state.access = AccessLevel::User;
      break;
    case DoorPassword: {
      state.out().write("Enter System Password\t\t\t\n\nSY: ");
      std::string typed = readLine(state, kPasswordLimit, true, true);
      // There is one try only, and upper and lower case count as equal; a mismatch ends the
      // program.
      if (!platform::equalsIgnoreCase(typed, state.configuration.systemPassword())) {
        abortEditor(state, kWrongPasswordCode, "\aIncorrect System Password!\a");
      }
      state.access = AccessLevel::Sysop;
      break;
    }
    case DoorFileMissing:
      abortEditor(state, kNoDoorFileCode,
                  format("File \"%s\" required and is missing.", state.doorFile.c_str()));
  }
}

void startEditor(EditorState& state, const std::vector<std::string>& arguments) {
  time_init();
  state.out().print("\n\f\rKARV Network Editor - Version %-4.2f [%s]\n", kVersion, kBuildDate);
  state.out().write(time_zone_problem());
  state.settings = loadSettings();
  state.out().write(chooseCodePage(state.settings));
  readConfiguration(state);
  readStatus(state);
  readNetworks(state);
  chooseStartingNetwork(state);
  processParameters(state, arguments);

  if (std::optional<std::string> instance = platform::getEnv("KARV_INSTANCE")) {
    state.out().print("KARV Instance: %s\n\r", instance->c_str());
    state.instance = static_cast<uint16_t>(leadingNumber(*instance));
  }

  recoverWrites(state);
  checkInterrupted(state);
  unsigned net = state.currentNetwork;
  state.out().print("Reading Network:  %s (%u of %u)\n\r", state.record(net).name().c_str(),
                    net + 1, static_cast<unsigned>(state.networks.size()));
  loadNetwork(state, net, state.updateMode);
  NodeRecord* own = ownNode(state);
  if (own == nullptr) {
    abortWithNotes(state, kOwnNodeNotListedCode,
                   format("This system is not listed in %s.", state.record(net).name().c_str()),
                   state.record(net).directory(), {ownNodeNote(state, net)});
  }
  state.network(net).editNode = own;

  state.to_user = 0;
  state.from_user = 0;
  checkInterrupted(state);
  bool updatesPending = processDirectives(state);
  checkInterrupted(state);
  if (state.updateMode || updatesPending) applyUpdates(state);
  state.from_user = static_cast<uint16_t>(state.from_user + 1);
  checkInterrupted(state);
  if (state.stopAfterStartup) {
    // No operator to ask: a kept set stays for a start at a terminal.
    offerKeptChanges(state, false);
    abortEditor(state, kNormalEndCode, "");
  }

  state.network(net).editNode = ownNode(state);
  logIn(state);
  // Only the sysop is asked about the sysop's kept changes; a caller at a door is not.
  if (state.access == AccessLevel::Sysop) offerKeptChanges(state, state.out().keysFromTerminal());
  if (state.analyse) routeFromEditNode(state);
  if (state.settings.has(ShowNetworksAtStart)) showNetworkTable(state, state.currentNetwork);
  state.out().write(state.access == AccessLevel::Sysop ? "\nSysop access granted\n"
                                                       : "\nUser access granted\n");
}

void runEditor(EditorState& state, const std::vector<std::string>& arguments) {
  startEditor(state, arguments);
  commandLoop(state);
}

}  // namespace karv::editor
