#include "editor/exchange/controller.h"

#include "editor/core/state.h"
#include "editor/nodedb/network.h"

namespace karv::editor {

void controllerMenu(EditorState&, unsigned) {}

}  // namespace karv::editor
