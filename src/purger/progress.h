// CULDRAVE's progress line for each packet, formatted by hand: it is printed once per packet
// (often into a file), so it is built with plain digit loops instead of the printf machinery.
// The text is exactly that of the formats given beside each function.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/packet.h"

namespace karv::purger {

// "\r%3u %2d-%05u %03u%5d@%-6u%4d" with the counter, main type, minor type, method, sending
// user, sending node and destination user.
void appendPacketProgress(std::string& out, uint16_t counter, const PacketHeader& header);

// "%-47.47s\r" with text: cut at 47 characters, padded to 47 with blanks.
void appendProgressSummary(std::string& out, std::string_view text);

// The destinations shown on the progress line: "@%u" for a single destination, else "@%u "
// for each list entry while the text is shorter than room; a text longer than longest is cut
// to cut characters and "..." added.
void buildDestinationSummary(std::string& out, const PacketHeader& header,
                             const std::vector<uint16_t>& list, size_t room, size_t longest,
                             size_t cut);

}  // namespace karv::purger
