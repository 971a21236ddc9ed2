#include "editor/exchange/updates.h"

#include "editor/core/state.h"
#include "editor/nodedb/network.h"

namespace karv::editor {

void issueUpdate(EditorState&) {}

void transmitRequests(EditorState& state) {
  if (state.network(state.currentNetwork).has(NetStatus::IsCoordinator)) {
    issueUpdate(state);
    return;
  }
}

}  // namespace karv::editor
