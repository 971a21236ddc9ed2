// What a sysop types into a text field, or a table operation puts there, survives the list
// files: for every byte 1-255 in a node's name and alias, a callout password, a name in a
// subscriber list and the network name of an alias-file address, the field is saved, loaded
// and saved again (and sent in a change file, and spilled); the node stays, every other field
// stays, and the field holds what was typed, or the byte was refused with the bell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/settings.h"
#include "editor/editors/alias_table.h"
#include "editor/editors/node_editor.h"
#include "editor/exchange/updates.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::World;

constexpr char kCtrlZ = 0x1A;

// The bytes the line editor acts on itself: Backspace erases, CR and LF end the line.
bool editingKey(int c) {
  return c == 8 || c == '\n' || c == '\r';
}
// What the editor refuses in a field whose closing delimiter is delimiter: control bytes and
// the delimiter.
bool refusedByEditor(int c, char delimiter) {
  return c < 0x20 || c == 0x7F || c == static_cast<unsigned char>(delimiter);
}
// Where a field's reader ends it: its delimiter, the end of the line, Ctrl-Z.
bool endsOnReading(int c, char delimiter) {
  return c == static_cast<unsigned char>(delimiter) || c == '\n' || c == kCtrlZ;
}

void setText(char* field, size_t width, const std::string& text) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

// Network NET0, own node 1, and for every byte c from 1 to 255 node 100 + c with every field
// set, a connection to the own node and a callout entry with a password; the tables as a
// save and a load leave them (callout entries sorted).
struct ListTextTest : ::testing::Test {
  ListTextTest() {
    w.state.access = AccessLevel::Sysop;
    std::filesystem::create_directories(w.dir / "TEMP");
    addNode(w.state, 0, 1);
    setText(node(1)->name, sizeof node(1)->name, "Own BBS");
    for (int c = 1; c <= 255; ++c) {
      NodeRecord* n = addNode(w.state, 0, static_cast<uint16_t>(100 + c));
      n->rate = 2400;
      n->flags = static_cast<uint16_t>(NodeFlag::V32 | NodeFlag::V34 | (c % 2 ? 0x0155 : 0));
      n->flags2 = NodeFlag2::ISDN;
      n->registration = 12345 + c;
      n->phone[0] = 206;
      n->phone[1] = 555;
      n->phone[2] = static_cast<uint16_t>(c);
      setText(n->name, sizeof n->name, format("Node %d BBS", c));
      setText(n->alias, sizeof n->alias, format("AL%d", c));
      setConnection(w.state, 0, *n, 1, 0.5f, 1);
      if (c <= 10) setConnection(w.state, 0, *node(1), n->number, 1.25f, 1);
      CalloutRecord* entry = addCallout(w.state, 0, n->number);
      entry->macro = static_cast<uint8_t>(c % 100);
      setText(entry->password, sizeof entry->password, "PW");
    }
    saveLoadSave("the fixture");
  }

  NodeRecord* node(int n) { return w.net().nodes.find(static_cast<uint16_t>(n)); }
  CalloutRecord* callout(int n) { return findRecord(w.net().callouts, static_cast<uint16_t>(n)); }

  enum Text { Name, Alias, Password };
  static std::string_view text(const NodeRecord& n, const CalloutRecord* entry, Text which) {
    switch (which) {
      case Name:
        return n.nameText();
      case Alias:
        return n.aliasText();
      case Password:
        break;
    }
    return entry != nullptr ? entry->passwordText() : "(no entry)";
  }

  // Every field of every node, connection and callout entry as text, without the field
  // `except` of the nodes above 100.
  std::vector<std::string> snapshot(Text except) {
    std::vector<std::string> out;
    for (const NodeRecord& n : w.net().nodes) {
      const CalloutRecord* entry = callout(n.number);
      std::string line =
          format("@%u rate %u flags %04x/%04x reg %d phone %u-%u-%u region %u del %d",
                 unsigned{n.number}, n.rate, unsigned{n.flags}, unsigned{n.flags2},
                 n.registration, unsigned{n.phone[0]}, unsigned{n.phone[1]}, unsigned{n.phone[2]},
                 unsigned{n.region}, n.isDeleted() ? 1 : 0);
      for (Text t : {Name, Alias, Password}) {
        if (t != except || n.number <= 100) line += " [" + std::string(text(n, entry, t)) + "]";
      }
      for (size_t k = 0; k < n.slotCount; ++k) {
        if (n.slotNodes()[k] != 0) {
          line += format(" to %u at %d", unsigned{n.slotNodes()[k]}, int{n.slotCosts()[k]});
        }
      }
      if (entry != nullptr) line += format(" options %04x macro %u", entry->options, entry->macro);
      out.push_back(line);
    }
    return out;
  }

