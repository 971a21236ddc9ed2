/*
 * Builds a small message network in temporary directories, one tree per simulated node, and plays
 * the carrier between them. The constructor fills each tree with configuration and with the same
 * starting lists; the programs under test then run inside a tree and leave outgoing packets in
 * NET/P1.NET. carry() empties those queues and puts a copy for each destination into the
 * receiver's queue, into the sender's DEAD.NET, or into held_ for a later release. Received
 * packets take effect only when a program is next run in the receiving tree, so a test alternates
 * carrying and running. Node and connection lists are read back by having the program write them
 * out and parsing that text.
 */
#include "sim_network.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/format.h"

namespace karv::testing {
namespace {

// Puts a carriage return before every newline, so callers pass text with bare "\n"; text that
// already had "\r\n" would come out with two carriage returns.
std::string dosText(std::string_view text) {
  std::string dos;
  for (char c : text) {
    if (c == '\n') dos.push_back('\r');
    dos.push_back(c);
  }
  return dos;
}

// Takes the whole content of a queue file under its advisory lock and empties it, as the
// network software does with an outbound file it routes onward.
std::string takeQueue(const std::string& path) {
  // Opened without O_CREAT: a node that has sent nothing has no queue file, and that reads as an
  // empty queue.
  int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return {};
  ::flock(fd, LOCK_EX);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  // If the file cannot be emptied its packets are still in it, so nothing is returned; otherwise
  // the next carry would deliver the same packets again.
  if (::ftruncate(fd, 0) != 0) bytes.clear();
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return bytes;
}

// Appends bytes to a queue file in one write under its advisory lock, creating it. Once the
// lock is held the name must still name the file locked: a reader that takes queues by
// rename (MERIDOX's MERIDOX.DAT, CULDRAVE's DEAD.NET) may have renamed and finished it
// meanwhile, and bytes written into it then would be lost. Then the name is opened again.
void appendQueue(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  int fd = -1;
  for (;;) {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0) return;
    ::flock(fd, LOCK_EX);
    struct stat held, named;
    // Device and inode together identify the file. A failed stat, when the name is gone, also
    // leads to another round, where O_CREAT makes a fresh file.
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      break;
    }
    ::close(fd);
  }
  // A short write goes on from the first byte not yet written; the lock is held throughout, so no
  // other lock holder can append in between.
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
}

// Node 21 of region 2 without roles gives @21, padding, then *202-555-0021 #14400 and the quoted
// name. The region shows only in the phone prefix; which region the node belongs to comes from the
// list file that writeLists puts the line in. The modulo keeps the last phone group at four digits
// for numbers above 9999.
std::string nodeLine(const SimNode& node) {
  return format("@%-6u%-2s*%03u-555-%04u #14400  \"%s\"\n", unsigned{node.number},
                node.roles.c_str(), 200u + node.region, unsigned{node.number} % 10000,
                node.name.c_str());
}

// 125 becomes 1.25 and 5 becomes 0.05. Costs must not be negative, since the remainder would carry
// a minus sign of its own.
std::string costText(int cents) {
  return format("%d.%02d", cents / 100, cents % 100);
}

// Joins the lines of a list file written in the whole-network form into one entry per "@"
// line (continuation lines start with a tab), keyed by node number.
std::map<uint16_t, std::string> entries(std::string_view text) {
  std::map<uint16_t, std::string> result;
  std::istringstream in{std::string(text)};
  std::string line;
  // Zero means that no "@" line has been seen yet, so header lines and stray continuation lines
  // before the first entry are ignored.
  uint16_t current = 0;
  while (std::getline(in, line)) {
    // getline leaves the carriage return of a DOS line ending; without this it would end up inside
    // joined entries.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '@') {
      // The number ends at the first character that is not a digit. A second entry for the same
      // node replaces the first.
      current = static_cast<uint16_t>(std::strtoul(line.c_str() + 1, nullptr, 10));
      result[current] = line;
    } else if (line[0] == '\t' && current != 0) {
      result[current] += line;
    }
  }
  return result;
}

}  // namespace

