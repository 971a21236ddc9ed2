// Fuzzes the list editors: the alias-file reader and the subscriber-list reader over arbitrary
// bytes (long lines, NULs, Ctrl-Z), and random keys in the callout, alias and subscriber
// editors. No crash, no hang, the tables stay consistent, values stay in their ranges, and
// under user access nothing changes and no file is written.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "editor/app/services.h"
#include "editor/core/abort.h"
#include "editor/core/console.h"
#include "editor/core/console_ops.h"
#include "editor/core/state.h"
#include "editor/editors/alias_editor.h"
#include "editor/editors/alias_table.h"
#include "editor/editors/callout_editor.h"
#include "editor/editors/subscriber_editor.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "platform/keyboard.h"

#include "fuzz/check.h"

namespace {

using namespace karv;
using namespace karv::editor;

// Plays the fuzz keys, then a way out of any prompt and editor ("\r", "n", "\r", "q" over and
// over), and ends the input only if even that does not lead out.
class FuzzConsole : public Console {
 public:
  void reset(std::string_view keys) {
    keys_.assign(keys);
    next_ = 0;
    output_.clear();
  }
  int getKey() override {
    if (next_ < keys_.size()) return static_cast<unsigned char>(keys_[next_++]);
    size_t extra = next_++ - keys_.size();
    if (extra > 4000) return platform::kEndOfInput;
    static const char kWayOut[] = "\rn\rq";
    return kWayOut[extra % 4];
  }
  void write(std::string_view text) override {
    if (output_.size() < (1u << 20)) output_.append(text);
  }
  const std::string& output() const { return output_; }

 private:
  std::string keys_;
  size_t next_ = 0;
  std::string output_;
};

int sends = 0;
int countSend(EditorState&, unsigned, uint16_t, std::string, uint16_t, uint16_t, bool) {
  ++sends;
  return 0;
}

// MERIDOX's services with the packets counted, not sent.
EditorServices listEditorServices() {
  EditorServices services = meridoxServices();
  services.send = countSend;
  return services;
}

struct World {
  World() : state(console, listEditorServices()) {
    // Saving flushes every file to the disk: a memory file system keeps that cheap.
    std::error_code ec;
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    root = enterScratchDirectory(base);
    state.configuration.setDataDirectory("DATA\\");
    state.configuration.setTempDirectory("TEMP\\");
    state.configuration.setTextDirectory("");
    state.configurationRead = true;
    for (const char* name : {"ALPHA", "BETA"}) {
      NetworkRecord record;
      record.setName(name);
      record.setDirectory(std::string(name) + "\\");
      record.setNodeNumber(1);
      state.networks.push_back(record);
    }
    state.states.resize(state.networks.size());
  }
  ~World() {
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(root, ec);
  }
  // A fresh tree and a fresh network 0: own node 1, nodes 2-6, connections to 2 and 3 (their
  // callout entries), an entry for 4 with a password and one for 5 with a hidden password.
  void reset() {
    clearAliases(state);
    for (unsigned n = 0; n < state.states.size(); ++n) releaseNetwork(state, n, false);
    for (const char* dir : {"DATA", "TEMP", "ALPHA", "BETA"}) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
      std::filesystem::create_directories(dir);
    }
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      if (entry.is_regular_file()) std::filesystem::remove(entry.path());
    }
    NodeRecord* own = addNode(state, 0, 1);
    for (uint16_t n = 2; n <= 6; ++n) {
      NodeRecord* node = addNode(state, 0, n);
      std::snprintf(node->name, sizeof node->name, "System %u", unsigned{n});
    }
    setConnection(state, 0, *own, 2, 1.0f, 0);
    setConnection(state, 0, *own, 3, 2.5f, 0);
    std::strcpy(addCallout(state, 0, 4)->password, "SECRET");
    CalloutRecord* five = addCallout(state, 0, 5);
    std::strcpy(five->password, "HIDDEN");
    hidePassword(*five);
    NetworkState& ns = state.network(0);
    ns.status |= NetStatus::Loaded;
    ns.editCallout = nullptr;
    state.currentNetwork = 0;
    state.settings.options = 0;
    sends = 0;
  }
  // Every file of the tree with its content.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      all[entry.path().string()] =
          std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return all;
  }

  FuzzConsole console;
  EditorState state;
  std::string root;
};

