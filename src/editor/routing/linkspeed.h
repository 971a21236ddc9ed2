// The effective speed of the link between two nodes: the slower of their modem rates, capped
// by a modem network service on either side, then reduced to what the two modems have in
// common. The route phase divides connection costs by it; the node display shows it.
#pragma once

#include <cstdint>

#include "editor/nodedb/network_tables.h"

namespace karv::editor {

// The cost in cents of the first slot of `from` naming node `to`; kWithdrawnCost (the same
// as absent) when there is none. The same value connectionCost gives for the two numbers.
int16_t slotCostTo(const NodeRecord& from, uint16_t to);

// The modem data of one end of a link.
struct LinkEnd {
  uint32_t rate;
  uint16_t flags;
  uint16_t flags2;
};

// The link speed of two ends. noFreeDirection() tells whether neither of the two directed
// connections costs 0; it is asked only when a modem network service could cap the speed.
template <typename NoFreeDirection>
uint32_t linkSpeedOf(const LinkEnd& a, const LinkEnd& b, NoFreeDirection noFreeDirection) {
  uint32_t r = a.rate < b.rate ? a.rate : b.rate;
  if (r == 0) r = 1;

  // A modem network service carries at most 2400 bits per second, and only 1200 unless the
  // rate is above 2400; a free (zero-cost) connection either way lifts the cap.
  if (((a.flags | b.flags) & NodeFlag::Modem_Network_Service) != 0 && r > 1200 &&
      noFreeDirection()) {
    r = r > 2400 ? 2400 : 1200;
  }
  if (r <= 2400) return r;

  const unsigned common = a.flags & b.flags;
  const unsigned common2 = a.flags2 & b.flags2;
  auto both = [common](unsigned bits) { return (common & bits) != 0; };
  if (r >= 57600 && (common2 & NodeFlag2::ISDN) != 0) return 57600;
  if (r >= 115200 && both(NodeFlag::USR_HST)) return 33600;
  if (r >= 28800 && both(NodeFlag::V34 | NodeFlag::VFC)) return 28800;
  if (r >= 57600 && both(NodeFlag::USR_HST)) return 21600;
  if (r >= 19200 && both(NodeFlag::Telebit_PEP)) return 19200;
  if (r >= 38400 && both(NodeFlag::USR_HST)) return 16800;
  if (r >= 14400 && both(NodeFlag::USR_HST | NodeFlag::V32bis)) return 14400;
  if (r >= 9600 &&
      both(NodeFlag::USR_HST | NodeFlag::Hayes_Series_V | NodeFlag::V32 | NodeFlag::Compucom_CSP)) {
    return 9600;
  }
  return 2400;
}

// Link speed in bits per second between nodes a and b (both records of one node table).
uint32_t linkSpeed(const NodeRecord& a, const NodeRecord& b);

}  // namespace karv::editor
