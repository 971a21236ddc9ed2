// The node database's tables as the rest of the editor sees them: a network's state and its
// tables, the operations on them, the selection, and the one source of table memory. The
// tables know nothing of files: they never include the list files. This header declares the
// memory and table operations the rest of the editor uses itself, and holds four headers of
// tables/ whole, since the rest of the editor uses what is in them:
//   tables/records.h    NodeRecord, CalloutRecord, ContactRecord and their bit names
//   tables/tables.h     the node table (ascending, indexed by number) and the head-ordered
//                       callout and contact tables
//   tables/network.h    NetworkState (one per network for the whole run) and its status bits;
//                       it brings tables/arena.h (a network's table memory) and
//                       tables/liststamps.h (the stamps of its list files) with it
//   tables/selection.h  the selection: a network's ascending set of node numbers
// Inside only: the rest of tables/memory.h and tables/tableops.h (freeing a block off the
// budget, the cents a cost is stored as, growing a node's connection arrays), which include
// this header and add those parts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "editor/nodedb/tables/network.h"
#include "editor/nodedb/tables/records.h"
#include "editor/nodedb/tables/selection.h"
#include "editor/nodedb/tables/tables.h"

namespace karv::editor {

struct EditorState;

// --- Table memory -------------------------------------------------------------------------
//
// VirtualAllocate is the one source of table memory. Every block is charged to a budget (the
// installation setting memoryLimit; 0 means no limit, and then nothing is ever evicted). When
// a block does not fit, other networks are evicted in order of cheapness and the allocation is
// tried again after each one:
//   1. networks that are not loaded (their tables are released),
//   2. networks that are not modified (they can be read again from their files),
//   3. all other networks, after their changes have been written to the spill files
//      BBSLIST.n and CONNECT.n in the temporary directory (re-applied when n is loaded again),
// then the alias table is freed. When even that does not help, the program ends through
// abortEditor with return code 12. The network given as keep is never evicted.

// A zero-filled block of size bytes charged to the budget; never returns null.
void* VirtualAllocate(EditorState& state, int keep, size_t size);
// Frees a block from VirtualAllocate and credits its size.
void VirtualFree(EditorState& state, void* block, size_t size);

// Charges size bytes without handing out a block, for memory that a container of its own
// holds; evicts and aborts exactly like VirtualAllocate.
void VirtualReserve(EditorState& state, int keep, size_t size);
// Credits bytes charged with VirtualReserve.
void VirtualRelease(EditorState& state, size_t size);

// The memory still available: what is left of the budget, or what the system reports when
// there is no limit.
uint64_t freeMemory(const EditorState& state);

// --- Operations on a network's tables -----------------------------------------------------
//
// All take the editor state and the network's index; node number 0 never names a node, so
// every lookup of 0 finds nothing. Table memory comes from VirtualAllocate with the network
// concerned kept, so these calls may evict other networks.

// Lookups by number; null for key 0 and for absent numbers. With unlink, a found callout
// entry is taken out of its table (the record itself stays valid).
NodeRecord* findRecord(const NodeTable& table, uint16_t key);
CalloutRecord* findRecord(CalloutTable& table, uint16_t key, bool unlink = false);
ContactRecord* findRecord(const ContactTable& table, uint16_t key);

// Creates a zeroed node with this number in its place in ascending order, counts it and
// makes the routes stale. Returns the existing node when the number is present, null for 0.
NodeRecord* addNode(EditorState& state, unsigned net, uint16_t number);

// Creates a callout entry (windows not set) at the head of the table and clears
// CalloutsSorted. Returns the existing entry when the number is present, null for 0.
CalloutRecord* addCallout(EditorState& state, unsigned net, uint16_t number);

// Creates a zeroed contact record for the node at the head of the contact table (its memory
// is charged keeping the current network, whose node table the routing files are written
// from). Returns the existing record when present, null for 0.
ContactRecord* addContact(EditorState& state, uint16_t number, ContactTable& table);
// Frees every contact record and credits its memory.
void clearContacts(EditorState& state, ContactTable& table);

// Sets the connection from node A to target at cost dollars (negative: withdraws it), and
// with reported = 1 marks the node ConnectionsChanged and the network Modified. A
// non-negative cost to or from the own node first creates the neighbour's callout entry when
// it has none. Returns the target's record, A itself for a connection to itself, or null when
// the target does not exist or A already holds the full 248 slots (nothing is stored).
NodeRecord* setConnection(EditorState& state, unsigned net, NodeRecord& a, uint16_t target,
                          float cost, int reported);

// setConnection with the cost already stored as cents, as the list readers store it (-100
// withdraws the connection).
NodeRecord* setConnectionCents(EditorState& state, unsigned net, NodeRecord& a, uint16_t target,
                               int16_t stored, int reported);

// The cost in cents stored in the first slot of node `from` naming `to`; kWithdrawnCost when
// `from` does not exist or has no such slot.
int16_t connectionCost(const EditorState& state, unsigned net, uint16_t from, uint16_t to);

// The coordinator among the candidates for value: area code (AreaCoordinator,
// Network_Server), region (GroupCoordinator) or every node (NetworkCoordinator). The first
// candidate in node order holding flagBit, else the lowest-numbered candidate when fallback
// is set, else 0. Any other flagBit gives 0.
uint16_t findCoordinator(const EditorState& state, unsigned net, uint16_t value, uint16_t flagBit,
                         bool fallback);

// Frees the network's tables (nodes with their slots, selection, callouts), with
// removeFeedback also its pending feedback files MXQ*.n in the temporary directory, and
// clears the references into them and Loaded. The node count, the update times, the
// coordinators and the other status bits are kept.
void releaseNetwork(EditorState& state, unsigned net, bool removeFeedback);

}  // namespace karv::editor
