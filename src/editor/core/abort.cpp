/*
 * Runs the clean-up hooks that are set, prints the message for a nonzero code and unwinds with
 * EditorExit.
 */
#include "editor/core/abort.h"

#include <string>

#include "editor/core/console.h"
#include "editor/core/state.h"

namespace karv::editor {

void abortEditor(EditorState& state, unsigned code, std::string_view message) {
  // An abort before the configuration is read leaves the files alone.
  if (state.configurationRead && state.releaseNetworks) state.releaseNetworks(state, true);
  if (code != 0) {
    std::string text(message);
    state.out().print("%s\n\nMERIDOX Aborted! (RC=%u)\n", text.c_str(), code);
  }
  if (state.clearAliases) state.clearAliases(state);
  if (state.releaseNetworks) state.releaseNetworks(state, false);
  throw EditorExit{code};
}

}  // namespace karv::editor
