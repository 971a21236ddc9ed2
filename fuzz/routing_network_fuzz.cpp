// Route computation on networks built from arbitrary bytes: any node data, raw connection
// slots (free, duplicated, aimed at missing nodes or at the node itself), any costs and
// callout options, any connection bias, any previous CONTACT.NET. The routing engine must
// agree with the reference transcription on every routing field (and, for some inputs, on
// every byte of the routing files), and the node display must end for every node.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "editor/nodedb/list_files.h"
#include "editor/routing/routes.h"
#include "editor/routing/routingfiles.h"
#include "editor/routing/shownode.h"
#include "tests/support/baseline.h"
#include "tests/support/netgen.h"

namespace {

using namespace karv;
using namespace karv::editor;

// A cursor over the fuzz input. Once the bytes run out each read gives 0 and p stays put, so a
// short input still builds a complete network.
struct Bytes {
  const uint8_t* p;
  size_t n;
  uint8_t u8() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
};

// A file that cannot be opened reads as empty text, so a missing routing file equals an empty
// expected one.
std::string readHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "routing engine and reference disagree: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  // 1 to 48 nodes (47 gives 48, 48 gives 1 again). It is never 0, so the "% count" picks below
  // always have a node.
  const unsigned count = 1 + in.u8() % 48;
  const uint8_t options = in.u8();
  // Needs all four bits of 0xCC, so one option byte in 16 pays for the file comparison.
  const bool writeFiles = (options & 0xCC) == 0xCC;

  // One scratch directory for the whole run, removed at exit.
  struct Scratch {
    Scratch() {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "karv-routing-XXXXXX").string();
      // When no directory can be made, path stays empty and the file comparison below is skipped.
      if (char* made = ::mkdtemp(pattern.data())) path = std::string(made) + "/";
    }
    ~Scratch() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::string path;
  };
  static Scratch scratch;
  const std::string& directory = scratch.path;
  netgen::OneNetwork w(1, options & 0x01, directory);
  if ((options & 0x02) != 0) w.state.settings.options |= NoCostAccounting;
  const float biases[] = {0.0f, 0.25f, 1.0f};
  const uint32_t rawBias = in.u32();
  float bias;
  std::memcpy(&bias, &rawBias, sizeof bias);
  // Both bits set would index biases[3], past its end; that case takes the raw bits instead, which
  // may be negative, infinite or NaN.
  w.state.status.setConnectionBias((options & 0x30) == 0x30 ? bias : biases[(options >> 4) & 3]);

  static const uint32_t kRates[] = {0,     1,     300,   1200,  2400,   9600,       14400,
                                    19200, 28800, 38400, 57600, 115200, 4000000000u};
  std::vector<uint16_t> numbers;
  for (unsigned i = 0; i < count; ++i) {
    uint16_t number = in.u16();
    while (number == 0 || w.find(number) != nullptr) number = static_cast<uint16_t>(number * 7 + 1);
    NodeRecord& node = w.node(number, kRates[in.u8() % std::size(kRates)], in.u16());
    node.flags2 = in.u8() & 1;
    const uint8_t bits = in.u8();
    if ((bits & 0x07) == 0) node.state |= NodeState::Deleted;
    if ((bits & 0x38) == 0) node.phone[0] = 0;
    numbers.push_back(number);
  }
  // Any node may be the root, also one just marked deleted.
  const uint16_t root = numbers[in.u8() % count];
  w.state.networks[0].setNodeNumber(root);

  const unsigned connections = in.u8() * 2u;
  // Stops with the input, since further zero reads would only repeat the same connection.
  for (unsigned c = 0; c < connections && in.n > 0; ++c) {
    NodeRecord& from = *w.find(numbers[in.u8() % count]);
    const uint8_t how = in.u8();
    // One in eight takes a raw number, which may belong to no node.
    const uint16_t to = how % 8 == 0 ? in.u16() : numbers[in.u8() % count];
    const float costs[] = {0.0f, 0.10f, 1.00f, -1.0f, 0.25f, 5.00f};
    // From 200 up the cost is raw signed cents, -327.68 to 327.67; below that it comes from the
    // table, e.g. 7 gives 0.10.
    const float dollars = how >= 200 ? static_cast<int16_t>(in.u16()) / 100.0f : costs[how % 6];
    setConnection(w.state, 0, from, to, dollars, 0);
  }
  // These edits write the slot arrays directly, past setConnection().
  const unsigned edits = in.u8() % 6;
  for (unsigned e = 0; e < edits; ++e) {
    NodeRecord& node = *w.find(numbers[in.u8() % count]);
    // Without slots the modulo below would divide by zero.
    if (node.slotCount == 0) continue;
    const unsigned k = in.u8() % node.slotCount;
    const uint8_t how = in.u8();
    uint16_t target = in.u16();
    if (how % 3 == 0) target = node.number;
    // Copies a slot of the same node, which makes a duplicate, or a free slot if the copied one is
    // free.
    if (how % 3 == 1) target = node.slotNodes()[in.u8() % node.slotCount];
    node.slotNodes()[k] = target;
    node.slotCosts()[k] = static_cast<int16_t>(in.u16());
  }
  const unsigned callouts = in.u8() % 8;
  for (unsigned c = 0; c < callouts; ++c) addCallout(w.state, 0, numbers[in.u8() % count]);
  for (CalloutRecord* entry : w.net().callouts) entry->options = in.u16();

  // The reference sees the slots in the order the node database sorts them.
  sortConnections(w.state, 0, false);
  // Taken before computeRoutes() runs, so the reference starts from the same input and not from
  // the engine's results.
  baseline::Network b = baseline::snapshot(w.state, 0, routeBias(w.state));
  computeRoutes(w.state, 0, *w.find(root));
  baseline::computeRoutes(b, root);
  auto it = b.nodes.begin();
  for (const NodeRecord& n : w.net().nodes) {
    // Both tables are walked in step; the number is checked first, so that routes of different
    // nodes are never compared.
    const baseline::Node& r = *it++;
    check(n.number == r.number, "node order");
    check(n.hops == r.hops && n.cost == r.cost && n.via == r.via, "route");
    check(n.serverHops == r.serverHops && n.firstHop == r.firstHop && n.flow == r.flow, "flow");
  }

  if (writeFiles && !directory.empty()) {
    // Whatever input is left becomes the previous CONTACT.NET, so nothing may be read from it
    // after this. The text is kept in memory because writeRoutingFiles() replaces the file and the
    // reference needs the old content too.
    std::string old(reinterpret_cast<const char*>(in.p), in.n);
    std::ofstream(directory + "CONTACT.NET", std::ios::binary | std::ios::trunc) << old;
    writeRoutingFiles(w.state, 0);
    baseline::Files f = baseline::routingFiles(b, old);
    check(readHostFile(directory + "BBSDATA.ALT") == f.alt, "BBSDATA.ALT");
    check(readHostFile(directory + "BBSDATA.IND") == f.ind, "BBSDATA.IND");
    check(readHostFile(directory + "BBSDATA.NET") == f.net, "BBSDATA.NET");
    check(readHostFile(directory + "BBSDATA.REG") == f.reg, "BBSDATA.REG");
    check(readHostFile(directory + "BBSDATA.ROU") == f.rou, "BBSDATA.ROU");
    check(readHostFile(directory + "CONTACT.NET") == f.contact, "CONTACT.NET");
  }
  for (const NodeRecord& n : w.net().nodes) nodeDisplay(w.state, 0, n, "");
  return 0;
}
