/*
 * Lets the user pick a network by index, tabulates the networks and makes one current, loading it
 * on demand. The table joins two sources under one index: the record for name, node and type, and
 * the working state for status and coordinators. Printing loads nothing, so a row fills in only
 * after its network was loaded elsewhere.
 */
#include "editor/nodedb/networks.h"

#include <string>

#include "editor/core/console.h"
#include "editor/core/console_ops.h"
#include "editor/core/state.h"
#include "editor/nodedb/listfiles/loadsave.h"
#include "editor/nodedb/tables/network.h"

namespace karv::editor {

uint16_t selectNetwork(EditorState& state, uint16_t current) {
  size_t count = state.networks.size();
  // Also covers an empty list, where count - 1 below would wrap around.
  if (count < 2) return 0;
  state.out().print("Select Network (0-%u,<CR>=%s): ", static_cast<unsigned>(count - 1),
                    state.record(current).name().c_str());
  uint32_t value = current;
  readNumber(state, 0, static_cast<uint32_t>(count - 1), value);
  return static_cast<uint16_t>(value);
}

void showNetworkTable(EditorState& state, uint16_t mark) {
  Console& out = state.out();
  out.write(
      "\n\f\r #   Network Name   Node#  Ty  Flag   NC     GC     AC    Reg  Nodes  Control$\n");
  out.write(" -- --------------  -----  --  ----  -----  -----  -----  ---  -----  --------\n");
  for (unsigned net = 0; net < state.networks.size(); ++net) {
    const NetworkRecord& record = state.record(net);
    const NetworkState& ns = state.network(net);
    // A mark past the last index simply marks no row.
    char marker = net == mark ? '>' : ' ';
    std::string name = record.name();
    if (!ns.has(NetStatus::Accessed)) {
      out.print("%c%2u %-16.16s%5u%4u  ---- \t <<< Network Not Accessed >>>\n", marker, net,
                name.c_str(), unsigned{record.nodeNumber()}, unsigned{record.type()});
      continue;
    }
    std::string control(ns.controlText());
    if (control.empty()) control = "<NULL>";
    // Each flag has its own column: a loaded, sorted network with neither changes nor the
    // coordinator role shows L--S.
    out.print("%c%2u %-16.16s%5u%4u  %c%c%c%c%7u%7u%7u%5u%7u  %-.8s\n", marker, net, name.c_str(),
              unsigned{record.nodeNumber()}, unsigned{record.type()},
              ns.has(NetStatus::Loaded) ? 'L' : '-', ns.has(NetStatus::Modified) ? 'M' : '-',
              ns.has(NetStatus::IsCoordinator) ? 'N' : '-',
              ns.has(NetStatus::ConnectionsSorted) ? 'S' : '-', unsigned{ns.networkCoordinator},
              unsigned{ns.groupCoordinator}, unsigned{ns.areaCoordinator}, unsigned{ns.ownRegion},
              unsigned{ns.nodeCount}, control.c_str());
  }
}

void switchNetwork(EditorState& state, uint16_t net) {
  state.currentNetwork = net;
  // A network already loaded keeps its tables, so edits in memory are not replaced by a reread.
  if (!state.network(net).has(NetStatus::Loaded)) loadNetwork(state, net, false);
}

}  // namespace karv::editor