void writeFile(const std::string& rel, std::string_view bytes) {
  std::ofstream out(rel, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Keys without path separators and drive marks, so that a typed file name stays inside the
// scratch tree whatever the editor does with it.
std::string safeKeys(std::string_view bytes) {
  std::string keys;
  for (char c : bytes) {
    if (c != '\\' && c != '/' && c != ':') keys.push_back(c);
  }
  return keys;
}

std::string upperName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

void checkAliasTable(EditorState& state) {
  if (!state.aliases) return;
  AliasTable& table = *state.aliases;
  for (size_t i = 0; i < table.records.size(); ++i) {
    const AliasRecord& r = table.records[i];
    check(table.find(r.node, r.networkName()) == i, "the index finds every entry at its place");
    check(table.find(r.node, upperName(r.networkName())) == i, "the index ignores case");
  }
  check(table.find(0, "X") == AliasTable::kNone, "node 0 is never found");
  for (const AliasRecord& r : table.records) {
    check(r.node != 0, "alias node 0");
    check(!r.networkName().empty() && r.networkName().size() <= 15, "alias name length");
    check(r.network[15] == '\0', "alias name terminated");
    check(r.system >= 1 && r.system <= table.systems, "alias system range");
  }
}

// Sorting renumbers 1..k in order of the lowest address and writes one line per system;
// reading those lines back gives the same table when no line had to be split.
void checkAliasSort(World& w) {
  std::string text;
  sortAliases(w.state, &text);
  checkAliasTable(w.state);
  const AliasTable& table = *w.state.aliases;
  uint32_t highest = 0;
  for (size_t i = 0; i < table.records.size(); ++i) {
    const AliasRecord& r = table.at(i);
    if (i > 0) {
      // Ascending by name (ASCII letters without regard to case, bytes unsigned), then node.
      const AliasRecord& before = table.at(i - 1);
      std::string a = upperName(before.networkName());
      std::string b = upperName(r.networkName());
      int names = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
      if (names == 0) names = a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
      check(names < 0 || (names == 0 && before.node < r.node), "sorted by name and node");
    }
    check(r.system <= highest + 1, "systems numbered in order of their lowest address");
    highest = std::max(highest, r.system);
  }
  check(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) == highest,
        "one line per system");
  bool splits = false;
  size_t start = 0;
  for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    if (nl - start >= kListLineBuffer - 1) splits = true;
    start = nl + 1;
  }
  if (splits || text.find('\x1a') != std::string::npos || text.find('\r') != std::string::npos)
    return;
  size_t entries = table.records.size();
  clearAliases(w.state);
  writeFile("DATA/AGAIN.NET", text);
  readListFile(w.state, 0, ListKind::Alias, "DATA\\AGAIN.NET", ListFileId::loose(), false,
               BaseMode);
  check(w.state.aliases->records.size() == entries, "alias round trip keeps every address");
  std::string again;
  sortAliases(w.state, &again);
  check(again == text, "alias round trip writes the same file");
}

void checkSelection(EditorState& state) {
  const NetworkState& ns = state.network(0);
  if (ns.selection.empty()) return;
  check(ns.selectionCount <= ns.selection.size(), "selection count within capacity");
  check(ns.selection.size() <= ns.nodeCount, "selection capacity is the node count");
  for (size_t i = 0; i < ns.selectionCount; ++i) {
    check(ns.selection[i] != 0, "no zero in the selection");
    check(i == 0 || ns.selection[i - 1] < ns.selection[i], "selection ascending, no duplicates");
  }
  check(strnlen(ns.selectionFile, sizeof ns.selectionFile) <= 80, "list file name length");
}

