// The services of a whole MERIDOX (editor/core/services.h): the node database's, the
// exchange's send path and the alias table's reader and clearing. main builds the editor's
// state with them once; so does the test world.
#pragma once

#include "editor/core/services.h"

namespace karv::editor {

EditorServices meridoxServices();

}  // namespace karv::editor
