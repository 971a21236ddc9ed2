// Fills a BBS tree written by make_demo_bbs with a large generated network, for the
// whole-process measurements of bench/compare.sh: network 0 (KARVNET, this BBS is node 4012)
// gets a node list, a connection list and a callout file of the chosen size, and optionally a
// DEAD.NET of mixed packets for CULDRAVE.
//
//   make_bench_net <tree> [--nodes N] [--connections M] [--regions R] [--packets P]
//
//   --nodes N        nodes 1..N (node 4012 is always among them); default 65535
//   --connections M  directed connections with costs of 0.00-9.99; default 500000
//   --regions R      0: whole-network files (BBSLIST.NET, CONNECT.NET); R > 0: a region index
//                    with control text, BBSLIST.1..R, CONNECT.1..R and CONNECT.0; default 0
//   --packets P      also writes NETS\KARVNET\DEAD.NET with P packets; default 0
//   --spread         node numbers spread evenly over 1-65535 instead of 1..N
//   --coordinator    this BBS (node 4012) is the network coordinator ("&")
//   --directives D   also writes the directive queue MERIDOX.DAT with D mixed directives
//                    (change requests, messages, mail for the sysop, version, alias and
//                    report-free requests, alias data, unknown and ignored directives)
//   --updates        one directive in ten is a node-list or connection update from the
//                    network coordinator (node 1), so the pass applies and saves them
//   --pending        with --regions: every region's lists also as its pending update
//                    (BBSLIST.r+256, CONNECT.r+256, every cost a cent higher), so the load
//                    marks every node changed and every node with connections in its region
//                    as having changed connections
//
// Every value comes from a fixed seed, so two runs give the same bytes. Text files are DOS
// text files (CR LF) in the layout the editor writes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/format.h"
#include "common/packet.h"

namespace {

using karv::format;

constexpr uint16_t kOwnNode = 4012;
constexpr uint32_t kListTime = 828464400;

struct Node {
  uint16_t number = 0;
  uint16_t phone[3] = {};
  uint32_t rate = 0;
  bool area = false;
  bool v32 = false;
  uint8_t region = 0;
  std::vector<std::pair<uint16_t, int>> links;  // target, cents
};

std::filesystem::path gNet;

void writeFile(const std::string& name, const std::string& bytes) {
  std::filesystem::path path = gNet / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "make_bench_net: cannot write %s\n", path.string().c_str());
    std::exit(1);
  }
}