  std::string files() {
    return w.read("NET0/BBSLIST.NET") + "|" + w.read("NET0/CONNECT.NET") + "|" +
           w.read("NET0/CALLOUT.NET");
  }

  // Save, release, load, save: the second save writes the files of the first, byte for byte.
  void saveLoadSave(const std::string& what) {
    w.net().status |= NetStatus::Modified;
    ASSERT_TRUE(saveNetwork(w.state, 0, false)) << what;
    const std::string first = files();
    releaseNetwork(w.state, 0, false);
    loadNetwork(w.state, 0, false);
    ASSERT_TRUE(saveNetwork(w.state, 0, false)) << what;
    EXPECT_EQ(files(), first) << what;
  }

  // Plays keys in the node editor on node number.
  std::string type(int number, const std::string& keys) {
    w.net().editNode = node(number);
    w.console.clearOutput();
    w.console.addKeys(keys + "q");
    nodeEditor(w.state, 0);
    return w.console.output();
  }

  // Networks 1 and 2 receive the change file and the spill file of network 0.
  World w{3, 1};
};

TEST_F(ListTextTest, EveryByteTypedIntoANameOrAliasIsRefusedOrReadsBackAsTyped) {
  for (Text field : {Name, Alias}) {
    const char* kind = field == Name ? "name" : "alias";
    const char delimiter = field == Name ? '"' : '\'';
    const std::vector<std::string> others = snapshot(field);
    std::vector<std::string> expected(256);
    for (int c = 1; c <= 255; ++c) {
      if (editingKey(c)) continue;
      const std::string what = format("byte %d typed into the %s", c, kind);
      const std::string typed = std::string("Ab") + static_cast<char>(c) + "c";
      const bool refused = refusedByEditor(c, delimiter);
      std::string out = type(100 + c, field == Name ? "n" + typed + "\r\r" : "n\r" + typed + "\r");
      const std::string prompt = field == Name ? "Node Name? " : "Node Alias (9 Bytes)? ";
      EXPECT_NE(out.find(prompt + (refused ? "Ab\ac\n" : typed + "\n")), std::string::npos)
          << what;
      expected[c] = refused ? "Abc" : typed;
      EXPECT_EQ(text(*node(100 + c), nullptr, field), expected[c]) << what;
    }
    saveLoadSave(kind);
    for (int c = 1; c <= 255; ++c) {
      if (editingKey(c)) continue;
      ASSERT_NE(node(100 + c), nullptr) << "byte " << c << " in the " << kind;
      EXPECT_EQ(text(*node(100 + c), nullptr, field), expected[c])
          << "byte " << c << " in the " << kind << ", read back";
    }
    EXPECT_EQ(snapshot(field), others) << kind;
  }
}

