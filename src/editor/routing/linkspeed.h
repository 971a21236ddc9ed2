// The effective speed of the link between two nodes: the slower of their modem rates, capped
// by a modem network service on either side, then reduced to what the two modems have in
// common. The route phase divides connection costs by it; the node display shows it.
#pragma once

#include <cstdint>

#include "editor/nodedb/records.h"

namespace karv::editor {

// The cost in cents of the first slot of `from` naming node `to`; -100 (withdrawn, the same
// as absent) when there is none. The same value connectionCost gives for the two numbers.
int16_t slotCostTo(const NodeRecord& from, uint16_t to);

// Link speed in bits per second between nodes a and b (both records of one node table).
uint32_t linkSpeed(const NodeRecord& a, const NodeRecord& b);

}  // namespace karv::editor
