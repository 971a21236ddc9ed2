#include "editor/editors/subscriber_editor.h"

#include "editor/core/state.h"
#include "editor/nodedb/network.h"

namespace karv::editor {

void subscriberEditor(EditorState&, unsigned) {}

}  // namespace karv::editor
