// The working state of one network: its tables, the facts derived from them and its status
// bits. One NetworkState exists per NETWORKS.DAT entry for the whole run; its tables come and
// go with loading and releasing.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/core/state.h"
#include "editor/nodedb/tables/arena.h"
#include "editor/nodedb/tables/liststamps.h"
#include "editor/nodedb/tables/records.h"
#include "editor/nodedb/tables/tables.h"

namespace karv::editor {

// NetworkState::status bits.
struct NetStatus {
  static constexpr uint8_t Loaded = 0x01;             // tables are loaded
  static constexpr uint8_t Modified = 0x02;           // changed since start-up
  static constexpr uint8_t Accessed = 0x04;           // loaded at least once
  static constexpr uint8_t IsCoordinator = 0x08;      // the own node is the network coordinator
  static constexpr uint8_t ConnectionsSorted = 0x10;  // every node's slots are sorted
  static constexpr uint8_t CalloutsSorted = 0x20;     // the callout table is ascending
  static constexpr uint8_t Unsaved = 0x40;            // changed since last loaded or saved
  static constexpr uint8_t ConditionMode = 0x80;      // the condition editor is active
};

struct NetworkState {
  // Per region (1-255) the time of that region's node-list / connection-list file; index 0
  // is the whole-network list. A nonzero entry also means that the region exists.
  std::array<uint32_t, 256> nodeListTime{};
  std::array<uint32_t, 256> connectTime{};
  NodeRecord* editNode = nullptr;        // node editor's current node (or condition template)
  NodeRecord* savedEditNode = nullptr;   // node current when the condition editor was entered
  CalloutRecord* editCallout = nullptr;  // callout editor's current entry
  uint16_t selectionSub = 0;             // subscriber list held in the selection
  uint16_t selectionCount = 0;           // entries used in the selection array
  uint16_t selectionCursor = 0;
  uint16_t areaCoordinator = 0;     // "AC" of the own node's area code
  uint16_t groupCoordinator = 0;    // "GC" of the own node's region
  uint16_t networkCoordinator = 0;  // "NC"
  uint16_t requestRoute = 0;        // where change requests go; 0 on the coordinator
  uint16_t routeRoot = 0;           // root of the last route computation; 0 = stale
  uint8_t status = 0;               // NetStatus bits
  uint8_t ownRegion = 0;
  char selectionFile[81] = {};  // subscriber-list file of the selection
  char control[9] = {};         // region-index control string ("" or text + blank)

  // Table anchors.
  NodeTable nodes;                  // ascending by node number
  CalloutTable callouts;            // insertion order until sorted
  std::vector<uint16_t> selection;  // selection array; empty = absent; size = capacity
  uint16_t nodeCount = 0;           // records created since last loaded empty
  TableArena memory;                // where the records and slot arrays live
  // Connections a list file named beyond a node's 248 slots (node, how many), collected while
  // the network is read and reported at the end of the load.
  std::vector<std::pair<uint16_t, unsigned>> ignoredConnections;
  // Node-list lines read since the network was last loaded or saved that the reader could not
  // take whole (reported as they were read): a save asks before it writes over the lists.
  unsigned damagedLines = 0;
  // The network's list files as this run last read or wrote them (not taken before the first
  // load): a save that finds them otherwise knows another program wrote them.
  ListSnapshot lists;
  // The spill files this run wrote for the network (BBSLIST.n, CONNECT.n in the temporary
  // directory) while it is evicted; not there otherwise.
  platform::FileStamp spilled[2];

  bool has(uint8_t bit) const { return (status & bit) != 0; }
  // A change to the tables: Modified for the run, Unsaved until the next save.
  void markModified() { status |= NetStatus::Modified | NetStatus::Unsaved; }
  std::string_view controlText() const { return {control, strnlen(control, sizeof control)}; }
};

inline NetworkState& EditorState::network(unsigned net) {
  return states[net];
}

}  // namespace karv::editor
