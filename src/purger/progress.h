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
void appendPacketProgress(std::string& out, uint32_t counter, const PacketHeader& header);

// "%-47.47s\r" with text: cut at 47 characters, padded to 47 with blanks.
void appendProgressSummary(std::string& out, std::string_view text);

// The whole progress line of a packet (the two texts above, with the destination summary)
// fitted to a terminal of width columns: it takes at most width - 1 columns, so the terminal
// never wraps it onto a new row. What goes first when it is too long, the least useful first:
// the blanks after the summary, the method, the end of the summary (cut with "..."), the
// destination user, and at last the end of the line. width 0 gives the line as it is.
void appendFittedProgress(std::string& out, uint32_t counter, const PacketHeader& header,
                          std::string_view summary, size_t width);

// The destinations shown on the progress line: "@%u" for a single destination, else "@%u "
// for each list entry while the text is shorter than room; a text longer than longest is cut
// to cut characters and "..." added.
void buildDestinationSummary(std::string& out, const PacketHeader& header,
                             const std::vector<uint16_t>& list, size_t room, size_t longest,
                             size_t cut);

}  // namespace karv::purger
