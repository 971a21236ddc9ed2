/*
 * Works on a vector whose size is the capacity, not the fill: selectionCount says how many leading
 * entries are in use, and those behind them are 0. Adding and removing both bisect the used part
 * and shift its tail by one place, so the ascending order must hold between calls. An empty vector
 * stands for an empty selection, which is why removing the last number ends in selectionClear.
 */
#include "editor/nodedb/tables/selection.h"

#include <algorithm>
#include <new>
#include <vector>

#include "editor/core/state.h"
#include "editor/nodedb/tables/network.h"

namespace karv::editor {

bool selectionExists(const EditorState& state, unsigned net) {
  return !state.states[net].selection.empty();
}

SelectionResult selectionAdd(EditorState& state, unsigned net, uint16_t number) {
  if (number == 0) return SelectionZero;
  NetworkState& ns = state.network(net);
  if (ns.selection.empty()) {
    if (ns.nodeCount == 0) return SelectionFull;
    std::vector<uint16_t> fresh;
    try {
      fresh.assign(ns.nodeCount, 0);
    } catch (const std::bad_alloc&) {
      return SelectionFull;
    }
    ns.selection.swap(fresh);
    ns.selectionCount = 0;
    ns.selectionCursor = 0;
  }
  // Capping the count at the vector's size keeps the iterators below inside it even if the two
  // fields disagree.
  const size_t used = std::min<size_t>(ns.selectionCount, ns.selection.size());
  if (used == ns.selection.size()) return SelectionFull;
  auto begin = ns.selection.begin();
  auto end = begin + static_cast<std::ptrdiff_t>(used);
  // The usual case (ascending additions) appends; otherwise the first entry not below number.
  auto at = (used == 0 || ns.selection[used - 1] < number) ? end
                                                           : std::lower_bound(begin, end, number);
  if (at != end && *at == number) return SelectionPresent;
  // There is a spare entry here, so end + 1 stays inside the vector. Inserting 8 into 7, 40, 900
  // moves 900 and then 40 up one place.
  std::move_backward(at, end, end + 1);
  *at = number;
  ns.selectionCount = static_cast<uint16_t>(used + 1);
  return SelectionInserted;
}

void selectionRemove(EditorState& state, unsigned net, uint16_t number) {
  NetworkState& ns = state.network(net);
  if (ns.selection.empty()) return;
  const size_t used = std::min<size_t>(ns.selectionCount, ns.selection.size());
  auto begin = ns.selection.begin();
  auto end = begin + static_cast<std::ptrdiff_t>(used);
  auto at = std::lower_bound(begin, end, number);
  if (at == end || *at != number) return;
  const auto position = static_cast<size_t>(at - begin);
  std::move(at + 1, end, at);
  ns.selectionCount = static_cast<uint16_t>(used - 1);
  ns.selection[used - 1] = 0;
  if (ns.selectionCursor >= position) {
    // A cursor at 0 goes just past the last entry, so "]" shows the first and "[" the last.
    ns.selectionCursor =
        ns.selectionCursor == 0 ? ns.selectionCount : static_cast<uint16_t>(ns.selectionCursor - 1);
  }
  if (ns.selectionCount == 0) selectionClear(state, net);
}

void selectionClear(EditorState& state, unsigned net) {
  NetworkState& ns = state.network(net);
  // Swapping with a temporary releases the memory; clear() would keep the capacity.
  std::vector<uint16_t>().swap(ns.selection);
  ns.selectionCount = 0;
  ns.selectionCursor = 0;
}

}  // namespace karv::editor
