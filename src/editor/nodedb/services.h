// The services the node database lends (editor/core/services.h): releaseNetworks,
// keepUnsaved, spillNetwork and readSubscriberLine filled, the others empty. A program that
// only reads networks (karvmap, the crash drill) builds its state with these; MERIDOX adds the
// upper floors' services to them (editor/app/services.h).
#pragma once

#include "editor/core/services.h"

namespace karv::editor {

EditorServices nodeDatabaseServices();

}  // namespace karv::editor
