#include "editor/exchange/refresh.h"

#include "editor/core/state.h"
#include "editor/nodedb/network.h"

namespace karv::editor {

void refreshSubscriberLists(EditorState&, unsigned) {}

}  // namespace karv::editor
