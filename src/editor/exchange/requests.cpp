#include "editor/exchange/requests.h"

#include "editor/core/state.h"
#include "editor/nodedb/network.h"

namespace karv::editor {

void changeRequests(EditorState&) {}

}  // namespace karv::editor
