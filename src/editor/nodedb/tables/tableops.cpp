/*
 * Creates, finds and changes the records of a network's tables, whose memory comes from an arena
 * that can evict other networks to make room. Adding a record goes the same way for each table:
 * refuse 0, return a record already present, install the index page, allocate, construct, then
 * link it in. Changes to nodes or connections also set routeRoot to 0 and clear the sorted bits
 * they invalidate, so that derived data is not used stale. releaseNetwork takes it all down again,
 * and pointers to records must not be kept across it.
 */
#include "editor/nodedb/tables/tableops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "common/filenames.h"
#include "common/records.h"
#include "editor/core/files.h"
#include "editor/core/state.h"
#include "editor/nodedb/tables/network.h"
#include "platform/file.h"

namespace karv::editor {
namespace {

// Installs the index page for number when it has none (a page is 256 record pointers).
template <typename T>
void ensurePage(EditorState& state, int keep, TableArena& memory, PagedIndex<T>& index,
                uint16_t number) {
  // Callers run this before they insert, because the index stores the record's pointer in its
  // page.
  if (index.hasPage(number)) return;
  void* page = memory.allocate(state, keep, PagedIndex<T>::kPageBytes);
  index.installPage(number, page);
}

size_t slotBlockBytes(unsigned slots) {
  return size_t{slots} * 2 * sizeof(uint16_t);
}

}  // namespace

NodeRecord* findRecord(const NodeTable& table, uint16_t key) {
  return table.find(key);
}

// With unlink set, the entry leaves both the index and the order list; dropping it from only one
// would leave walks and lookups disagreeing. Its block is not recycled here, so the caller can
// still read the returned record.
CalloutRecord* findRecord(CalloutTable& table, uint16_t key, bool unlink) {
  CalloutRecord* found = table.find(key);
  if (found != nullptr && unlink) {
    table.index().erase(key);
    auto& order = table.order();
    auto at = std::find(order.begin(), order.end(), found);
    if (at != order.end()) order.erase(at);
  }
  return found;
}

ContactRecord* findRecord(const ContactTable& table, uint16_t key) {
  return table.records.find(key);
}

NodeRecord* addNode(EditorState& state, unsigned net, uint16_t number) {
  if (number == 0) return nullptr;
  NetworkState& ns = state.states[net];
  if (NodeRecord* present = ns.nodes.find(number)) return present;
  // The network being extended is named as the one to keep, so that making room for the new record
  // does not evict the very table it goes into.
  int keep = static_cast<int>(net);
  ensurePage(state, keep, ns.memory, ns.nodes.index(), number);
  void* block = ns.memory.allocate(state, keep, sizeof(NodeRecord));
  auto* node = new (block) NodeRecord{};
  node->number = number;
  ns.nodes.index().insert(number, node);
  ++ns.nodeCount;
  ns.routeRoot = 0;
  return node;
}

CalloutRecord* addCallout(EditorState& state, unsigned net, uint16_t number) {
  if (number == 0) return nullptr;
  NetworkState& ns = state.states[net];
  if (CalloutRecord* present = ns.callouts.find(number)) return present;
  int keep = static_cast<int>(net);
  ensurePage(state, keep, ns.memory, ns.callouts.index(), number);
  void* block = ns.memory.allocate(state, keep, sizeof(CalloutRecord));
  auto* entry = new (block) CalloutRecord{};
  entry->number = number;
  ns.callouts.index().insert(number, entry);
  ns.callouts.order().push_front(entry);
  // The new entry went to the head whatever its number, so the list can no longer be taken as
  // sorted.
  ns.status &= static_cast<uint8_t>(~NetStatus::CalloutsSorted);
  return entry;
}

ContactRecord* addContact(EditorState& state, uint16_t number, ContactTable& table) {
  if (number == 0) return nullptr;
  if (ContactRecord* present = table.records.find(number)) return present;
  // The contact table is built while the current network's node table is walked to write
  // its routing files: evicting that network here would end the walk half-way.
  int keep = state.currentNetwork < state.states.size() ? int{state.currentNetwork} : -1;
  ensurePage(state, keep, table.memory, table.records.index(), number);
  void* block = table.memory.allocate(state, keep, sizeof(ContactRecord));
  auto* contact = new (block) ContactRecord{};
  putU16(contact->bytes, number);
  table.records.index().insert(number, contact);
  table.records.order().push_front(contact);
  return contact;
}

void clearContacts(EditorState& state, ContactTable& table) {
  table.records.clear();
  table.memory.releaseAll(state);
}

int16_t centsFromDollars(float dollars) {
  if (dollars < 0) return kWithdrawnCost;
  if (std::isnan(dollars)) return 0;
  double cents = static_cast<double>(dollars) * 100.0 + 0.5;
  if (cents >= 32767.0) return 32767;
  return static_cast<int16_t>(cents);
}

bool growConnections(EditorState& state, unsigned net, NodeRecord& a) {
  unsigned old = a.slotCount;
  // Growing from 240 to 248 is the last step; 256 would not fit the 8-bit slotCount.
  if (old + kSlotStep > kMaxSlots) return false;
  unsigned grown = old + kSlotStep;
  NetworkState& ns = state.states[net];
  auto* block = static_cast<uint16_t*>(
      ns.memory.allocate(state, static_cast<int>(net), slotBlockBytes(grown)));
  if (a.slotBlock != nullptr) {
    // Targets and costs are copied separately because the costs start right after the last target
    // slot. Going from 8 to 16 slots, the costs move from entries 8-15 to entries 16-23. The old
    // block is recycled only after both copies, and spans taken from it earlier are no longer
    // valid.
    std::memcpy(block, a.slotBlock, old * sizeof(uint16_t));
    std::memcpy(block + grown, a.slotBlock + old, old * sizeof(uint16_t));
    ns.memory.recycle(a.slotBlock, slotBlockBytes(old));
  }
  a.slotBlock = block;
  a.slotCount = static_cast<uint8_t>(grown);
  ns.status &= static_cast<uint8_t>(~NetStatus::ConnectionsSorted);
  ns.routeRoot = 0;
  return true;
}

NodeRecord* setConnection(EditorState& state, unsigned net, NodeRecord& a, uint16_t target,
                          float cost, int reported) {
  return setConnectionCents(state, net, a, target, centsFromDollars(cost), reported);
}

// Returns the target's record once the cost is stored or was already the same, the node itself for
// a connection to itself that is not withdrawn, and null for target 0, an unknown target or a full
// node.
NodeRecord* setConnectionCents(EditorState& state, unsigned net, NodeRecord& a, uint16_t target,
                               int16_t stored, int reported) {
  if (target == 0) return nullptr;
  NetworkState& ns = state.states[net];
  if (stored >= 0) {
    if (target == a.number) return &a;
    uint16_t own = state.networks[net].nodeNumber();
    uint16_t neighbour = 0;
    if (target == own) {
      neighbour = a.number;
    } else if (a.number == own) {
      neighbour = target;
    }
    // This comes before the target is looked up, so a connection from the own node to a number not
    // in the table still leaves a callout entry, although the call then returns null.
    if (neighbour != 0 && ns.callouts.find(neighbour) == nullptr) {
      CalloutRecord* entry = addCallout(state, net, neighbour);
      entry->edited |= CalloutEdited::Changed;
      entry->options = CalloutOption::N | CalloutOption::R;
      ns.markModified();
    }
  }
  NodeRecord* t = ns.nodes.find(target);
  if (t == nullptr) return nullptr;

  auto nodes = a.slotNodes();
  // A slot equal to slotCount means none found yet. The whole array is searched for the target
  // before a free slot is taken, since a free slot may lie in front of the target's own and using
  // it would store the target twice.
  unsigned slot = a.slotCount;
  for (unsigned i = 0; i < nodes.size(); ++i) {
    if (nodes[i] == target) {
      // An unchanged cost returns before any mark is touched, so sorted bits and computed routes
      // stay valid.
      if (a.slotCosts()[i] == stored) return t;
      slot = i;
      break;
    }
  }
  if (slot == a.slotCount) {
    for (unsigned i = 0; i < nodes.size(); ++i) {
      if (nodes[i] == 0) {
        slot = i;
        break;
      }
    }
  }
  if (slot == a.slotCount) {
    // A node holds at most 248 slots: a connection beyond them is refused.
    if (!growConnections(state, net, a)) return nullptr;
  }
  // Only a reported change is marked for saving and updates; the sorted bits and the route root
  // are reset either way, because the data they describe has changed. After growth, slot is the
  // first new entry: with 8 slots before, it is 8. The spans are fetched again below as the block
  // may have moved.
  if (reported == 1) ns.markModified();
  ns.status &= static_cast<uint8_t>(~NetStatus::ConnectionsSorted);
  ns.routeRoot = 0;
  if (reported == 1) a.state |= NodeState::ConnectionsChanged;
  a.state &= static_cast<uint8_t>(~NodeState::ConnectionsSorted);
  a.slotNodes()[slot] = target;
  a.slotCosts()[slot] = stored;
  return t;
}

int16_t connectionCost(const EditorState& state, unsigned net, uint16_t from, uint16_t to) {
  // Free slots hold 0, so without this test a search for 0 would return the cost left in one.
  if (to == 0) return kWithdrawnCost;
  const NodeRecord* node = state.states[net].nodes.find(from);
  if (node == nullptr) return kWithdrawnCost;
  auto nodes = node->slotNodes();
  for (unsigned i = 0; i < nodes.size(); ++i) {
    if (nodes[i] == to) return node->slotCosts()[i];
  }
  return kWithdrawnCost;
}

uint16_t findCoordinator(const EditorState& state, unsigned net, uint16_t value, uint16_t flagBit,
                         bool fallback) {
  enum { ByArea, ByRegion, All } by;
  switch (flagBit) {
    case NodeFlag::AreaCoordinator:
    case NodeFlag::Network_Server:
      by = ByArea;
      break;
    case NodeFlag::GroupCoordinator:
      by = ByRegion;
      break;
    case NodeFlag::NetworkCoordinator:
      by = All;
      break;
    default:
      return 0;
  }
  uint16_t lowest = 0;
  // The walk is ascending, so the first candidate is the lowest. A flagged candidate wins even
  // behind lower ones: with 12 unflagged and 30 flagged in region 7, the result is 30.
  for (const NodeRecord& node : state.states[net].nodes) {
    bool candidate = by == All || (by == ByArea && node.phone[0] == value) ||
                     (by == ByRegion && node.region == value);
    if (!candidate) continue;
    if (node.hasFlag(flagBit)) return node.number;
    if (lowest == 0) lowest = node.number;
  }
  return fallback ? lowest : 0;
}

void releaseNetwork(EditorState& state, unsigned net, bool removeFeedback) {
  NetworkState& ns = state.states[net];
  // The tables let go of their records before the arena releases the memory those records live in.
  ns.nodes.clear();
  std::vector<uint16_t>().swap(ns.selection);
  ns.callouts.clear();
  ns.memory.releaseAll(state);
  // A feedback file goes only once the packets it was sent in are on the disk; when they
  // cannot be synced, the files stay.
  if (removeFeedback && syncAppended(state)) {
    // Best effort: a file left behind goes out again with the next run's lines (a repeat).
    (void)platform::removeFiles(feedbackFilePattern(state.configuration.tempDirectory(), net));
  }
  // These pointers lead into the released memory and must not outlive it.
  ns.editNode = nullptr;
  ns.savedEditNode = nullptr;
  ns.editCallout = nullptr;
  ns.selectionCount = 0;
  ns.selectionCursor = 0;
  ns.selectionSub = 0;
  std::memset(ns.selectionFile, 0, sizeof ns.selectionFile);
  // Unsaved changes go with the tables (eviction keeps the mark of what it spills; a network
  // that is not loaded keeps the mark of its spill files).
  if (ns.has(NetStatus::Loaded)) ns.status &= static_cast<uint8_t>(~NetStatus::Unsaved);
  ns.status &= static_cast<uint8_t>(~NetStatus::Loaded);
}

}  // namespace karv::editor
