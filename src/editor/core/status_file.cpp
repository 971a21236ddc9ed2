/*
 * Saves the in-memory status and configuration images through the common file writers. A failure
 * is shown on the console and also counted in the state, so that a run that otherwise ends
 * normally returns kWriteFailedCode.
 */
#include "editor/core/status_file.h"

#include "common/filenames.h"
#include "common/records.h"
#include "editor/core/console.h"
#include "editor/core/state.h"

namespace karv::editor {

std::string statusPath(const EditorState& state) {
  return statusFilePath(state.configuration.dataDirectory());
}

bool writeStatus(EditorState& state) {
  return writeStatus(state, statusPath(state));
}

bool writeStatus(EditorState& state, std::string_view path) {
  if (writeStatusFile(path, state.status)) return true;
  state.noteFailedWrite();
  // A string_view need not end in a NUL, which %s relies on.
  std::string text(path);
  state.out().print("Cannot update %s\n", text.c_str());
  return false;
}

bool writeConfig(EditorState& state) {
  if (writeConfigFile(configFilePath(), state.configuration)) return true;
  state.noteFailedWrite();
  state.out().write("Cannot update CONFIG.DAT\n");
  return false;
}

}  // namespace karv::editor
