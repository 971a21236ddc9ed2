#include "editor/editors/node_editor.h"

#include "editor/core/state.h"
#include "editor/nodedb/network.h"

namespace karv::editor {

void nodeEditor(EditorState&, unsigned) {}

}  // namespace karv::editor
