// The start-up steps and commands whose work belongs to other subsystems. Each function is
// the one place where its subsystem plugs into the start-up sequence or the command loop;
// until the subsystem is there, it does nothing. The command loop has already checked the
// access level (and the network conditions it names) before it calls one of them.
#pragma once

namespace karv::editor {

struct EditorState;

// Start-up, after the current network is loaded and its own node found.
// Works through the directive queue MERIDOX.DAT (processDirectives); true when an update
// directive was accepted, so that updates are pending.
bool startupProcessDirectives(EditorState& state);
// Applies the pending updates (applyUpdates).
void startupApplyUpdates(EditorState& state);
// -A: routes and traffic flow from the network's editNode (computeRoutes).
void startupComputeRoutes(EditorState& state);

// Commands.
void commandRoutes(EditorState& state);  // "!": computeRoutes from the own node, writeRoutingFiles
void commandCalloutEditor(EditorState& state);       // "$": calloutEditor
void commandAliasEditor(EditorState& state);         // "*": aliasEditor
void commandChangeRequests(EditorState& state);      // "A": purge node / connection requests
void commandNodeEditor(EditorState& state);          // "E": nodeEditor in network-editor mode
void commandSubscriberEditor(EditorState& state);    // "M": subscriberEditor
void commandRefreshSubscribers(EditorState& state);  // "P": refreshSubscriberLists
void commandTransmitRequests(EditorState& state);    // "T" off the coordinator: send requests
void commandIssueUpdate(EditorState& state);         // "U" (and "T" on the coordinator)
void commandControllerMenu(EditorState& state);      // TAB on the coordinator: controllerMenu

}  // namespace karv::editor
