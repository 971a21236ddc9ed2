// A whole network of BBSes on one machine, for tests: one BBS tree per node in a scratch
// directory, each with its own CONFIG.DAT, STATUS.DAT, NETWORKS.DAT, MERIDOX.INI and copy of
// the network's lists, and a carrier that stands in for the network software between them.
//
// The carrier moves every packet of a node's outbound pending file (NET/P1.NET) to each of its
// destinations (the destination list, or to_node), as a single-destination packet appended to
// that node's NET/MERIDOX.DAT (main type 8) or NET/LOCAL.NET (every other type). A packet for a
// node that has no tree goes into the sender's NET/DEAD.NET, where CULDRAVE finds it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/fixture/bbsfiles.h"
#include "tests/fixture/run.h"
#include "tests/fixture/tempdir.h"

namespace karv::testing {

// One node of the network as the lists describe it.
struct SimNode {
  uint16_t number = 0;
  uint8_t region = 0;
  std::string roles;  // role characters of the node list: "&", "%^", "" ...
  std::string name;
  bool hasTree = true;  // false: the node is listed but runs no BBS here
};

// A directed connection of the lists, in cents.
struct SimLink {
  uint16_t from = 0;
  uint16_t to = 0;
  int cents = 0;
};

// What the carrier does wrong on purpose.
struct CarrierFaults {
  double duplicate = 0;  // chance that a delivered packet is delivered twice
  double delay = 0;      // chance that a packet is held back to a later carry
  uint32_t seed = 1;
  bool dropUnknown = false;  // a packet for a node without a tree is dropped, not made dead
};

struct CarryCount {
  size_t packets = 0;    // packets taken from outbound files
  size_t delivered = 0;  // single-destination packets appended to queues
  size_t dead = 0;       // copies put into a sender's DEAD.NET
  size_t held = 0;       // packets held back for a later carry
};

class SimNetwork {
 public:
  static constexpr const char* kNetworkName = "SIMNET";

  // meridox and culdrave: the built programs. Lays out one tree per node that has one; every
  // tree gets the same lists, in the region layout (BBSLIST.0 with a control line, BBSLIST.r,
  // CONNECT.r, CONNECT.0).
  SimNetwork(std::string meridox, std::string culdrave, std::vector<SimNode> nodes,
             std::vector<SimLink> links, std::string installOptions = "RouteAfterUpdate");

  const std::vector<SimNode>& nodes() const { return nodes_; }
  std::vector<uint16_t> treeNodes() const;
  bool hasTree(uint16_t node) const;
  // Host path of a node's tree, and of a file inside it ("NET/P1.NET").
  std::string tree(uint16_t node) const;
  std::string path(uint16_t node, std::string_view rel) const;
  std::string read(uint16_t node, std::string_view rel) const;
  void write(uint16_t node, std::string_view rel, std::string_view bytes) const;
  bool exists(uint16_t node, std::string_view rel) const;
  // Appends bytes to a queue file of a node in one write under its advisory lock, as the
  // network software delivers.
  void append(uint16_t node, std::string_view rel, std::string_view bytes) const;

  // Runs MERIDOX or CULDRAVE in a node's tree (TZ=UTC0, no BBS variables).
  // fileSizeLimit (bytes, -1 none) stands in for a full disk: writes beyond it fail.
  RunOutput meridox(uint16_t node, const std::vector<std::string>& arguments, std::string keys = {},
                    int64_t fileSizeLimit = -1) const;
  RunOutput culdrave(uint16_t node, const std::vector<std::string>& arguments = {}) const;
  // Runs MERIDOX with options of the caller's own (input, file-size limit, a kill at a chosen
  // moment); the directory and environment are the tree's.
  RunOutput meridox(uint16_t node, const std::vector<std::string>& arguments,
                    RunOptions options) const;

  // One carry: every tree's outbound file is emptied into the queues of its destinations.
  CarryCount carry(const CarrierFaults& faults = {});
  // Packets the carrier holds back (delayed), waiting for a later carry.
  size_t heldPackets() const { return held_.size(); }
  // Delivers every held packet, in the order they were taken.
  CarryCount releaseHeld();
  // Delivers the held packets in rounds, as a network that carries the parts of one update over
  // separate calls, late, twice or out of order. For each destination with n held packets,
  // order(to, n) gives the indices (0 = the first taken) it gets, one a round; an index given
  // twice is delivered twice, one not given stays held. After round k, between(k) runs (the
  // receivers' starts). Returns the number of rounds.
  size_t releaseHeldInRounds(const std::function<std::vector<size_t>(uint16_t, size_t)>& order,
                             const std::function<void(size_t)>& between);

  // The node list of a tree in the whole-network form: MERIDOX's "W" command into a file, read
  // back as one line per node ("@n ..."), keyed by node number.
  std::map<uint16_t, std::string> nodeLines(uint16_t node) const;
  // The connection lines of a tree, whole-network form, keyed by source node.
  std::map<uint16_t, std::string> connectionLines(uint16_t node) const;

 private:
  struct Held {
    uint16_t from;
    uint16_t to;
    Packet packet;
  };
  void deliver(uint16_t from, uint16_t to, Packet packet, CarryCount& count);
  void writeLists(uint16_t node) const;
  std::pair<std::string, std::string> writtenLists(uint16_t node) const;

  TempDir root_{false};
  std::string meridox_;
  std::string culdrave_;
  std::vector<SimNode> nodes_;
  std::vector<SimLink> links_;
  std::vector<Held> held_;
  std::mt19937 random_;
  bool randomSeeded_ = false;
};

// A small region network: coordinator 1 (region 1, "&"), region coordinators 10 (region 1)
// and 20 (region 2), each also the coordinator of its region's area code ("%^"), plain nodes
// 11, 21 and 22, and node 30, which is listed but has no BBS tree here (what is sent to it
// ends in DEAD.NET); links both ways along the tree and between 21 and 22. Every node of region r
// has area code 200 + r.
std::vector<SimNode> sixNodeNetwork();
std::vector<SimLink> sixNodeLinks();

// A generated region network of n nodes (n >= 3): node 1 coordinates, regions of about 50
// nodes each with its first node as region and area coordinator, links inside each region along a
// ring plus a link from every region coordinator to node 1.
std::vector<SimNode> generatedNetwork(unsigned n);
std::vector<SimLink> generatedLinks(const std::vector<SimNode>& nodes);

}  // namespace karv::testing
