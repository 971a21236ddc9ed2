/*
 * Feeds two nodes' modem data to linkSpeedOf, and searches their slots for a free direction only
 * when it asks.
 */
#include "editor/routing/linkspeed.h"

namespace karv::editor {

int16_t slotCostTo(const NodeRecord& from, uint16_t to) {
  if (to == 0) return kWithdrawnCost;
  auto nodes = from.slotNodes();
  for (unsigned k = 0; k < nodes.size(); ++k) {
    if (nodes[k] == to) return from.slotCosts()[k];
  }
  // Absent is negative, not 0, so a missing connection never counts as free.
  return kWithdrawnCost;
}

uint32_t linkSpeed(const NodeRecord& a, const NodeRecord& b) {
  return linkSpeedOf({a.rate, a.flags, a.flags2}, {b.rate, b.flags, b.flags2},
                     [&] { return slotCostTo(a, b.number) != 0 && slotCostTo(b, a.number) != 0; });
}

}  // namespace karv::editor
