/*
 * Computes routes for the current network from one of two starting points: the network's editNode
 * at start-up, or the system's own node on command, which also writes the routing files.
 */
#include "editor/core/hooks.h"

#include "editor/core/state.h"
#include "editor/nodedb/tableops.h"
#include "editor/routing/routes.h"
#include "editor/routing/routingfiles.h"

namespace karv::editor {

bool startupProcessDirectives(EditorState&) {
  return false;
}
void startupApplyUpdates(EditorState&) {}
void startupComputeRoutes(EditorState& state) {
  unsigned net = state.currentNetwork;
  // Without an editNode no routes are computed.
  if (NodeRecord* root = state.network(net).editNode) computeRoutes(state, net, *root);
}

void commandRoutes(EditorState& state) {
  unsigned net = state.currentNetwork;
  NodeRecord* own = findRecord(state.network(net).nodes, state.record(net).nodeNumber());
  // An own node missing from the node table ends the command before any routing file is written.
  if (own == nullptr) return;
  computeRoutes(state, net, *own);
  writeRoutingFiles(state, net);
}
void commandCalloutEditor(EditorState&) {}
void commandAliasEditor(EditorState&) {}
void commandChangeRequests(EditorState&) {}
void commandNodeEditor(EditorState&) {}
void commandSubscriberEditor(EditorState&) {}
void commandRefreshSubscribers(EditorState&) {}
void commandTransmitRequests(EditorState&) {}
void commandIssueUpdate(EditorState&) {}
void commandControllerMenu(EditorState&) {}

}  // namespace karv::editor
