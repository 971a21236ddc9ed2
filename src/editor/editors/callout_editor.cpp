#include "editor/editors/callout_editor.h"

#include "editor/core/state.h"
#include "editor/nodedb/network.h"

namespace karv::editor {

void calloutEditor(EditorState&, unsigned) {}

}  // namespace karv::editor
