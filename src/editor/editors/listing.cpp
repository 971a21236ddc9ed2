/*
 * Builds the node listing as one string, entry by entry from the network's selection, and looks
 * each number up in the node table to choose its mark and name. The string goes to the console in
 * chunks, the count line last.
 */
#include "editor/editors/listing.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "common/format.h"
#include "common/settings.h"
#include "editor/core/console.h"
#include "editor/core/state.h"
#include "editor/nodedb/network_tables.h"

namespace karv::editor {

void listSelection(EditorState& state, unsigned net, std::string_view title, uint16_t number) {
  const NetworkState& ns = state.network(net);
  if (ns.selection.empty()) return;
  const bool names = state.settings.has(SubscriberNames);
  std::string text;
  if (!title.empty()) {
    const std::string heading(title);
    text = number != 0 ? format("\f\rNode Listing for %s (%u):\n\n", heading.c_str(), number)
                       : format("\f\rNode Listing for %s :\n\n", heading.c_str());
  }
  // The smaller of the two sizes bounds the loop, so a count larger than the array cannot read
  // past its end.
  const size_t used = std::min<size_t>(ns.selectionCount, ns.selection.size());
  unsigned count = 0;
  for (size_t i = 0; i < used; ++i) {
    const uint16_t entry = ns.selection[i];
    // Zero entries are skipped before the count, so the last line gives only numbers shown.
    if (entry == 0) continue;
    const NodeRecord* node = ns.nodes.find(entry);
    // "%c@%u\t": the mark, then the number.
    char digits[8];
    // A uint16_t has at most five digits (65535), so the eight bytes always hold it.
    auto end = std::to_chars(digits, digits + sizeof digits, entry).ptr;
    text += node == nullptr ? '*' : ' ';
    text += '@';
    text.append(digits, end);
    text += '\t';
    if (names) {
      text += node == nullptr ? std::string("<Unknown>") : std::string(node->nameText());
      text += '\n';
    }
    ++count;
    // Written in pieces, so a long listing does not sit in one huge buffer.
    if (text.size() >= 16384) {
      state.out().write(text);
      text.clear();
    }
  }
  text += format("\n\n%u Node%s listed\n", count, count == 1 ? "" : "s");
  state.out().write(text);
}

}  // namespace karv::editor
