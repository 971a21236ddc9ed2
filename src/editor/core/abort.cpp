#include "editor/core/abort.h"

#include <string>

#include "editor/core/console.h"
#include "editor/core/state.h"

namespace karv::editor {

void abortEditor(EditorState& state, ReturnCode code, std::string_view message) {
  // A hang-up or a kill request must not cost the sysop the edits that "Q" would have asked
  // about.
  if (code == kInterruptedCode && state.configurationRead && state.services.keepUnsaved) {
    state.services.keepUnsaved(state);
  }
  if (state.configurationRead && state.services.releaseNetworks) {
    state.services.releaseNetworks(state, true);
  }
  if (code == kNormalEndCode && state.failedWrites > 0) {
    // The run ended as asked, but a batch must be able to tell that a write was lost.
    code = kWriteFailedCode;
    state.out().print("\nMERIDOX ended with %u failed write%s (RC=%u)\n", state.failedWrites,
                      state.failedWrites == 1 ? "" : "s", static_cast<unsigned>(code));
  } else if (code != kNormalEndCode) {
    std::string text(message);
    state.out().print("%s\n\nMERIDOX Aborted! (RC=%u)\n", text.c_str(),
                      static_cast<unsigned>(code));
  }
  if (state.services.clearAliases) state.services.clearAliases(state);
  if (state.services.releaseNetworks) state.services.releaseNetworks(state, false);
  throw EditorExit{code};
}

}  // namespace karv::editor
