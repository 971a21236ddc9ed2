// The records of a network's tables: nodes with their connection slots, callout entries and
// contact records, with the bit names the node list, the callout file and the editors use.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "common/bytes.h"

namespace karv::editor {

// Node flags (NodeRecord::flags); the comment gives the node-list character.
struct NodeFlag {
  static constexpr uint16_t BBS_Front_End = 0x0001;          // '\'
  static constexpr uint16_t Telebit_PEP = 0x0002;            // '|'
  static constexpr uint16_t USR_HST = 0x0004;                // '<'
  static constexpr uint16_t Hayes_Series_V = 0x0008;         // '>'
  static constexpr uint16_t AreaCoordinator = 0x0010;        // '^'
  static constexpr uint16_t V32 = 0x0020;                    // '!'  (V.32)
  static constexpr uint16_t V32bis = 0x0040;                 // '$'  (V.32bis)
  static constexpr uint16_t Modem_Network_Service = 0x0080;  // '='
  static constexpr uint16_t GroupCoordinator = 0x0100;       // '%'
  static constexpr uint16_t NetworkCoordinator = 0x0200;     // '&'
  static constexpr uint16_t Compucom_CSP = 0x0400;           // '/'
  static constexpr uint16_t Network_Server = 0x0800;         // '+'
  static constexpr uint16_t FAX = 0x1000;                    // '?'
  static constexpr uint16_t Terminal_Node = 0x2000;          // '_'
  static constexpr uint16_t VFC = 0x4000;                    // '~'  (V.FC)
  static constexpr uint16_t V34 = 0x8000;                    // '-'  (V.34)
};

// NodeRecord::flags2 bits.
struct NodeFlag2 {
  static constexpr uint16_t ISDN = 0x0001;  // ';'
};

// NodeRecord::state bits.
struct NodeState {
  static constexpr uint8_t Changed = 0x01;             // node data changed (goes into updates)
  static constexpr uint8_t ConnectionsChanged = 0x02;  // its connection list changed
  static constexpr uint8_t Added = 0x04;               // created while applying an update
  static constexpr uint8_t Deleted = 0x08;             // deleted; stays in the table, marked
  static constexpr uint8_t ConnectionsSorted = 0x10;   // its slots are in ascending order
};

// The hop count of a node that the last route computation did not reach.
inline constexpr uint16_t kUnreachedHops = 0xFFFF;
// The flow field of the root of the last route computation; its hops field then holds the
// average hop count of the reached nodes, in hundredths.
inline constexpr uint16_t kRootFlow = 0xFFFF;
// The cost in cents stored for a withdrawn connection, and given for one that does not exist;
// every negative cost counts as withdrawn.
inline constexpr int16_t kWithdrawnCost = -100;

// The highest number of connection slots a node can hold (slotCount is 8 bits, steps of 8).
inline constexpr unsigned kMaxSlots = 248;
inline constexpr unsigned kSlotStep = 8;

// One node of a network. The connection slots live in the network's table memory: slotCount
// target numbers followed by slotCount costs in one block. The block belongs to the table; a
// NodeRecord copied out of the table (the condition editor's template) must not keep it.
struct NodeRecord {
  static constexpr size_t kAliasLength = 8;  // characters of the alias that are used

  uint16_t number = 0;
  uint32_t rate = 0;         // bits per second
  uint16_t flags = 0;        // NodeFlag bits
  uint16_t flags2 = 0;       // NodeFlag2 bits
  int32_t registration = 0;  // KARV registration number, 0 = none
  uint16_t phone[3] = {};    // area code, exchange, line; area code 0 = no phone
  uint8_t region = 0;        // 0-255
  char name[40] = {};        // NUL-terminated, at most 39 characters
  char alias[9] = {};        // at most kAliasLength characters are used
  uint8_t state = 0;         // NodeState bits
  uint16_t hops = 0;         // routing fields (route computation; kUnreachedHops: not reached)
  uint16_t flow = 0;
  uint8_t serverHops = 0;
  uint8_t slotCount = 0;  // capacity of the connection arrays, a multiple of 8
  uint16_t firstHop = 0;
  uint16_t via = 0;
  uint16_t cost = 0;              // route cost in hundredths
  uint16_t* slotBlock = nullptr;  // slotCount targets, then slotCount costs; null when none

  // The connection slots in slot order: target node numbers (0 = free slot) and costs in
  // cents (negative = withdrawn, see kWithdrawnCost). Both always have slotCount entries.
  std::span<uint16_t> slotNodes() const { return {slotBlock, slotCount}; }
  std::span<int16_t> slotCosts() const {
    return {reinterpret_cast<int16_t*>(slotBlock + slotCount), slotCount};
  }

  bool hasFlag(uint16_t bit) const { return (flags & bit) != 0; }
  bool isDeleted() const { return (state & NodeState::Deleted) != 0; }
  // The alias as text (at most 8 characters) and the name as text.
  std::string_view aliasText() const { return {alias, strnlen(alias, kAliasLength)}; }
  std::string_view nameText() const { return {name, strnlen(name, sizeof name)}; }
};

// CalloutRecord::options bits; the comment gives the callout-file character and the letter
// the callout editor shows.
struct CalloutOption {
  static constexpr uint16_t S = 0x0001;     // '&'
  static constexpr uint16_t A = 0x0002;     // '-'
  static constexpr uint16_t P = 0x0004;     // '='
  static constexpr uint16_t N = 0x0008;     // '+'  set on entries setConnection creates
  static constexpr uint16_t R = 0x0010;     // '~'  set on entries setConnection creates
  static constexpr uint16_t Star = 0x0020;  // '*'
  static constexpr uint16_t C = 0x0040;     // ';'
  static constexpr uint16_t B = 0x0080;     // '^'
  static constexpr uint16_t L = 0x0100;     // '$'
};

// CalloutRecord::edited bits.
struct CalloutEdited {
  static constexpr uint8_t Changed = 0x01;
  static constexpr uint8_t Deleted = 0x08;
};

// One entry of the callout table (CALLOUT.NET).
struct CalloutRecord {
  static constexpr uint8_t kHourNotSet = 255;  // windowOpen and windowClose not given

  uint16_t number = 0;
  uint16_t options = 0;   // CalloutOption bits
  uint16_t minKb = 0;     // minimum kilobytes waiting
  uint16_t instance = 0;  // BBS instance, 0 = all
  uint8_t macro = 0;
  uint8_t everyDays = 0;
  uint8_t forceDays = 0;
  uint8_t windowOpen = kHourNotSet;  // hour
  uint8_t windowClose = kHourNotSet;
  uint8_t timesPerDay = 0;
  char password[22] = {};  // at most 17 characters are read from the file
  uint8_t edited = 0;      // CalloutEdited bits

  std::string_view passwordText() const { return {password, strnlen(password, sizeof password)}; }
};

// One record of CONTACT.NET: the node number at offset 0, then 32 bytes that belong to the
// BBS's network software and are kept as they are.
struct ContactRecord {
  static constexpr size_t kSize = 34;
  static constexpr size_t kNumberOffset = 0;
  uint8_t bytes[kSize] = {};

  uint16_t number() const { return getU16(bytes + kNumberOffset); }
};

}  // namespace karv::editor
