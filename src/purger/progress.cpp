/*
 * Formats packet progress lines and destination summaries into strings the caller owns. The column
 * helpers pad but never cut, so a value wider than its column shifts what follows.
 */
#include "purger/progress.h"

namespace karv::purger {
namespace {

// Appends value in decimal, right-aligned in width columns filled with fill.
void appendRight(std::string& out, uint32_t value, size_t width, char fill) {
  // Ten digits hold the largest value, 4294967295.
  char digits[10];
  size_t n = 0;
  // The body runs at least once, so 0 yields a digit; digits come out lowest first.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (width > n) out.append(width - n, fill);
  while (n > 0) out.push_back(digits[--n]);
}

// Appends value in decimal, left-aligned in width columns (blanks after it).
void appendLeft(std::string& out, uint32_t value, size_t width) {
  size_t before = out.size();
  appendRight(out, value, 0, ' ');
  size_t used = out.size() - before;
  if (width > used) out.append(width - used, ' ');
}

}  // namespace

void appendPacketProgress(std::string& out, uint16_t counter, const PacketHeader& header) {
  out.push_back('\r');
  appendRight(out, counter, 3, ' ');
  out.push_back(' ');
  appendRight(out, header.main_type, 2, ' ');
  out.push_back('-');
  appendRight(out, header.minor_type, 5, '0');
  out.push_back(' ');
  appendRight(out, header.method, 3, '0');
  appendRight(out, header.from_user, 5, ' ');
  out.push_back('@');
  appendLeft(out, header.from_node, 6);
  appendRight(out, header.to_user, 4, ' ');
}

void appendProgressSummary(std::string& out, std::string_view text) {
  constexpr size_t kWidth = 47;
  // Cutting first keeps the padding subtraction below from wrapping around.
  if (text.size() > kWidth) text = text.substr(0, kWidth);
  out.append(text);
  out.append(kWidth - text.size(), ' ');
  out.push_back('\r');
}

void buildDestinationSummary(std::string& out, const PacketHeader& header,
                             const std::vector<uint16_t>& list, size_t room, size_t longest,
                             size_t cut) {
  out.clear();
  if (header.list_len == 0) {
    out.push_back('@');
    appendRight(out, header.to_node, 0, ' ');
    return;
  }
  for (uint16_t node : list) {
    // The check precedes each entry, so the last may overshoot: with room 10, nodes 1234 and 5678
    // give 12 characters.
    if (out.size() >= room) break;
    out.push_back('@');
    appendRight(out, node, 0, ' ');
    out.push_back(' ');
  }
  if (out.size() > longest) {
    // The result is cut + 3 characters long. A cut above the current size would insert NUL bytes,
    // so keep cut no larger than longest.
    out.resize(cut);
    out += "...";
  }
}

}  // namespace karv::purger
