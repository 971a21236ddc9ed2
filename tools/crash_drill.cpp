// The crash drill that scripts/crash_campaign.sh runs: a large network in region files whose
// save ("S") and routing-file write ("!") are stopped with kill -9 at random moments, and a
// check of what the next start of MERIDOX leaves on disk.
//
//   crash_drill setup <tree>          writes a BBS tree (CONFIG.DAT, DATA\STATUS.DAT,
//                                     DATA\NETWORKS.DAT) with network DRILL in NET\: 65,535
//                                     nodes in 40 regions with connections in CONNECT.r and
//                                     CONNECT.0, callouts and routing files; own node 1
//   crash_drill save <tree> <trial>   loads the network, moves up to 1,516 nodes (chosen by
//                                     the trial number) from one region to another, writes
//                                     <tree>/EXPECT with the network's fingerprint before and
//                                     after, prints "ready", saves, prints "done <ms>"
//   crash_drill route <tree> <trial>  loads the network, deletes or restores about 600 nodes
//                                     (chosen by the trial number) so that the routing files
//                                     describe another node set, computes the routes, writes
//                                     <tree>/EXPECT, prints "ready", writes the routing files,
//                                     prints "done <ms>"
//   crash_drill check <tree> <save|route>
//                                     run after the next start of MERIDOX (meridox -N), which
//                                     finishes or removes what the stopped run left: prints
//                                     "old", "new" or what is wrong, and exits 1 when the
//                                     files are torn, inconsistent, lose a node or keep a
//                                     temporary
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/records.h"
#include "editor/core/console.h"
#include "editor/core/state.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "editor/nodedb/services.h"
#include "editor/routing/routes.h"
#include "editor/routing/routingfiles.h"