SimNetwork::SimNetwork(std::string meridox, std::string culdrave, std::vector<SimNode> nodes,
                       std::vector<SimLink> links, std::string installOptions)
    : meridox_(std::move(meridox)),
      culdrave_(std::move(culdrave)),
      nodes_(std::move(nodes)),
      links_(std::move(links)) {
  // Nodes without a tree are skipped here but still appear in everyone's lists, so mail can be
  // addressed to a node that nothing can be delivered to.
  for (const SimNode& node : nodes_) {
    if (!node.hasTree) continue;
    std::string dir = tree(node.number);
    std::filesystem::create_directories(dir + "/TEMP");
    std::filesystem::create_directories(dir + "/TEXT");
    std::filesystem::create_directories(dir + "/NET");
    ConfigRecord config = makeConfig(node.number, "DATA\\", "TEMP\\");
    config.setTextDirectory("TEXT\\");
    config.setSystemName(format("Sim BBS %u", unsigned{node.number}));
    config.setSysopName("Sim Sysop");
    std::vector<uint8_t> configBytes = config.recordBytes();
    write(node.number, "CONFIG.DAT",
          std::string_view(reinterpret_cast<const char*>(configBytes.data()), configBytes.size()));
    write(node.number, "DATA/STATUS.DAT", std::string(StatusRecord::kSize, '\0'));
    NetworkRecord record = makeNetwork(kNetworkName, "NET\\", node.number);
    write(node.number, "DATA/NETWORKS.DAT",
          std::string_view(reinterpret_cast<const char*>(record.image().data()),
                           record.image().size()));
    write(node.number, "MERIDOX.INI", dosText("options = " + installOptions + "\n"));
    writeLists(node.number);
  }
}

// Writes the whole network's lists into one node's tree, so all nodes start out agreeing. Both
// ends of every link must be in nodes_, because the region lookup dereferences the entry found for
// each number.
void SimNetwork::writeLists(uint16_t node) const {
  std::map<unsigned, std::string> nodeFiles;
  std::map<unsigned, std::string> connectFiles;  // region -> text; 0 = between regions
  std::map<uint16_t, const SimNode*> byNumber;
  for (const SimNode& n : nodes_) byNumber[n.number] = &n;
  // byNumber is ordered by number, so the lines in each region file ascend whatever the order of
  // nodes_.
  for (const auto& [number, n] : byNumber) nodeFiles[n->region] += nodeLine(*n);
  std::map<uint16_t, std::vector<SimLink>> from;
  for (const SimLink& link : links_) from[link.from].push_back(link);
  for (auto& [source, list] : from) {
    std::sort(list.begin(), list.end(),
              [](const SimLink& a, const SimLink& b) { return a.to < b.to; });
    // One source can need a line in several files. In the six-node network, node 20 gets "@20
    // 1=1.50" in CONNECT.0, as node 1 is in another region, and "@20 21=0.50 22=0.75 30=3.00" in
    // CONNECT.2.
    std::map<unsigned, std::string> tokens;
    for (const SimLink& link : list) {
      unsigned file = byNumber[link.from]->region == byNumber[link.to]->region
                          ? byNumber[link.from]->region
                          : 0;
      tokens[file] += format(" %u=%s", unsigned{link.to}, costText(link.cents).c_str());
    }
    for (const auto& [file, text] : tokens) {
      connectFiles[file] += format("@%u%s\n", unsigned{source}, text.c_str());
    }
  }
  // BBSLIST.0 names the regions that have a file, one number per line, so it is written after the
  // loop has collected them all; the six-node network lists 1 and 2.
  std::string index = "~1700000000\n:R\n";
  for (const auto& [region, text] : nodeFiles) {
    index += format("%u\n", region);
    write(node, format("NET/BBSLIST.%u", region), dosText("~1700000000\n" + text));
  }
  write(node, "NET/BBSLIST.0", dosText(index));
  for (const auto& [file, text] : connectFiles) {
    write(node, format("NET/CONNECT.%u", file), dosText("~1700000000\n" + text));
  }
}

