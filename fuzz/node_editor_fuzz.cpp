// Random key sequences into the node editor on a small generated network, at both access
// levels and starting in either mode. The editor must neither crash nor hang (the keys end,
// and the program's exit routine unwinds it); afterwards the tables must be consistent
// (ascending unique node numbers, paired slot arrays, a sorted selection within its
// capacity, a real current node, the condition-editor mode left), and under user access the
// nodes, their connections (in any slot order: "O" sorts them), the callout table and the
// network's Modified bit must be exactly as before, and nothing may have been sent.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "editor/core/abort.h"
#include "editor/editors/node_editor.h"
#include "editor/nodedb/network_tables.h"
#include "editor/nodedb/services.h"
#include "platform/keyboard.h"
#include "tests/support/netgen.h"

namespace {

using namespace karv;
using namespace karv::editor;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "node editor fuzz: %s\n", what);
    std::abort();
  }
}

// Plays the keys and throws the screens away.
class KeyConsole : public Console {
 public:
  explicit KeyConsole(std::string keys) : keys_(std::move(keys)) {}
  int getKey() override {
    return next_ < keys_.size() ? static_cast<unsigned char>(keys_[next_++])
                                : platform::kEndOfInput;
  }
  void write(std::string_view) override {}

 private:
  std::string keys_;
  size_t next_ = 0;
};

// Keys that reach the commands and their prompts often.
constexpr char kKeys[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ@#+-][^%\\|<>!$=/~?\t\x1b\x07\x7f\x08"
    "0123456789\r\r\r\r..--YYYNNN";

struct NodeImage {
  uint16_t number;
  uint32_t rate;
  uint16_t flags, flags2;
  int32_t registration;
  uint16_t phone[3];
  uint8_t region;
  std::string name, alias;
  uint8_t state;
  std::vector<std::pair<uint16_t, int16_t>> slots;  // sorted
  bool operator==(const NodeImage&) const = default;
};

struct CalloutImage {
  uint16_t number, options, minKb, instance;
  uint8_t macro, everyDays, forceDays, windowOpen, windowClose, timesPerDay, edited;
  std::string password;
  bool operator==(const CalloutImage&) const = default;
};

std::vector<NodeImage> nodesOf(const NetworkState& ns) {
  std::vector<NodeImage> image;
  for (const NodeRecord& n : ns.nodes) {
    NodeImage i{n.number, n.rate, n.flags, n.flags2, n.registration, {n.phone[0], n.phone[1],
                n.phone[2]}, n.region, std::string(n.nameText()),
                std::string(n.alias, sizeof n.alias),
                static_cast<uint8_t>(n.state & ~NodeState::ConnectionsSorted), {}};
    for (unsigned k = 0; k < n.slotCount; ++k) {
      if (n.slotNodes()[k] != 0) i.slots.emplace_back(n.slotNodes()[k], n.slotCosts()[k]);
    }
    std::sort(i.slots.begin(), i.slots.end());
    image.push_back(std::move(i));
  }
  return image;
}

std::vector<CalloutImage> calloutsOf(const NetworkState& ns) {
  std::vector<CalloutImage> image;
  for (const CalloutRecord* c : ns.callouts) {
    image.push_back({c->number, c->options, c->minKb, c->instance, c->macro, c->everyDays,
                     c->forceDays, c->windowOpen, c->windowClose, c->timesPerDay, c->edited,
                     std::string(c->password, sizeof c->password)});
  }
  std::sort(image.begin(), image.end(), [](const CalloutImage& a, const CalloutImage& b) {
    return a.number < b.number;
  });
  return image;
}

void checkTables(const NetworkState& ns) {
  uint32_t last = 0;
  size_t count = 0;
  for (const NodeRecord& n : ns.nodes) {
    check(n.number > last, "node table not ascending and unique");
    last = n.number;
    ++count;
    check((n.slotBlock == nullptr) == (n.slotCount == 0), "slot arrays not paired");
    check(n.slotCount % 8 == 0 && n.slotCount <= kMaxSlots, "slot count");
  }
  check(count == ns.nodes.size(), "node count");
  check(ns.nodeCount >= count, "node count below the table");
  if (!ns.selection.empty()) {
    check(ns.selectionCount >= 1 && ns.selectionCount <= ns.selection.size(), "selection count");
    for (size_t i = 0; i < ns.selectionCount; ++i) {
      check(ns.selection[i] != 0, "zero in the selection");
      check(i == 0 || ns.selection[i - 1] < ns.selection[i], "selection not ascending");
    }
    for (size_t i = ns.selectionCount; i < ns.selection.size(); ++i) {
      check(ns.selection[i] == 0, "unused selection entry not 0");
    }
  }
  check(!ns.has(NetStatus::ConditionMode), "condition-editor mode left set");
  check(ns.savedEditNode == nullptr || ns.nodes.find(ns.savedEditNode->number) == ns.savedEditNode,
        "saved node not in the table");
  check(ns.editNode == nullptr || ns.nodes.find(ns.editNode->number) == ns.editNode,
        "current node not in the table");
}

unsigned gSends = 0;
int countSend(EditorState&, unsigned, uint16_t, std::string, uint16_t, uint16_t, bool) {
  ++gSends;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t options = data[0];
  const uint32_t seed = data[1] | static_cast<uint32_t>(data[2]) << 8;
  std::string keys;
  const size_t limit = std::min<size_t>(size, 4096);
  for (size_t i = 3; i < limit; ++i) {
    // Most bytes pick a command key; a few are passed as they are.
    keys.push_back(data[i] >= 0xF0 ? static_cast<char>(data[i] & 0x7F)
                                   : kKeys[data[i] % (sizeof kKeys - 1)]);
  }
  if ((options & 0x02) != 0) keys.insert(keys.begin(), 'F');  // start in the condition editor

  // The editor's packets are counted; the exit routine keeps the tables to look at after it.
  EditorServices services = nodeDatabaseServices();
  services.send = countSend;
  services.releaseNetworks = nullptr;
  netgen::OneNetwork w(1, (options & 0x04) != 0 ? 1 : 0, "", std::move(services));
  netgen::Options o = netgen::optionsFor(seed);
  o.nodes = 1 + seed % 24;
  netgen::generate(w, seed, o);
  if ((options & 0x08) != 0) w.state.settings.options |= NoCostAccounting;
  if ((options & 0x10) != 0) w.net().status |= NetStatus::IsCoordinator;
  if ((options & 0x20) != 0) w.net().editNode = nullptr;
  else w.net().editNode = w.net().nodes.first();
  const bool sysop = (options & 0x01) != 0;
  w.state.access = sysop ? AccessLevel::Sysop : AccessLevel::User;
  gSends = 0;

  KeyConsole console(keys);
  w.state.console = &console;
  const std::vector<NodeImage> nodes = nodesOf(w.net());
  const std::vector<CalloutImage> callouts = calloutsOf(w.net());
  const bool modified = w.net().has(NetStatus::Modified);
  bool ended = false;
  try {
    nodeEditor(w.state, 0);
  } catch (const EditorExit&) {
    ended = true;
  }
  (void)ended;
  w.state.console = &w.console;
  checkTables(w.net());
  if (!sysop) {
    check(nodesOf(w.net()) == nodes, "a node changed under user access");
    check(calloutsOf(w.net()) == callouts, "a callout entry changed under user access");
    check(w.net().has(NetStatus::Modified) == modified, "Modified changed under user access");
    check(gSends == 0, "a packet was sent under user access");
  }
  return 0;
}