namespace {

using namespace karv;
using namespace karv::editor;

constexpr unsigned kNodes = 65535;
constexpr unsigned kRegions = 40;
constexpr unsigned kMoved = 1516;
constexpr uint16_t kOwn = 1;

std::string gTree;

std::string at(const std::string& rel) {
  return gTree + "/" + rel;
}

void writeBytes(const std::string& rel, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(std::filesystem::path(at(rel)).parent_path());
  std::ofstream out(at(rel), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> readBytes(const std::string& rel) {
  std::ifstream in(at(rel), std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An editor state with network DRILL in NET\ (the tree is the current directory).
struct Drill {
  Drill() : state(console, nodeDatabaseServices()) {
    state.configuration.setTempDirectory("TEMP\\");
    state.configurationRead = true;
    NetworkRecord record;
    record.setType(0);
    record.setName("DRILL");
    record.setDirectory("NET\\");
    record.setNodeNumber(kOwn);
    state.networks.push_back(record);
    state.states.resize(1);
  }
  ~Drill() { releaseNetwork(state, 0, false); }
  NetworkState& net() { return state.states[0]; }

  ScriptedConsole console;
  EditorState state;
};

// FNV-1a over the words of a fingerprint.
struct Hash {
  uint64_t h = 1469598103934665603ull;
  void add(uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  }
};

// Every node with its region and its live connections: what a save must keep whole.
uint64_t networkFingerprint(Drill& d, unsigned* count = nullptr) {
  Hash hash;
  unsigned nodes = 0;
  for (const NodeRecord& node : d.net().nodes) {
    ++nodes;
    hash.add(node.number);
    hash.add(node.region);
    auto targets = node.slotNodes();
    auto costs = node.slotCosts();
    std::vector<std::pair<uint16_t, int16_t>> live;
    for (size_t k = 0; k < targets.size(); ++k) {
      if (targets[k] != 0 && costs[k] >= 0) live.emplace_back(targets[k], costs[k]);
    }
    std::sort(live.begin(), live.end());
    for (auto [t, c] : live) hash.add((uint64_t{t} << 16) | static_cast<uint16_t>(c));
  }
  if (count != nullptr) *count = nodes;
  return hash.h;
}

// The node set the routing files of the tables would describe.
uint64_t routedSetFingerprint(Drill& d) {
  Hash hash;
  for (const NodeRecord& node : d.net().nodes) {
    if (!node.isDeleted() && node.phone[0] != 0) hash.add(node.number);
  }
  return hash.h;
}

void load(Drill& d) {
  loadNetwork(d.state, 0, false);
  if (d.net().nodes.size() != kNodes) {
    std::printf("loaded %zu nodes, not %u\n", d.net().nodes.size(), kNodes);
    std::exit(1);
  }
}

int setup() {
  karv::ConfigRecord config;
  config.setTextDirectory("TEXT\\");
  config.setDataDirectory("DATA\\");
  config.setTempDirectory("TEMP\\");
  config.setSystemName("Crash Drill BBS");
  config.setOwnNodeNumber(kOwn);
  writeBytes("CONFIG.DAT", config.recordBytes());
  karv::StatusRecord status;
  writeBytes("DATA/STATUS.DAT", status.image());
  karv::NetworkRecord record;
  record.setType(0);
  record.setName("DRILL");
  record.setDirectory("NET\\");
  record.setNodeNumber(kOwn);
  writeBytes("DATA/NETWORKS.DAT", record.image());
  std::filesystem::create_directories(at("NET"));
  std::filesystem::create_directories(at("TEMP"));
  std::filesystem::current_path(gTree);

  Drill d;
  std::mt19937 rng(1996);
  for (unsigned n = 1; n <= kNodes; ++n) {
    NodeRecord* node = addNode(d.state, 0, static_cast<uint16_t>(n));
    node->region = static_cast<uint8_t>(1 + n % kRegions);
    node->rate = 9600u * (1 + rng() % 6);
    node->phone[0] = static_cast<uint16_t>(200 + rng() % 700);
    node->phone[1] = static_cast<uint16_t>(rng() % 1000);
    node->phone[2] = static_cast<uint16_t>(rng() % 10000);
    node->registration = static_cast<int32_t>(n % 7 == 0 ? 5000 + n : 0);
    std::snprintf(node->name, sizeof node->name, "Drill System %u", n);
    if (n % 5 == 0) std::snprintf(node->alias, sizeof node->alias, "D%u", n);
  }
  // About four connections a node, a third of them to a node of another region.
  for (unsigned n = 1; n <= kNodes; ++n) {
    NodeRecord* node = findRecord(d.net().nodes, static_cast<uint16_t>(n));
    for (int k = 0; k < 4; ++k) {
      unsigned t = rng() % 3 == 0 ? 1 + rng() % kNodes : (n + 40 * (1 + rng() % 20)) % kNodes + 1;
      if (t != n) setConnection(d.state, 0, *node, static_cast<uint16_t>(t), (rng() % 500) / 100.0f, 0);
    }
  }
  for (unsigned r = 1; r <= kRegions; ++r) {
    d.net().nodeListTime[r] = 829000000 + r;
    d.net().connectTime[r] = 829000000 + r;
  }
  d.net().nodeListTime[0] = 829000000;
  std::memcpy(d.net().control, "R ", 3);
  if (!saveNetwork(d.state, 0, false)) {
    std::printf("setup: save failed\n%s", d.console.output().c_str());
    return 1;
  }
  computeRoutes(d.state, 0, *findRecord(d.net().nodes, kOwn));
  if (!writeRoutingFiles(d.state, 0)) {
    std::printf("setup: routing files failed\n");
    return 1;
  }
  std::printf("setup: %u nodes in %u regions\n", kNodes, kRegions);
  return 0;
}

void writeExpect(uint64_t before, uint64_t after) {
  std::ofstream out("EXPECT", std::ios::trunc);
  out << before << "\n" << after << "\n";
}

long long elapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

int save(unsigned trial) {
  std::filesystem::current_path(gTree);
  Drill d;
  load(d);
  uint64_t before = networkFingerprint(d);
  std::mt19937 rng(trial * 7919u + 1);
  unsigned from = 1 + rng() % kRegions;
  unsigned to = 1 + (from - 1 + 1 + rng() % (kRegions - 1)) % kRegions;
  std::vector<NodeRecord*> candidates;
  for (NodeRecord& node : d.net().nodes) {
    if (node.region == from) candidates.push_back(&node);
  }
  std::shuffle(candidates.begin(), candidates.end(), rng);
  if (candidates.size() > kMoved) candidates.resize(kMoved);
  for (NodeRecord* node : candidates) {
    node->region = static_cast<uint8_t>(to);
    node->state |= NodeState::Changed;
  }
  d.net().status |= NetStatus::Modified;
  uint64_t after = networkFingerprint(d);
  writeExpect(before, after);
  std::printf("ready %zu nodes from region %u to %u\n", candidates.size(), from, to);
  std::fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  bool ok = saveNetwork(d.state, 0, false);
  std::printf("done %lld\n", elapsedMs(start));
  return ok ? 0 : 1;
}

int route(unsigned trial) {
  std::filesystem::current_path(gTree);
  Drill d;
  load(d);
  // The node set the routing files on disk describe now.
  Hash onDisk;
  std::vector<uint8_t> ind = readBytes("NET/BBSDATA.IND");
  for (size_t i = 0; i + 1 < ind.size(); i += 2) onDisk.add(getU16(ind.data() + i));
  std::mt19937 rng(trial * 104729u + 3);
  for (int k = 0; k < 600; ++k) {
    auto n = static_cast<uint16_t>(2 + rng() % (kNodes - 1));
    NodeRecord* node = findRecord(d.net().nodes, n);
    node->state |= NodeState::Deleted;
  }
  computeRoutes(d.state, 0, *findRecord(d.net().nodes, kOwn));
  writeExpect(onDisk.h, routedSetFingerprint(d));
  std::printf("ready\n");
  std::fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  bool ok = writeRoutingFiles(d.state, 0);
  std::printf("done %lld\n", elapsedMs(start));
  return ok ? 0 : 1;
}

// Names in NET\ and TEMP\ that a group leaves while it works: temporaries and records.
bool hiddenLeft() {
  bool left = false;
  for (const char* dir : {"NET", "TEMP"}) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      std::string name = e.path().filename().string();
      if (name[0] == '.') {
        std::printf("left behind: %s/%s\n", dir, name.c_str());
        left = true;
      }
    }
  }
  return left;
}

int checkSave(uint64_t before, uint64_t after) {
  // Every node in exactly one region file.
  std::vector<uint8_t> seen(kNodes + 1, 0);
  bool ok = true;
  for (unsigned r = 1; r <= kRegions; ++r) {
    std::ifstream in("NET/BBSLIST." + std::to_string(r), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] != '@') continue;
      unsigned n = static_cast<unsigned>(std::strtoul(line.c_str() + 1, nullptr, 10));
      if (n == 0 || n > kNodes) continue;
      if (seen[n]++ != 0 && ok) {
        std::printf("node %u is in two region files\n", n);
        ok = false;
      }
    }
  }
  for (unsigned n = 1; n <= kNodes && ok; ++n) {
    if (seen[n] == 0) {
      std::printf("node %u is in no region file\n", n);
      ok = false;
    }
  }
  Drill d;
  unsigned count = 0;
  loadNetwork(d.state, 0, false);
  uint64_t now = networkFingerprint(d, &count);
  if (count != kNodes) {
    std::printf("%u nodes loaded\n", count);
    ok = false;
  }
  if (hiddenLeft()) ok = false;
  if (now == before && ok) {
    std::printf("old\n");
  } else if (now == after && ok) {
    std::printf("new\n");
  } else {
    if (now != before && now != after) std::printf("the network is neither the old nor the new one\n");
    ok = false;
  }
  return ok ? 0 : 1;
}

int checkRoute(uint64_t before, uint64_t after) {
  auto alt = readBytes("NET/BBSDATA.ALT"), ind = readBytes("NET/BBSDATA.IND"),
       net = readBytes("NET/BBSDATA.NET"), reg = readBytes("NET/BBSDATA.REG"),
       rou = readBytes("NET/BBSDATA.ROU"), contact = readBytes("NET/CONTACT.NET");
  bool ok = true;
  auto fail = [&](const char* what) {
    std::printf("%s\n", what);
    ok = false;
  };
  size_t n = ind.size() / 2;
  if (ind.size() % 2 != 0 || alt.size() != 9 * n || net.size() != 68 * n || reg.size() != 4 * n ||
      rou.size() != 2 * n || contact.size() % 34 != 0) {
    std::printf("sizes: ALT %zu IND %zu NET %zu REG %zu ROU %zu CONTACT %zu\n", alt.size(),
                ind.size(), net.size(), reg.size(), rou.size(), contact.size());
    ok = false;
  }
  Hash set;
  std::set<uint16_t> neighbours;
  for (size_t i = 0; ok && i < n; ++i) {
    uint16_t number = getU16(ind.data() + 2 * i);
    const uint8_t* record = net.data() + 68 * i;
    set.add(number);
    if (getU16(record) != number) fail("BBSDATA.NET and BBSDATA.IND name different nodes");
    if (getU16(record + 60) != getU16(rou.data() + 2 * i)) fail("BBSDATA.ROU differs from .NET");
    if (getU16(record + 62) == 1) neighbours.insert(number);
  }
  std::vector<uint16_t> contacts;
  for (size_t i = 0; i + 34 <= contact.size(); i += 34) contacts.push_back(getU16(contact.data() + i));
  std::vector<uint16_t> expected(neighbours.rbegin(), neighbours.rend());
  if (ok && contacts != expected) fail("CONTACT.NET does not list BBSDATA.NET's neighbours");
  if (hiddenLeft()) ok = false;
  if (ok && set.h == before) {
    std::printf("old\n");
  } else if (ok && set.h == after) {
    std::printf("new\n");
  } else {
    if (ok) std::printf("the routing files describe neither the old nor the new node set\n");
    ok = false;
  }
  return ok ? 0 : 1;
}

int check(const std::string& kind) {
  std::filesystem::current_path(gTree);
  std::ifstream in("EXPECT");
  uint64_t before = 0, after = 0;
  if (!(in >> before >> after)) {
    std::printf("no EXPECT\n");
    return 1;
  }
  return kind == "save" ? checkSave(before, after) : checkRoute(before, after);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: crash_drill setup <tree> | save <tree> <trial> | route <tree> <trial> | "
                 "check <tree> <save|route>\n");
    return 2;
  }
  std::string what = argv[1];
  gTree = std::filesystem::absolute(argv[2]).string();
  if (what == "setup") return setup();
  if (argc < 4) return 2;
  if (what == "save") return save(static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
  if (what == "route") return route(static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
  if (what == "check") return check(argv[3]);
  return 2;
}
