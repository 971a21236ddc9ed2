// Operations on a network's tables, the inside part the list readers use: the cents a cost is
// stored as and growing a node's connection arrays. The rest is in the tables' face
// (network_tables.h).
#pragma once

#include <cstdint>

#include "editor/nodedb/network_tables.h"

namespace karv::editor {

// The cents a cost in dollars is stored as: kWithdrawnCost for a negative cost, else
// the truncation of cost x 100 + 0.5 from the single-precision value, kept within 0..32767
// (327.67 dollars at most; a value that is not a number counts as 0).
int16_t centsFromDollars(float dollars);

// Enlarges a node's connection arrays by 8 slots (zeroed) and makes the routes stale.
// Returns false, changing nothing, when the node already holds 248 slots.
bool growConnections(EditorState& state, unsigned net, NodeRecord& a);

}  // namespace karv::editor
