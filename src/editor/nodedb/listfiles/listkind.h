// The kinds of list file and the ways a list file is applied, shared by the readers of each
// kind and the reader that picks one by kind (listread.h).
#pragma once

#include <cstdint>

namespace karv::editor {

// Kinds of list file (readListFile's kind argument).
enum class ListKind : uint8_t {
  NodeList = 1,        // BBSLIST.*
  ConnectionList = 2,  // CONNECT.*
  Callout = 3,         // CALLOUT.NET
  Alias = 4,           // ALIASES.NET (line reader: the services' readAliasLine)
  Subscriber = 5,      // N<sub>.NET (line reader: the services' readSubscriberLine)
};

// Which file of a network a node list or connection list is, as far as its reader cares:
// whether the nodes it creates (and, in a node list, every node its '@' tokens name) are put
// into a region, and which entry of nodeListTime / connectTime its '~' line sets.
//   loose()             a file that leaves regions alone: spill files, change files, the
//                       recovery set, CONNECT.0 and its pending additions; '~' sets entry 0
//   whole()             the whole-network file (BBSLIST.NET, CONNECT.NET, a file the sysop
//                       reads with "R"): nodes are put into region 0 (a node-list ':' token
//                       then gives the node's own); '~' sets entry 0
//   regionFile(r)       BBSLIST.r / CONNECT.r of region r (1-255): nodes go into region r and
//                       '~' sets entry r
//   pendingUpdate(r, k) the k-th pending update of region r (k = 1-3), the file numbered
//                       r + 256 x k: read in update mode, otherwise as region r's file
class ListFileId {
 public:
  static constexpr ListFileId loose() { return ListFileId(Part::Loose, 0, 0); }
  static constexpr ListFileId whole() { return ListFileId(Part::Whole, 0, 0); }
  static constexpr ListFileId regionFile(uint8_t region) {
    return ListFileId(Part::Region, region, 0);
  }
  static constexpr ListFileId pendingUpdate(uint8_t region, uint8_t update) {
    return ListFileId(Part::PendingUpdate, region, update);
  }
  // A region's file (update 0) or one of its pending updates (update 1-3).
  static constexpr ListFileId ofRegion(uint8_t region, uint8_t update) {
    return update == 0 ? regionFile(region) : pendingUpdate(region, update);
  }

  // The region the file belongs to: r for a region file or a pending update, else 0. It is
  // the region a placing file puts nodes into and the entry its '~' line sets.
  constexpr uint8_t region() const { return region_; }
  // True when the reader puts nodes into region(): every file but a loose one.
  constexpr bool placesNodes() const { return part_ != Part::Loose; }
  constexpr bool isPendingUpdate() const { return part_ == Part::PendingUpdate; }
  // The number in the file's name (BBSLIST.n, CONNECT.n) of a region file or a pending
  // update: r, or r + 256 x k.
  constexpr unsigned fileNumber() const { return region_ + 256u * update_; }

 private:
  enum class Part : uint8_t { Loose, Whole, Region, PendingUpdate };

  constexpr ListFileId(Part part, uint8_t region, uint8_t update)
      : part_(part), region_(region), update_(update) {}

  Part part_;
  uint8_t region_;
  uint8_t update_;  // 1-3 for a pending update, else 0
};

// How a list file is applied.
//   BaseMode    builds the tables from the network's own files and marks nothing;
//   UpdateMode  applies changes on top (region updates; BBSLIST.UPD and CONNECT.UPD go through
//               applyUpdateText, entry by entry): every node it touches is marked and the
//               network Modified;
//   RestoreMode re-applies a network's spill files: UpdateMode, and a node line also restores
//               the Deleted bit and the region the line gives (a spill line carries the node's
//               whole state), region times are only filled in where missing, and a connection
//               list marks each node it names ConnectionsChanged.
enum ListMode : int { BaseMode = 0, UpdateMode = 1, RestoreMode = 2 };

}  // namespace karv::editor
