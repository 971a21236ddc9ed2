// Fuzzes the round trip of whole node and connection lists: the input is turned into a network
// whose every field holds what the editors accept (names and aliases of the bytes a sysop may
// type, phones of three, three and four digits, rates in steps of 300, any flags, roles,
// registration, region and deleted mark; connections at any cost, withdrawn ones included),
// written in the whole-network form, read back in base mode into an empty network and
// written again. Every node must come back with every field as the lists hold it, every live
// connection with its cost, nothing more, and the second writing must equal the first.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "editor/core/abort.h"
#include "editor/core/console.h"
#include "editor/core/state.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "editor/nodedb/services.h"
#include "fuzz/check.h"
#include "platform/file.h"

namespace {

using namespace karv;
using namespace karv::editor;

struct World {
  World() : state(console, nodeDatabaseServices()) {
    root = enterScratchDirectory();
    for (const char* name : {"WRITTEN", "READ"}) {
      NetworkRecord record;
      record.setName(name);
      record.setDirectory("");
      record.setNodeNumber(1);
      state.networks.push_back(record);
    }
    state.states.resize(2);
  }
  ~World() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  void reset() {
    for (unsigned net : {0u, 1u}) {
      releaseNetwork(state, net, false);
      state.states[net] = NetworkState();
    }
    console.clearOutput();
  }
  ScriptedConsole console;
  EditorState state;
  std::string root;
};

// The input as a stream of numbers; zeros once it is used up.
struct Bytes {
  const uint8_t* data;
  size_t size;
  bool empty() const { return size == 0; }
  uint32_t take(unsigned count) {
    uint32_t v = 0;
    for (unsigned k = 0; k < count; ++k) {
      v = v << 8 | (size > 0 ? *data : 0);
      if (size > 0) {
        ++data;
        --size;
      }
    }
    return v;
  }
};

// A text of at most max bytes of those a sysop may type into the field; the input bytes that
// the editor would refuse are left out.
void text(Bytes& in, ListText field, size_t max, char* out, size_t width) {
  std::memset(out, 0, width);
  size_t length = in.take(1) % (max + 1);
  size_t n = 0;
  for (size_t k = 0; k < length; ++k) {
    auto c = static_cast<unsigned char>(in.take(1));
    if (typedTextHolds(field, c)) out[n++] = static_cast<char>(c);
  }
}

std::string writeLists(EditorState& state, unsigned net) {
  std::string written;
  platform::File f;
  check(f.open("NODES.TXT", platform::Mode::Write, true), "node list opened");
  check(writeNodeList(state, net, f, 0), "node list written");
  check(f.open("CONNECT.TXT", platform::Mode::Write, true), "connection list opened");
  check(writeConnectionList(state, net, f, 256), "connection list written");
  for (const char* name : {"NODES.TXT", "CONNECT.TXT"}) {
    platform::File r;
    check(r.open(name, platform::Mode::Read, false), "list reopened");
    char buffer[4096];
    for (size_t n; (n = r.read(buffer, sizeof buffer)) > 0;) written.append(buffer, n);
    written += '|';
  }
  return written;
}

// The registration as the node list carries it: only values above 9999, below -100, and 1.
int32_t listed(int32_t registration) {
  return registration > 9999 || registration < -100 || registration == 1 ? registration : 0;
}

// The live connections of the nodes that are not deleted, to nodes that are not deleted.
std::map<std::pair<uint16_t, uint16_t>, int16_t> liveConnections(const NetworkState& ns) {
  std::map<std::pair<uint16_t, uint16_t>, int16_t> out;
  for (const NodeRecord& node : ns.nodes) {
    if (node.isDeleted()) continue;
    for (size_t k = 0; k < node.slotCount; ++k) {
      uint16_t t = node.slotNodes()[k];
      int16_t cost = node.slotCosts()[k];
      const NodeRecord* target = ns.nodes.find(t);
      if (t == 0 || cost < 0 || target == nullptr || target->isDeleted()) continue;
      out[{node.number, t}] = cost;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World();
  World& w = *world;
  EditorState& s = w.state;
  Bytes in{data, size};
  try {
    // Nodes.
    std::set<uint16_t> numbers;
    unsigned count = in.take(1) % 40;
    for (unsigned k = 0; k < count && !in.empty(); ++k) {
      auto number = static_cast<uint16_t>(in.take(2));
      if (number == 0 || !numbers.insert(number).second) continue;
      NodeRecord* node = addNode(s, 0, number);
      check(node != nullptr, "node added");
      node->rate = in.take(2) % 1537 * 300;  // 0 to 460800
      node->flags = static_cast<uint16_t>(in.take(2));
      node->flags2 = static_cast<uint16_t>(in.take(1) & NodeFlag2::ISDN);
      node->registration = static_cast<int32_t>(in.take(4));
      node->phone[0] = static_cast<uint16_t>(in.take(2) % 1000);
      node->phone[1] = static_cast<uint16_t>(in.take(2) % 1000);
      node->phone[2] = static_cast<uint16_t>(in.take(2) % 10000);
      node->region = static_cast<uint8_t>(in.take(1));
      // The node list holds named nodes only (a node without a name is not written).
      text(in, ListText::NodeName, 39, node->name, sizeof node->name);
      if (node->name[0] == '\0') node->name[0] = 'N';
      text(in, ListText::NodeAlias, 9, node->alias, sizeof node->alias);
      if (in.take(1) % 8 == 0) node->state |= NodeState::Deleted;
    }
    // Connections between them.
    std::vector<uint16_t> list(numbers.begin(), numbers.end());
    if (!list.empty()) {
      unsigned links = in.take(1);
      for (unsigned k = 0; k < links && !in.empty(); ++k) {
        NodeRecord* from = s.states[0].nodes.find(list[in.take(1) % list.size()]);
        uint16_t to = list[in.take(1) % list.size()];
        auto cents = static_cast<int16_t>(in.take(2) % 32868 - 100);  // -1.00 to 327.67
        if (cents < 0) cents = -100;
        setConnectionCents(s, 0, *from, to, cents, 0);
      }
    }

    // Written, read back, written again.
    const std::string first = writeLists(s, 0);
    readListFile(s, 1, ListKind::NodeList, "NODES.TXT", ListFileId::whole(), false, BaseMode);
    readListFile(s, 1, ListKind::ConnectionList, "CONNECT.TXT", ListFileId::whole(), false,
                 BaseMode);
    const NetworkState& written = s.states[0];
    const NetworkState& read = s.states[1];
    size_t listedNodes = 0;
    for (const NodeRecord& node : written.nodes) {
      const NodeRecord* back = read.nodes.find(node.number);
      ++listedNodes;
      check(back != nullptr, "every named node comes back");
      check(back->rate == node.rate, "rate");
      check(back->flags == node.flags, "flags");
      check(back->flags2 == node.flags2, "flags2");
      check(back->registration == listed(node.registration), "registration");
      check(std::memcmp(back->phone, node.phone, sizeof node.phone) == 0, "phone");
      check(back->region == node.region, "region");
      check(back->nameText() == node.nameText(), "name");
      check(back->aliasText() == node.aliasText(), "alias");
      check(back->isDeleted() == node.isDeleted(), "deleted mark");
    }
    check(read.nodes.size() == listedNodes, "no node more");
    check(liveConnections(read) == liveConnections(written), "connections");
    check(writeLists(s, 1) == first, "written again as the first time");
  } catch (const EditorExit&) {
    std::abort();  // nothing here may end the program
  }
  w.reset();
  return 0;
}
