// The undeliverable-mail notice: the mail that tells a sender that the network gave up on a
// message, quoting its header and text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/packet.h"
#include "purger/settings.h"

namespace karv::purger {

// Byte 3 "0Undeliverable Network Mail:" byte 3 "0".
inline constexpr std::string_view kNoticeTitle =
    "\x03"
    "0Undeliverable Network Mail:\x03"
    "0";
// CR LF CR LF, byte 3 "6Message Truncated" byte 3 "0" CR LF (27 characters).
inline constexpr std::string_view kTruncationTrailer =
    "\r\n\r\n\x03"
    "6Message Truncated\x03"
    "0\r\n";
inline constexpr const char* kAutopurgerName = "System Autopurger";

// The packet given up on, prepared by the scan: its header already addressed back to the
// sender (to_node/to_user), date the current time, minor_type 1 (or 10), method 0.
struct ReturnedPacket {
  PacketHeader header;
  const uint8_t* body = nullptr;  // body[length] is NUL
  size_t length = 0;
  std::string_view toText;        // addressee: user number, name, or empty
  std::string_view destinations;  // destination summary
  std::string_view typeText;      // "main/minor" as read
  // The notice's sender lines for header.date (autopurgerLines); empty: built here.
  std::string_view senderLines;
};

// "System Autopurger @node.NETWORK" and the local date text of date, each ended by CR LF.
std::string autopurgerLines(const PurgeSettings& settings, uint32_t date);

// Builds the notice for a returned packet. False when the packet is not answered (a notice,
// an over-long title, no date line); otherwise header and body hold the notice.
bool buildNotice(const ReturnedPacket& returned, const PurgeSettings& settings,
                 PacketHeader& header, std::string& body);

}  // namespace karv::purger
