#include "editor/core/hooks.h"

#include "editor/core/state.h"

namespace karv::editor {

bool startupProcessDirectives(EditorState&) {
  return false;
}
void startupApplyUpdates(EditorState&) {}
void startupComputeRoutes(EditorState&) {}

void commandRoutes(EditorState&) {}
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
