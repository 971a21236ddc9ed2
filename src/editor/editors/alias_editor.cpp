#include "editor/editors/alias_editor.h"

#include "editor/core/state.h"
#include "editor/nodedb/network.h"

namespace karv::editor {

void aliasEditor(EditorState&, unsigned) {}

}  // namespace karv::editor