TEST_F(ListTextTest, EveryByteSetInATableFieldIsWrittenAsTheReaderTakesIt) {
  for (Text field : {Name, Alias, Password}) {
    const char* kind = field == Name ? "name" : field == Alias ? "alias" : "password";
    const char delimiter = field == Alias ? '\'' : '"';
    const std::vector<std::string> others = snapshot(field);
    for (int c = 1; c <= 255; ++c) {
      const std::string set = std::string("Ab") + static_cast<char>(c) + "c";
      switch (field) {
        case Name:
          setText(node(100 + c)->name, sizeof NodeRecord::name, set);
          break;
        case Alias:
          setText(node(100 + c)->alias, sizeof NodeRecord::alias, set);
          break;
        case Password:
          setText(callout(100 + c)->password, sizeof CalloutRecord::password, set);
          break;
      }
    }
    // The change file that "U" sends and the spill file, applied on other networks.
    if (field != Password) {
      for (NodeRecord& n : w.net().nodes) n.state |= NodeState::Changed;
      w.net().status |= NetStatus::IsCoordinator;
      writeChanges(w.state, 0, kNodeChanges, "TEMP\\BBSLIST.NET", false, "");
      readListFile(w.state, 1, ListKind::NodeList, "TEMP\\BBSLIST.NET", ListFileId::loose(), false,
                   UpdateMode);
      ASSERT_TRUE(writeSpillFiles(w.state, 0));
      readListFile(w.state, 2, ListKind::NodeList, spillNodeListPath(w.state, 0),
                   ListFileId::loose(), false, RestoreMode);
      // Loading network 0 again would apply its spill files too.
      w.remove("TEMP/BBSLIST.0");
      w.remove("TEMP/CONNECT.0");
    }
    saveLoadSave(kind);
    for (int c = 1; c <= 255; ++c) {
      const std::string what = format("byte %d in the %s", c, kind);
      const std::string set = std::string("Ab") + static_cast<char>(c) + "c";
      const std::string expected = endsOnReading(c, delimiter) ? "Ab" : set;
      ASSERT_NE(node(100 + c), nullptr) << what;
      EXPECT_EQ(text(*node(100 + c), callout(100 + c), field), expected) << what;
      if (field == Password) continue;
      for (unsigned net : {1u, 2u}) {
        const NodeRecord* copy = w.net(net).nodes.find(static_cast<uint16_t>(100 + c));
        ASSERT_NE(copy, nullptr) << what << (net == 1 ? ", change file" : ", spill file");
        EXPECT_EQ(text(*copy, nullptr, field), expected)
            << what << (net == 1 ? ", change file" : ", spill file");
        EXPECT_EQ(copy->flags, node(100 + c)->flags) << what;
        EXPECT_EQ(copy->phone[2], node(100 + c)->phone[2]) << what;
      }
    }
    EXPECT_EQ(snapshot(field), others) << kind;
  }
}

TEST_F(ListTextTest, ANameInASubscriberListNeverAddsOrLosesASubscriber) {
  w.state.settings.options |= SubscriberNames;
  for (int c = 1; c <= 255; ++c) {
    const std::string what = format("byte %d in a subscriber's name", c);
    // Node 104 is not subscribed; a name that broke its line could name it.
    setText(node(102)->name, sizeof NodeRecord::name, std::string("Ab") + static_cast<char>(c) + "104");
    selectionClear(w.state, 0);
    for (uint16_t n : {102, 103}) ASSERT_EQ(selectionAdd(w.state, 0, n), SelectionInserted);
    ASSERT_TRUE(writeSubscriberList(w.state, 0, "NET0\\N1.NET")) << what;
    selectionClear(w.state, 0);
    std::string path = "NET0\\N1.NET";
    ASSERT_TRUE(loadSubscriberList(w.state, 0, path)) << what;
    const NetworkState& ns = w.net();
    EXPECT_EQ(std::vector<uint16_t>(ns.selection.begin(), ns.selection.begin() + ns.selectionCount),
              (std::vector<uint16_t>{102, 103}))
        << what;
  }
}

TEST_F(ListTextTest, AnAliasFileAddressKeepsItsSystemWhateverItsNetworkName) {
  w.state.configuration.setDataDirectory("");
  for (int c = 1; c <= 255; ++c) {
    const std::string what = format("byte %d in a network name", c);
    clearAliases(w.state);
    const std::string name = std::string("AL") + static_cast<char>(c) + "PHA";
    uint32_t system = addAlias(w.state, 12, name, 0);
    addAlias(w.state, 345, "BETA", system);
    addAlias(w.state, 7, "GAMMA", 0);
    std::string text;
    sortAliases(w.state, &text);
    w.write("ALIASES.NET", text);
    clearAliases(w.state);
    readListFile(w.state, 0, ListKind::Alias, "ALIASES.NET", ListFileId::loose(), false, BaseMode);
    std::vector<std::string> entries;
    const AliasTable& table = aliasTable(w.state);
    for (size_t i = 0; i < table.records.size(); ++i) {
      const AliasRecord& r = table.at(i);
      entries.push_back(format("[%u] @%u.", r.system, unsigned{r.node}) +
                        std::string(r.networkName()));
    }
    std::sort(entries.begin(), entries.end());
    const std::string read = endsOnReading(c, ' ') ? "AL" : name;
    EXPECT_EQ(entries, (std::vector<std::string>{"[1] @12." + read, "[1] @345.BETA",
                                                 "[2] @7.GAMMA"}))
        << what;
  }
}

}  // namespace
}  // namespace karv::editor