void checkCallouts(World& w, std::string_view keys) {
  NetworkState& ns = w.state.network(0);
  check(ns.callouts.size() == 4, "callout entries neither made nor removed");
  bool currentFound = ns.editCallout == nullptr;
  for (CalloutRecord* e : ns.callouts) {
    if (e == ns.editCallout) currentFound = true;
    check(e->forceDays <= 10 && e->everyDays <= 10, "days range");
    check(e->timesPerDay <= 13, "times per day range");
    check(e->instance <= 999 && e->macro <= 99, "instance and macro range");
    check(e->windowOpen <= 23 || e->windowOpen == 255, "window opens");
    check(e->windowClose <= 24 || e->windowClose == 255, "window closes");
    check((e->options & ~0x01FF) == 0, "option bits");
    // Passwords are hidden and restored, never changed.
    CalloutRecord copy = *e;
    if (hasHiddenPassword(copy)) restorePassword(copy);
    if (e->number == 4) check(copy.passwordText() == "SECRET", "password kept");
    if (e->number == 5) check(copy.passwordText() == "HIDDEN", "hidden password kept");
    if (e->number == 2 || e->number == 3) check(copy.passwordText().empty(), "no password");
  }
  check(currentFound, "the current entry is in the table");
  // A password text the keys themselves typed (into a prompt, echoed) is not a password shown.
  std::string typed = upperName(keys);
  for (const char* secret : {"SECRET", "HIDDEN"}) {
    check(w.console.output().find(secret) == std::string::npos ||
              typed.find(secret) != std::string::npos,
          "a password is never shown");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World();
  World& w = *world;
  if (size < 2) return 0;
  uint8_t selector = data[0];
  uint8_t extra = data[1];
  std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  w.reset();
  w.state.access = (extra & 0x80) != 0 ? AccessLevel::User : AccessLevel::Sysop;
  const bool user = w.state.access == AccessLevel::User;
  if (extra & 1) w.state.settings.options = SubscriberNames;

  const unsigned kinds = 5;
  unsigned kind = selector % kinds;
  // Files the keys may read: an alias file and a list file.
  if (kind != 0 && kind != 3) {
    writeFile("DATA/ALIASES.NET", bytes.substr(0, bytes.size() / 3));
    writeFile("LIST.TXT", bytes.substr(0, bytes.size() / 5));
    writeFile("ALPHA/N3.NET", bytes.substr(0, bytes.size() / 4));
  }
  const bool watched = user && kind != 0 && kind != 3;  // an editor under user access
  std::map<std::string, std::string> before;
  if (watched) before = w.files();
  try {
    switch (kind) {
      case 0: {
        writeFile("DATA/ALIASES.NET", bytes);
        readListFile(w.state, 0, ListKind::Alias, "DATA\\ALIASES.NET", ListFileId::loose(), false,
                     BaseMode);
        checkAliasTable(w.state);
        size_t entries = w.state.aliases ? w.state.aliases->records.size() : 0;
        uint32_t systems = w.state.aliases ? w.state.aliases->systems : 0;
        // Reading the same file again adds nothing.
        readListFile(w.state, 0, ListKind::Alias, "DATA\\ALIASES.NET", ListFileId::loose(), false,
                     BaseMode);
        if (w.state.aliases) {
          check(w.state.aliases->records.size() == entries, "second read adds nothing");
          check(w.state.aliases->systems == systems, "second read keeps the systems");
          checkAliasSort(w);
        }
        break;
      }
      case 1:
        w.console.reset(safeKeys(bytes));
        calloutEditor(w.state, 0);
        checkCallouts(w, bytes);
        break;
      case 2:
        w.console.reset(safeKeys(bytes));
        aliasEditor(w.state, 0);
        checkAliasTable(w.state);
        break;
      case 3: {
        writeFile("ALPHA/N1.NET", bytes);
        std::string text = "1";
        bool found = loadSubscriberList(w.state, 0, text);
        check(found && text == "ALPHA\\N1.NET", "the list is found by its sub number");
        checkSelection(w.state);
        // Written and read back, a list holds exactly the selected numbers that name nodes.
        std::vector<uint16_t> live;
        const NetworkState& ns = w.state.network(0);
        for (size_t i = 0; i < ns.selectionCount; ++i) {
          if (ns.nodes.find(ns.selection[i]) != nullptr) live.push_back(ns.selection[i]);
        }
        bool written = writeSubscriberList(w.state, 0, "ALPHA\\N2.NET");
        check(written == !ns.selection.empty(), "a selection is written");
        selectionClear(w.state, 0);
        text = "2";
        check(loadSubscriberList(w.state, 0, text) == written, "the written list is read");
        std::vector<uint16_t> again(ns.selection.begin(), ns.selection.begin() + ns.selectionCount);
        check(again == live, "a written list reads back as its live nodes");
        break;
      }
      default:
        w.console.reset(safeKeys(bytes));
        subscriberEditor(w.state, 0);
        checkSelection(w.state);
        break;
    }
  } catch (const EditorExit& exit) {
    check(exit.code == kEndOfInputCode, "only the end of the keys ends the program");
  }
  if (watched) {
    check(w.console.output().empty(), "user access: the editor shows nothing");
    check(w.files() == before, "user access: no file is written");
    check(sends == 0, "user access: nothing is sent");
  }
  return 0;
}
