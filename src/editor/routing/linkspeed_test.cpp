#include "editor/routing/linkspeed.h"

#include <gtest/gtest.h>

#include "tests/support/netgen.h"

namespace karv::editor {
namespace {

struct SpeedCase {
  const char* what;
  uint32_t rateA, rateB;
  uint16_t flagsA, flagsB;
  uint16_t flags2A, flags2B;
  uint32_t expected;
};

constexpr uint16_t HST = NodeFlag::USR_HST;
constexpr uint16_t V34 = NodeFlag::V34;
constexpr uint16_t VFC = NodeFlag::VFC;
constexpr uint16_t PEP = NodeFlag::Telebit_PEP;
constexpr uint16_t V32 = NodeFlag::V32;
constexpr uint16_t V32B = NodeFlag::V32bis;
constexpr uint16_t HAYES = NodeFlag::Hayes_Series_V;
constexpr uint16_t CSP = NodeFlag::Compucom_CSP;
// A bit of flags2, so it belongs in the flags2 columns; the constants above are bits of flags.
constexpr uint16_t ISDN = NodeFlag2::ISDN;

// Where several steps could match, their order in linkSpeedOf decides. With 115200 and 57600 the
// slower rate is 57600, so shared USR_HST misses the 115200 step and gives 21600; sharing V.34 as
// well stops earlier, at 28800.
const SpeedCase kCases[] = {
    {"rate 0 counts as 1", 0, 9600, 0, 0, 0, 0, 1},
    {"slower rate at or below 2400", 2400, 9600, HST, HST, 0, 0, 2400},
    {"no common modem", 9600, 9600, 0, 0, 0, 0, 2400},
    {"USR_HST 115200 and 57600", 115200, 57600, HST, HST, 0, 0, 21600},
    {"USR_HST and V.34 both", 115200, 57600, HST | V34, HST | V34, 0, 0, 28800},
    {"USR_HST at 115200", 115200, 115200, HST, HST, 0, 0, 33600},
    {"ISDN first", 115200, 115200, HST, HST, ISDN, ISDN, 57600},
    {"ISDN on one side only", 57600, 57600, 0, 0, ISDN, 0, 2400},
    {"V.FC at 28800", 28800, 38400, VFC, VFC, 0, 0, 28800},
    {"V.34 below 28800", 19200, 28800, V34, V34, 0, 0, 2400},
    {"Telebit_PEP", 19200, 19200, PEP, PEP, 0, 0, 19200},
    {"USR_HST at 38400", 38400, 38400, HST, HST, 0, 0, 16800},
    {"V.32bis", 14400, 19200, V32B, V32B, 0, 0, 14400},
    {"USR_HST at 14400", 14400, 14400, HST, HST, 0, 0, 14400},
    {"V.32", 9600, 14400, V32, V32, 0, 0, 9600},
    {"Hayes_Series_V", 9600, 9600, HAYES, HAYES | V32, 0, 0, 9600},
    {"Compucom_CSP", 12000, 9600, CSP, CSP, 0, 0, 9600},
    {"flags not in common", 9600, 9600, V32, HST, 0, 0, 2400},
};

TEST(LinkSpeed, ModemTable) {
  for (const SpeedCase& c : kCases) {
    netgen::OneNetwork w;
    NodeRecord& a = w.node(1, c.rateA, c.flagsA);
    NodeRecord& b = w.node(2, c.rateB, c.flagsB);
    a.flags2 = c.flags2A;
    b.flags2 = c.flags2B;
    EXPECT_EQ(linkSpeed(a, b), c.expected) << c.what;
    EXPECT_EQ(linkSpeed(b, a), c.expected) << c.what << " (reversed)";
  }
}

TEST(LinkSpeed, ModemNetworkServiceCapUnlessAFreeDirection) {
  struct Case {
    const char* what;
    uint32_t rateA;
    float costAB, costBA;  // negative: no connection that way
    uint32_t expected;
  };
  const Case cases[] = {
      {"2400 and 9600, 1.00 both ways", 2400, 1.00f, 1.00f, 1200},
      {"one direction free", 2400, 1.00f, 0.00f, 2400},
      {"free the other way", 2400, 0.00f, 1.00f, 2400},
      {"no connection back counts as -1.00", 2400, 1.00f, -1.0f, 1200},
      {"above 2400 capped to 2400", 14400, 1.00f, 1.00f, 2400},
      {"1200 stays", 1200, 1.00f, 1.00f, 1200},
      {"300 stays", 300, 1.00f, 1.00f, 300},
  };
  for (const Case& c : cases) {
    netgen::OneNetwork w;
    NodeRecord& a = w.node(1, c.rateA, NodeFlag::Modem_Network_Service | HST);
    NodeRecord& b = w.node(2, 9600, HST);
    if (c.costAB >= 0) w.connect(1, 2, c.costAB);
    if (c.costBA >= 0) w.connect(2, 1, c.costBA);
    EXPECT_EQ(linkSpeed(a, b), c.expected) << c.what;
    EXPECT_EQ(linkSpeed(b, a), c.expected) << c.what << " (reversed)";
  }
}

TEST(LinkSpeed, SlotCostIsTheFirstSlotNamingTheNode) {
  netgen::OneNetwork w;
  NodeRecord& a = w.node(1);
  w.node(2);
  w.node(3);
  EXPECT_EQ(slotCostTo(a, 2), -100);
  w.connect(1, 3, 0.5f);
  w.connect(1, 2, 1.25f);
  EXPECT_EQ(slotCostTo(a, 2), 125);
  EXPECT_EQ(slotCostTo(a, 3), 50);
  w.connect(1, 2, -1.0f);
  EXPECT_EQ(slotCostTo(a, 2), -100);
  EXPECT_EQ(slotCostTo(a, 0), -100);
}

}  // namespace
}  // namespace karv::editor
