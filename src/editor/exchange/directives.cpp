#include "editor/exchange/directives.h"

#include "editor/core/state.h"
#include "editor/nodedb/network.h"

namespace karv::editor {

bool processDirectives(EditorState&) {
  return false;
}

void applyUpdates(EditorState&) {}

}  // namespace karv::editor
