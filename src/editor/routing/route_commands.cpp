#include "editor/routing/route_commands.h"

#include "editor/core/state.h"
#include "editor/nodedb/network_tables.h"
#include "editor/routing/routes.h"
#include "editor/routing/routingfiles.h"

namespace karv::editor {

void routeAndWriteFiles(EditorState& state) {
  unsigned net = state.currentNetwork;
  NodeRecord* own = findRecord(state.network(net).nodes, state.record(net).nodeNumber());
  if (own == nullptr) return;
  // Returns at once when routeRoot is already this node's number; the files are written even then.
  computeRoutes(state, net, *own);
  writeRoutingFiles(state, net);
}

void routeFromEditNode(EditorState& state) {
  unsigned net = state.currentNetwork;
  if (NodeRecord* root = state.network(net).editNode) computeRoutes(state, net, *root);
}

}  // namespace karv::editor
