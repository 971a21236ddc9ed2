// Fuzzes the list-file reader of every kind (node list, connection list, callout file, and the
// hooks of the alias and subscriber lists), the region index through loadNetwork, and the
// writers on whatever the readers built: no crash, no hang, and the tables stay consistent
// (ascending unique node numbers, slot arrays of one size in steps of 8, callout index and
// order in step).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "editor/core/abort.h"
#include "editor/core/console.h"
#include "editor/core/state.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "editor/nodedb/services.h"

namespace {

using namespace karv;
using namespace karv::editor;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "table invariant broken: %s\n", what);
    std::abort();
  }
}

void checkTables(const NetworkState& ns) {
  long previous = 0;
  size_t count = 0;
  for (const NodeRecord& node : ns.nodes) {
    check(node.number > previous, "node order");
    check(ns.nodes.find(node.number) == &node, "node index");
    previous = node.number;
    ++count;
    check(node.slotCount % kSlotStep == 0 && node.slotCount <= kMaxSlots, "slot count");
    check((node.slotBlock == nullptr) == (node.slotCount == 0), "slot block");
    check(node.slotNodes().size() == node.slotCosts().size(), "slot arrays");
    std::set<uint16_t> targets;
    for (size_t k = 0; k < node.slotNodes().size(); ++k) {
      uint16_t t = node.slotNodes()[k];
      int16_t cost = node.slotCosts()[k];
      if (t == 0) continue;
      check(targets.insert(t).second, "duplicate slot");
      check(cost == -100 || cost >= 0, "slot cost");
    }
    check(node.name[sizeof node.name - 1] == '\0', "name field");
    check(node.alias[sizeof node.alias - 1] == '\0', "alias field");
  }
  check(count == ns.nodes.size(), "node count");
  std::set<uint16_t> callouts;
  for (const CalloutRecord* entry : ns.callouts) {
    check(entry->number != 0, "callout 0");
    check(callouts.insert(entry->number).second, "duplicate callout");
    check(ns.callouts.find(entry->number) == entry, "callout index");
    check(entry->password[sizeof entry->password - 1] == '\0', "password field");
  }
}

// The node database's services, with line readers of its own for the alias file (lines
// dropped) and subscriber lists (each line's length kept), so that every kind can be read.
EditorServices listFileServices() {
  EditorServices services = nodeDatabaseServices();
  services.readAliasLine = [](EditorState&, unsigned, std::string_view) {};
  services.readSubscriberLine = [](EditorState& s, unsigned net, std::string_view line) {
    s.states[net].selection.push_back(static_cast<uint16_t>(line.size()));
  };
  return services;
}

struct World {
  World() : state(console, listFileServices()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "karv-fuzz-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) std::abort();
    root = made;
    std::filesystem::current_path(root);
    std::filesystem::create_directories("NET");
    std::filesystem::create_directories("TEMP");
    state.configuration.setTempDirectory("TEMP\\");
    state.configurationRead = true;
    NetworkRecord record;
    record.setName("FUZZ");
    record.setDirectory("NET\\");
    record.setNodeNumber(1);
    state.networks.push_back(record);
    state.states.resize(1);
  }
  ~World() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  void reset() {
    releaseNetwork(state, 0, false);
    NetworkState fresh;
    state.states[0] = std::move(fresh);
    console.clearOutput();
  }
  ScriptedConsole console;
  EditorState state;
  std::string root;
};

void writeFile(const char* rel, const uint8_t* data, size_t size) {
  std::ofstream out(rel, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Writes the network's lists and reads them back: the writers must cope with whatever the
// readers stored, and their output must read back into consistent tables.
void writeAndReadBack(World& w) {
  EditorState& s = w.state;
  platform::File f;
  if (f.open("NET\\OUT.1", platform::Mode::Write, true)) writeNodeList(s, 0, f, 0);
  if (f.open("NET\\OUT.2", platform::Mode::Write, true)) writeConnectionList(s, 0, f, 256);
  if (f.open("NET\\OUT.3", platform::Mode::Write, true)) writeCallouts(s, 0, f);
  if (f.open("NET\\OUT.4", platform::Mode::Write, true)) writeNodeList(s, 0, f, 3);
  if (f.open("NET\\OUT.5", platform::Mode::Write, true)) writeConnectionList(s, 0, f, 0);
  readListFile(s, 0, ListKind::NodeList, "NET\\OUT.1", ListFileId::whole(), false, UpdateMode);
  readListFile(s, 0, ListKind::ConnectionList, "NET\\OUT.2", ListFileId::whole(), false,
               UpdateMode);
  readListFile(s, 0, ListKind::Callout, "NET\\OUT.3", ListFileId::loose(), false, BaseMode);
  checkTables(s.states[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World();
  World& w = *world;
  if (size < 2) return 0;
  uint8_t selector = data[0];
  uint8_t extra = data[1];
  data += 2;
  size -= 2;
  w.state.settings.options = (extra & 0x80) != 0 ? NoNodesFromConnections : 0;
  const ListFileId files[] = {ListFileId::loose(),
                              ListFileId::regionFile(3),
                              ListFileId::whole(),
                              ListFileId::pendingUpdate(3, 1),
                              ListFileId::pendingUpdate(3, 2),
                              ListFileId::pendingUpdate(3, 3),
                              ListFileId::regionFile(255),
                              ListFileId::regionFile(1)};
  const ListFileId which = files[extra & 7];
  auto mode = static_cast<ListMode>((extra >> 3) % 3);

  try {
    switch (selector % 7) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4: {
        writeFile("NET/INPUT.TXT", data, size);
        int kind = selector % 7 + 1;
        readListFile(w.state, 0, static_cast<ListKind>(kind), "NET\\INPUT.TXT", which, false, mode);
        checkTables(w.state.states[0]);
        // The same bytes as the other kinds too, on top of what is there.
        readListFile(w.state, 0, static_cast<ListKind>(kind % 3 + 1), "NET\\INPUT.TXT", which,
                     false, mode);
        checkTables(w.state.states[0]);
        break;
      }
      case 5: {
        // A whole network: the bytes as node list, connection list and callout file.
        for (const char* name : {"NET/BBSLIST.NET", "NET/CONNECT.NET", "NET/CALLOUT.NET"}) {
          writeFile(name, data, size);
        }
        loadNetwork(w.state, 0, false);
        checkTables(w.state.states[0]);
        break;
      }
      default: {
        // The bytes as a region index (its region files do not exist).
        writeFile("NET/BBSLIST.0", data, size);
        loadNetwork(w.state, 0, false);
        checkTables(w.state.states[0]);
        if ((extra & 0x40) != 0) saveNetwork(w.state, 0, true);
        break;
      }
    }
    writeAndReadBack(w);
  } catch (const EditorExit&) {
    std::abort();  // nothing here may end the program
  }
  std::error_code ec;
  for (const char* name : {"NET/BBSLIST.NET", "NET/CONNECT.NET", "NET/CALLOUT.NET", "NET/BBSLIST.0",
                           "NET/CONNECT.0"}) {
    std::filesystem::remove(name, ec);
  }
  w.reset();
  return 0;
}
