// Operations on a network's tables. All take the editor state and the network's index; node
// number 0 never names a node, so every lookup of 0 finds nothing. Table memory comes from
// VirtualAllocate with the network concerned kept, so these calls may evict other networks.
#pragma once

#include <cstdint>

#include "editor/nodedb/tables/network.h"
#include "editor/nodedb/tables/records.h"
#include "editor/nodedb/tables/tables.h"

namespace karv::editor {

struct EditorState;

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

// The cents a cost in dollars is stored as: kWithdrawnCost for a negative cost, else
// the truncation of cost x 100 + 0.5 from the single-precision value, kept within 0..32767
// (327.67 dollars at most; a value that is not a number counts as 0).
int16_t centsFromDollars(float dollars);

// Sets the connection from node A to target at cost dollars (negative: withdraws it), and
// with reported = 1 marks the node ConnectionsChanged and the network Modified. A
// non-negative cost to or from the own node first creates the neighbour's callout entry when
// it has none. Returns the target's record, A itself for a connection to itself, or null when
// the target does not exist or A already holds the full 248 slots (nothing is stored).
NodeRecord* setConnection(EditorState& state, unsigned net, NodeRecord& a, uint16_t target,
                          float cost, int reported);

// setConnection with the cost already stored as cents, as centsFromDollars gives it (-100
// withdraws the connection).
NodeRecord* setConnectionCents(EditorState& state, unsigned net, NodeRecord& a, uint16_t target,
                               int16_t stored, int reported);

// Enlarges a node's connection arrays by 8 slots (zeroed) and makes the routes stale.
// Returns false, changing nothing, when the node already holds 248 slots.
bool growConnections(EditorState& state, unsigned net, NodeRecord& a);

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
