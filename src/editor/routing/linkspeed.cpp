#include "editor/routing/linkspeed.h"

namespace karv::editor {

int16_t slotCostTo(const NodeRecord& from, uint16_t to) {
  if (to == 0) return -100;
  auto nodes = from.slotNodes();
  for (unsigned k = 0; k < nodes.size(); ++k) {
    if (nodes[k] == to) return from.slotCosts()[k];
  }
  return -100;
}

uint32_t linkSpeed(const NodeRecord& a, const NodeRecord& b) {
  uint32_t r = a.rate < b.rate ? a.rate : b.rate;
  if (r == 0) r = 1;

  // A modem network service carries at most 2400 bits per second, and only 1200 unless the
  // node's rate is above 2400; a free (zero-cost) connection either way lifts the cap.
  if (((a.flags | b.flags) & NodeFlag::Modem_Network_Service) != 0 && r > 1200) {
    if (slotCostTo(a, b.number) != 0 && slotCostTo(b, a.number) != 0) {
      r = r > 2400 ? 2400 : 1200;
    }
  }
  if (r <= 2400) return r;

  const uint16_t common = a.flags & b.flags;
  const uint16_t common2 = a.flags2 & b.flags2;
  auto both = [common](uint16_t bits) { return (common & bits) != 0; };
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

}  // namespace karv::editor