std::vector<uint16_t> SimNetwork::treeNodes() const {
  std::vector<uint16_t> result;
  for (const SimNode& node : nodes_) {
    if (node.hasTree) result.push_back(node.number);
  }
  return result;
}

std::string SimNetwork::tree(uint16_t node) const {
  return root_.path() + "/node" + std::to_string(node);
}

std::string SimNetwork::path(uint16_t node, std::string_view rel) const {
  return tree(node) + "/" + std::string(rel);
}

// A missing file reads as an empty string; use exists() where the difference matters.
std::string SimNetwork::read(uint16_t node, std::string_view rel) const {
  std::ifstream in(path(node, rel), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the whole file and takes no lock, so it suits setting up a tree while no program runs
// in it; append() is the locked way to add to a queue.
void SimNetwork::write(uint16_t node, std::string_view rel, std::string_view bytes) const {
  std::filesystem::path p = path(node, rel);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void SimNetwork::append(uint16_t node, std::string_view rel, std::string_view bytes) const {
  appendQueue(path(node, rel), bytes);
}

bool SimNetwork::exists(uint16_t node, std::string_view rel) const {
  return std::filesystem::exists(path(node, rel));
}

RunOutput SimNetwork::meridox(uint16_t node, const std::vector<std::string>& arguments,
                              std::string keys, int64_t fileSizeLimit) const {
  RunOptions options;
  options.fileSizeLimit = fileSizeLimit;
  options.input = std::move(keys);
  return meridox(node, arguments, std::move(options));
}

RunOutput SimNetwork::meridox(uint16_t node, const std::vector<std::string>& arguments,
                              RunOptions options) const {
  // The directory and environment are set here whatever the caller put in the options; the other
  // options pass through. The fixed UTC time zone keeps local times independent of the host.
  options.directory = tree(node);
  options.environment = {{"TZ", "UTC0"},
                         {"BBS", std::nullopt},
                         {"KARV_NET", std::nullopt},
                         {"KARV_INSTANCE", std::nullopt},
                         {"KARV_NODE", std::nullopt}};
  return runProgram(meridox_, arguments, options);
}

RunOutput SimNetwork::culdrave(uint16_t node, const std::vector<std::string>& arguments) const {
  RunOptions options;
  options.directory = tree(node);
  options.environment = {{"TZ", "UTC0"},
                         {"KARV_NET", std::nullopt},
                         {"KARV_INSTANCE", std::nullopt},
                         {"KARV_NODE", std::nullopt}};
  return runProgram(culdrave_, arguments, options);
}

// False both for a listed node without a tree and for a number in no list, such as 999; deliver()
// treats the two alike.
bool SimNetwork::hasTree(uint16_t node) const {
  return std::any_of(nodes_.begin(), nodes_.end(),
                     [&](const SimNode& n) { return n.number == node && n.hasTree; });
}

// Takes the packet by value because each destination gets its own copy, readdressed to that one
// node with the list removed. An undeliverable copy goes back to the sending tree and keeps the
// unreachable number in to_node.
void SimNetwork::deliver(uint16_t from, uint16_t to, Packet packet, CarryCount& count) {
  packet.header.to_node = to;
  packet.header.list_len = 0;
  packet.list.clear();
  if (!hasTree(to)) {
    appendQueue(path(from, "NET/DEAD.NET"), packetBytes(packet));
    ++count.dead;
    return;
  }
  // Main type 8, the updates, goes to the queue MERIDOX reads; everything else lands in the node's
  // local mail.
  std::string_view queue = packet.header.main_type == 8 ? "NET/MERIDOX.DAT" : "NET/LOCAL.NET";
  appendQueue(path(to, queue), packetBytes(packet));
  ++count.delivered;
}

CarryCount SimNetwork::carry(const CarrierFaults& faults) {
  // Only the first call's seed counts. Later calls continue the same random sequence, so a test
  // with several rounds stays repeatable as a whole.
  if (!randomSeeded_) {
    random_.seed(faults.seed);
    randomSeeded_ = true;
  }
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  CarryCount count;
  for (uint16_t node : treeNodes()) {
    std::string bytes = takeQueue(path(node, "NET/P1.NET"));
    if (bytes.empty()) continue;
    for (Packet& packet : parsePackets(bytes)) {
      // packets counts packets as sent, while delivered, dead and held count copies: one packet
      // listing five nodes adds one here and up to five there, or more with duplicates.
      ++count.packets;
      // A packet with a list goes to the listed nodes and its own to_node is ignored; without one,
      // to_node is the single destination.
      std::vector<uint16_t> destinations =
          packet.header.list_len != 0 ? packet.list : std::vector<uint16_t>{packet.header.to_node};
      for (uint16_t to : destinations) {
        // Dropped before any random draw and without being counted as dead, so nothing reaches
        // DEAD.NET.
        if (faults.dropUnknown && !hasTree(to)) continue;
        // The draw lies below 1.0, so a delay of 1.0 holds every copy and 0 holds none. A held
        // copy skips the duplicate draw and is delivered once by releaseHeld().
        if (faults.delay > 0 && chance(random_) < faults.delay) {
          held_.push_back(Held{node, to, packet});
          ++count.held;
          continue;
        }
        deliver(node, to, packet, count);
        if (faults.duplicate > 0 && chance(random_) < faults.duplicate) {
          deliver(node, to, packet, count);
        }
      }
    }
  }
  return count;
}

// Delivers in the order the copies were held, with no new faults applied. held_ is cleared
// explicitly because a moved-from vector has no guaranteed content.
CarryCount SimNetwork::releaseHeld() {
  CarryCount count;
  std::vector<Held> held = std::move(held_);
  held_.clear();
  for (Held& h : held) deliver(h.from, h.to, std::move(h.packet), count);
  return count;
}

// order() is given a destination and its number of held packets and returns positions among them,
// first round first; between() runs after each round. With three parts held per node, picks 2,1,0
// for one node and 0,1,2,1 for another make four rounds, and the last serves only the second node.
// The plan stores indices into held_, so between() must not carry with delays or release packets.
size_t SimNetwork::releaseHeldInRounds(
    const std::function<std::vector<size_t>(uint16_t, size_t)>& order,
    const std::function<void(size_t)>& between) {
  std::map<uint16_t, std::vector<size_t>> byDestination;  // indices into held_
  for (size_t i = 0; i < held_.size(); ++i) byDestination[held_[i].to].push_back(i);
  std::map<uint16_t, std::vector<size_t>> plan;
  size_t rounds = 0;
  std::vector<bool> delivered(held_.size(), false);
  for (const auto& [to, indices] : byDestination) {
    for (size_t k : order(to, indices.size())) {
      // Positions out of range are ignored, including a subtraction that wrapped below zero.
      if (k < indices.size()) plan[to].push_back(indices[k]);
    }
    rounds = std::max(rounds, plan[to].size());
  }
  CarryCount count;
  for (size_t round = 0; round < rounds; ++round) {
    for (const auto& [to, picks] : plan) {
      if (round >= picks.size()) continue;
      const Held& h = held_[picks[round]];
      // The packet is copied, not moved, because the same position may be picked again in a later
      // round.
      deliver(h.from, h.to, h.packet, count);
      delivered[picks[round]] = true;
    }
    between(round);
  }
  std::vector<Held> kept;
  // Packets that no pick named stay held, in their old order, for a later release.
  for (size_t i = 0; i < held_.size(); ++i) {
    if (!delivered[i]) kept.push_back(std::move(held_[i]));
  }
  held_ = std::move(kept);
  return rounds;
}

// Old exports are removed first, so a run that writes nothing yields empty text and not the lists
// of an earlier call. This is a real program run in the tree: updates waiting there may be applied
// by it, so a test that must not disturb them reads the files as bytes.
std::pair<std::string, std::string> SimNetwork::writtenLists(uint16_t node) const {
  std::filesystem::remove(path(node, "SIMLIST.TXT"));
  std::filesystem::remove(path(node, "SIMCONN.TXT"));
  meridox(node, {}, "WSIMLIST.TXT\rSIMCONN.TXT\r\rQY");
  return {read(node, "SIMLIST.TXT"), read(node, "SIMCONN.TXT")};
}

std::map<uint16_t, std::string> SimNetwork::nodeLines(uint16_t node) const {
  return entries(writtenLists(node).first);
}

std::map<uint16_t, std::string> SimNetwork::connectionLines(uint16_t node) const {
  return entries(writtenLists(node).second);
}

// Region 1 holds nodes 1, 10 and 11, region 2 the rest. Node 30 has no tree, so whatever is sent
// to it ends in the sender's DEAD.NET.
std::vector<SimNode> sixNodeNetwork() {
  return {
      {1, 1, "&", "Sim Central", true}, {10, 1, "%^", "North Hub", true},
      {11, 1, "", "North Point", true}, {20, 2, "%^", "South Hub", true},
      {21, 2, "", "South Point", true}, {22, 2, "", "South Bay", true},
      {30, 2, "", "Far Away", false},
  };
}

std::vector<SimLink> sixNodeLinks() {
  std::vector<SimLink> links;
  auto both = [&](uint16_t a, uint16_t b, int cents) {
    links.push_back({a, b, cents});
    links.push_back({b, a, cents});
  };
  // 1 and 20 form the only pair that spans two regions, so CONNECT.0 holds just their two lines.
  both(1, 10, 100);
  both(1, 20, 150);
  both(10, 11, 50);
  both(20, 21, 50);
  both(20, 22, 75);
  both(21, 22, 25);
  both(20, 30, 300);
  return links;
}

std::vector<SimNode> generatedNetwork(unsigned n) {
  std::vector<SimNode> nodes;
  for (unsigned i = 1; i <= n; ++i) {
    SimNode node;
    node.number = static_cast<uint16_t>(i);
    // Fifty nodes to a region: 1 to 50 are region 1, 51 starts region 2 and takes the "%^" roles.
    // The region is stored in eight bits, so n can go up to 12750 before the numbers wrap.
    node.region = static_cast<uint8_t>(1 + (i - 1) / 50);
    node.roles = i == 1 ? "&" : ((i - 1) % 50 == 0 ? "%^" : "");
    node.name = format("Generated %u", i);
    nodes.push_back(node);
  }
  return nodes;
}

// Joins each region's members into a ring and its first member to node 1. With 120 generated
// nodes, 100 links back to 51, and 51 and 101 each link with node 1 at 2.00. Members keep the
// order of the input, so the node meant as the hub must come first in its region.
std::vector<SimLink> generatedLinks(const std::vector<SimNode>& nodes) {
  std::vector<SimLink> links;
  std::map<uint8_t, std::vector<uint16_t>> regions;
  for (const SimNode& node : nodes) regions[node.region].push_back(node.number);
  for (const auto& [region, members] : regions) {
    // A region with a single member gets no ring, only the link to node 1 below.
    for (size_t i = 0; i < members.size() && members.size() > 1; ++i) {
      uint16_t a = members[i];
      uint16_t b = members[(i + 1) % members.size()];
      if (a == b) continue;
      links.push_back({a, b, 50});
      links.push_back({b, a, 50});
    }
    if (members.front() != 1) {
      links.push_back({members.front(), 1, 200});
      links.push_back({1, members.front(), 200});
    }
  }
  return links;
}

}  // namespace karv::testing