std::string dos(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

bool gCoordinator = false;

std::string nodeLine(const Node& n, bool whole) {
  std::string field;
  if (n.number % 4 == 0) field += format("'AL%u' ", unsigned{n.number});
  if (n.number % 3 == 0) field += format("[%05ld] ", 10000L + n.number);
  if (whole && n.region != 0) field += format(":%u ", unsigned{n.region});
  if (n.v32) field += "!";
  return format("@%-6u%-2s*%03u-%03u-%04u #%-7lu%-15s\"KARV System number %u\"\n",
                unsigned{n.number},
                gCoordinator && n.number == kOwnNode ? "&" : n.area ? "^" : "",
                unsigned{n.phone[0]},
                unsigned{n.phone[1]}, unsigned{n.phone[2]}, static_cast<unsigned long>(n.rate),
                field.c_str(), unsigned{n.number});
}

// region 0: the whole-network list; r: the list of region r.
std::string nodeList(const std::vector<Node>& nodes, unsigned region) {
  std::string text = format("~%lu\n", static_cast<unsigned long>(kListTime));
  long group = -1;
  for (const Node& n : nodes) {
    if (region != 0 && n.region != region) continue;
    if (n.number / 50 != group) text += "\n";
    group = n.number / 50;
    text += nodeLine(n, region == 0);
  }
  return text;
}

// selector 256: whole network; 0: between regions; r: inside region r.
std::string connectionList(const std::vector<Node>& nodes, const std::vector<uint8_t>& regionOf,
                           unsigned selector) {
  std::string text = format("~%lu\n", static_cast<unsigned long>(kListTime));
  long group = -1;
  for (const Node& n : nodes) {
    if (selector >= 1 && selector <= 255 && n.region != selector) continue;
    int units = 0;
    bool written = false;
    for (const auto& [target, cents] : n.links) {
      bool same = regionOf[target] == n.region;
      if (selector == 0 && same) continue;
      if (selector >= 1 && selector <= 255 && !same) continue;
      if (!written) {
        if (n.number / 50 != group) text += "\n";
        text += format("@%-7u", unsigned{n.number});
      } else {
        text += units != 0 ? " " : "\n\t";
      }
      if (cents != 0 || selector == 256) {
        text += format("%5u=%d.%02d", unsigned{target}, cents / 100, cents % 100);
        units += 2;
      } else {
        text += format("%5u", unsigned{target});
        units += 1;
      }
      if (units >= 12) units = 0;
      group = n.number / 50;
      written = true;
    }
    if (written) text += "\n";
  }
  return text;
}

void appendPacket(std::string& file, karv::PacketHeader h, const std::vector<uint16_t>& list,
                  const std::string& body) {
  h.list_len = static_cast<uint16_t>(list.size());
  h.length = static_cast<uint32_t>(body.size());
  uint8_t raw[karv::PacketHeader::kSize];
  h.encode(raw);
  file.append(reinterpret_cast<const char*>(raw), sizeof raw);
  for (uint16_t node : list) {
    uint8_t entry[2];
    karv::putU16(entry, node);
    file.append(reinterpret_cast<const char*>(entry), 2);
  }
  file += body;
}

std::string words(std::mt19937& rng, size_t lines) {
  static const char* const kWords[] = {"network", "mail", "node", "route", "the", "packet",
                                       "sysop",   "of",   "a",    "call",  "to",  "list"};
  std::string t;
  for (size_t l = 0; l < lines; ++l) {
    size_t count = 4 + rng() % 10;
    for (size_t w = 0; w < count; ++w) {
      if (w) t += ' ';
      t += kWords[rng() % 12];
    }
    t += "\r\n";
  }
  return t;
}

// Mail, mail by name, posts, directives, void packets, packets from nodes the index does
// not know and young packets that go back to the queue, ten days old unless young.
std::string deadNet(const std::vector<Node>& nodes, unsigned packets, uint32_t now) {
  std::mt19937 rng(42);
  auto known = [&] { return nodes[rng() % nodes.size()].number; };
  std::string file;
  for (unsigned i = 0; i < packets; ++i) {
    std::string body = "Re: packet " + std::to_string(i) + '\0' + "Some User #12 @" +
                       std::to_string(known()) + "\r\nMon Apr 15 14:03:22 1996 EST\r\n" +
                       words(rng, 2 + rng() % 30) + '\0';
    karv::PacketHeader h;
    h.main_type = 2;
    h.from_node = known();
    h.from_user = static_cast<uint16_t>(1 + rng() % 200);
    h.to_node = known();
    h.to_user = static_cast<uint16_t>(1 + rng() % 200);
    h.date = now - 10 * 86400;
    std::vector<uint16_t> list;
    switch (rng() % 20) {
      case 7:
        h.main_type = 7;
        h.to_user = 0;
        body = "Mary Smith" + std::string(1, '\0') + body;
        break;
      case 8:
      case 9:
        h.main_type = 26;
        h.to_node = 0;
        for (int d = 0; d < 3; ++d) list.push_back(known());
        body = (rng() % 2 ? "GENERAL" : "ELSEWHERE") + std::string(1, '\0') + body;
        break;
      case 10:
        h.main_type = 3;
        h.minor_type = static_cast<uint16_t>(rng() % 5);
        break;
      case 11:
        h.main_type = 8;
        body = std::string(200 + rng() % 2000, 'u');
        break;
      case 12:
        h.main_type = 8;
        h.minor_type = 10;
        break;
      case 13:
        h.main_type = 8;
        h.minor_type = 1;
        break;
      case 14:
      case 15:
        h.main_type = 65535;
        break;
      case 16:
      case 17:
        h.from_node = 0;  // a node no index holds
        break;
      case 18:
      case 19:
        h.date = now - 3600;
        break;
      default:
        break;
    }
    appendPacket(file, h, list, body);
  }
  return file;
}

// The directive queue: D directives addressed to this BBS from random nodes; with updates,
// one in ten a node-list or connection update from node 1 (the network coordinator, the
// lowest node) carrying a few of the network's own lines with new names or costs.
std::string directiveQueue(const std::vector<Node>& nodes, unsigned count, bool updates,
                           uint32_t now) {
  std::mt19937 rng(7);
  auto known = [&] { return nodes[rng() % nodes.size()].number; };
  std::string file;
  static const uint16_t kMinors[] = {1, 3, 9, 9, 10, 11, 12, 14, 15, 5};
  for (unsigned i = 0; i < count; ++i) {
    karv::PacketHeader h;
    h.main_type = 8;
    h.to_node = kOwnNode;
    h.from_node = known();
    h.from_user = static_cast<uint16_t>(rng() % 3);
    h.date = now - 3600;
    std::string body;
    if (updates && i % 10 == 9) {
      h.from_node = nodes.front().number;
      h.minor_type = rng() % 2 == 0 ? 0 : 2;
      for (int k = 0; k < 4; ++k) {
        const Node& n = nodes[rng() % nodes.size()];
        if (h.minor_type == 0) {
          body += format("@%u \"Renamed %u\"\r\n", unsigned{n.number}, i);
        } else {
          body += format("@%u %u=%u.%02u\r\n", unsigned{n.number}, unsigned{known()},
                         unsigned(rng() % 10), unsigned(rng() % 100));
        }
      }
    } else {
      h.minor_type = kMinors[rng() % 10];
      switch (h.minor_type) {
        case 1:
          body = format("@%u \"Asked %u\"\r\n", unsigned{known()}, i);
          break;
        case 3:
          body = format("@%u %u=1.00\r\n", unsigned{known()}, unsigned{known()});
          break;
        case 9:
        case 10:
          body = words(rng, 2 + rng() % 12);
          break;
        case 15:
          body = format("@%u.KARVNET @%u.OTHERNET\r\n", unsigned{known()}, unsigned{known()});
          break;
        default:
          break;
      }
    }
    appendPacket(file, h, {}, body);
  }
  return file;
}

unsigned argument(int argc, char** argv, int& i) {
  if (i + 1 >= argc) {
    std::fprintf(stderr, "make_bench_net: %s needs a number\n", argv[i]);
    std::exit(2);
  }
  return static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: make_bench_net <tree> [--nodes N] [--connections M] [--regions R] "
                 "[--packets P]\n");
    return 2;
  }
  unsigned nodeCount = 65535, connections = 500000, regions = 0, packets = 0;
  bool spread = false, updates = false, pending = false;
  unsigned directives = 0;
  for (int i = 2; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--nodes") {
      nodeCount = argument(argc, argv, i);
    } else if (a == "--connections") {
      connections = argument(argc, argv, i);
    } else if (a == "--regions") {
      regions = argument(argc, argv, i);
    } else if (a == "--spread") {
      spread = true;
    } else if (a == "--coordinator") {
      gCoordinator = true;
    } else if (a == "--directives") {
      directives = argument(argc, argv, i);
    } else if (a == "--updates") {
      updates = true;
    } else if (a == "--pending") {
      pending = true;
    } else if (a == "--packets") {
      packets = argument(argc, argv, i);
    } else {
      std::fprintf(stderr, "make_bench_net: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (nodeCount < 2 || nodeCount > 65535 || regions > 255) {
    std::fprintf(stderr, "make_bench_net: nodes 2-65535, regions 0-255\n");
    return 2;
  }
  gNet = std::filesystem::path(argv[1]) / "NETS" / "KARVNET";
  if (!std::filesystem::is_directory(gNet)) {
    std::fprintf(stderr, "make_bench_net: %s is not a tree written by make_demo_bbs\n", argv[1]);
    return 1;
  }

  std::set<uint16_t> numbers;
  for (unsigned n = 1; numbers.size() < nodeCount; ++n) {
    numbers.insert(static_cast<uint16_t>(spread ? 1 + (n - 1) * (65535 / nodeCount) : n));
  }
  if (numbers.count(kOwnNode) == 0) {
    numbers.erase(std::prev(numbers.end()));
    numbers.insert(kOwnNode);
  }
  std::mt19937 rng(1996);
  const uint32_t rates[] = {2400, 9600, 14400, 19200, 28800, 33600, 57600, 115200};
  std::vector<Node> nodes;
  std::vector<int> indexOf(65536, -1);
  std::vector<uint8_t> regionOf(65536, 0);
  for (uint16_t number : numbers) {
    Node n;
    n.number = number;
    n.phone[0] = static_cast<uint16_t>(200 + rng() % 800);
    n.phone[1] = static_cast<uint16_t>(rng() % 1000);
    n.phone[2] = static_cast<uint16_t>(rng() % 10000);
    n.rate = rates[rng() % 8];
    n.area = number % 500 == 0;
    n.v32 = rng() % 2 == 0;
    n.region = regions == 0 ? 0 : static_cast<uint8_t>(1 + number % regions);
    indexOf[number] = static_cast<int>(nodes.size());
    regionOf[number] = n.region;
    nodes.push_back(n);
  }
  // Every node calls the next one, so all are reachable; the rest are random.
  std::vector<std::set<uint16_t>> targets(nodes.size());
  unsigned made = 0;
  for (size_t k = 0; k < nodes.size() && made < connections; ++k) {
    uint16_t next = nodes[(k + 1) % nodes.size()].number;
    targets[k].insert(next);
    ++made;
  }
  while (made < connections) {
    size_t k = rng() % nodes.size();
    uint16_t target = nodes[rng() % nodes.size()].number;
    if (target == nodes[k].number || targets[k].size() >= 240) continue;
    if (targets[k].insert(target).second) ++made;
  }
  // The own node's callout entries: every node it calls or that calls it.
  std::set<uint16_t> neighbours;
  for (size_t k = 0; k < nodes.size(); ++k) {
    for (uint16_t t : targets[k]) {
      nodes[k].links.push_back({t, static_cast<int>(rng() % 1000)});
      if (nodes[k].number == kOwnNode) neighbours.insert(t);
      if (t == kOwnNode) neighbours.insert(nodes[k].number);
    }
  }
  std::string callouts;
  for (uint16_t n : neighbours) callouts += format("@%-6u%-5s\n", unsigned{n}, "+");

  std::filesystem::remove(gNet / "BBSLIST.NET");
  std::filesystem::remove(gNet / "CONNECT.NET");
  writeFile("CALLOUT.NET", dos(callouts));
  if (regions == 0) {
    writeFile("BBSLIST.NET", dos(nodeList(nodes, 0)));
    writeFile("CONNECT.NET", dos(connectionList(nodes, regionOf, 256)));
  } else {
    std::string index = format("~%lu\n:BENCH \n", static_cast<unsigned long>(kListTime));
    // The pending connection updates change every cost by a cent, so that every node with
    // connections in its region is marked as having changed connections.
    std::vector<Node> changed = nodes;
    for (Node& n : changed) {
      for (auto& link : n.links) link.second = (link.second + 1) % 1000;
    }
    for (unsigned r = 1; r <= regions; ++r) {
      index += format("%u\n", r);
      writeFile(format("BBSLIST.%u", r), dos(nodeList(nodes, r)));
      writeFile(format("CONNECT.%u", r), dos(connectionList(nodes, regionOf, r)));
      if (pending) {
        writeFile(format("BBSLIST.%u", r + 256), dos(nodeList(nodes, r)));
        writeFile(format("CONNECT.%u", r + 256), dos(connectionList(changed, regionOf, r)));
      }
    }
    writeFile("BBSLIST.0", dos(index));
    writeFile("CONNECT.0", dos(connectionList(nodes, regionOf, 0)));
  }
  if (packets > 0) {
    // The packets are ten days old against the time the tree is made.
    writeFile("DEAD.NET", deadNet(nodes, packets, static_cast<uint32_t>(std::time(nullptr))));
  }
  if (directives > 0) {
    writeFile("MERIDOX.DAT",
              directiveQueue(nodes, directives, updates, static_cast<uint32_t>(std::time(nullptr))));
  }
  std::printf("%zu nodes, %u connections, %u regions, %u packets, %u directives in %s\n",
              nodes.size(), made, regions, packets, directives, gNet.string().c_str());
  return 0;
}
