#include "editor/core/abort.h"

#include <string>

#include "common/records.h"
#include "editor/core/console.h"
#include "editor/core/state.h"
#include "editor/nodedb/tableops.h"
#include "platform/file.h"

namespace karv::editor {

void abortEditor(EditorState& state, unsigned code, std::string_view message) {
  if (state.configurationRead) {
    std::string temp = state.configuration.tempDirectory();
    for (unsigned net = 0; net < state.states.size(); ++net) {
      releaseNetwork(state, net, true);
      platform::removeFile(buildPath(temp, "BBSLIST", net));
      platform::removeFile(buildPath(temp, "CONNECT", net));
    }
  }
  if (code != 0) {
    std::string text(message);
    state.out().print("%s\n\nMERIDOX Aborted! (RC=%u)\n", text.c_str(), code);
  }
  if (state.clearAliases) state.clearAliases(state);
  for (unsigned net = 0; net < state.states.size(); ++net) releaseNetwork(state, net, false);
  throw EditorExit{code};
}

}  // namespace karv::editor
