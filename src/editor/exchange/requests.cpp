#include "editor/exchange/requests.h"

#include <cerrno>

#include "common/filenames.h"
#include "common/records.h"
#include "editor/core/console.h"
#include "editor/core/console_ops.h"
#include "editor/core/state.h"
#include "editor/exchange/store.h"
#include "platform/file.h"

namespace karv::editor {

bool purgeNodeRequests(EditorState& state, unsigned) {
  state.out().write("Request System Disabled\n\n");
  state.out().write("\nPurge node requests file (Y/N)? ");
  return askYesNo(state, YesNo::Enter) == YesNoAnswer::Yes;
}

bool purgeConnectionRequests(EditorState& state, unsigned) {
  state.out().write("Request System Disabled\n\n");
  state.out().write("\nPurge connection request file (Y/N)? ");
  return askYesNo(state, YesNo::Enter) == YesNoAnswer::Yes;
}

namespace {

// Deletes a request file; one that is not there is already empty. A file that stays is named
// and counted as a failed write, so that the run's return code tells of it.
void purgeRequestFile(EditorState& state, const std::string& path) {
  platform::Result removed = platform::removeFile(path);
  if (!removed && removed.error != ENOENT) reportWriteFailure(state, path, removed.text());
}

}  // namespace

void changeRequests(EditorState& state) {
  const unsigned net = state.currentNetwork;
  const std::string dir = state.record(net).directory();
  if (purgeNodeRequests(state, net)) purgeRequestFile(state, nodeRequestPath(dir));
  if (purgeConnectionRequests(state, net)) purgeRequestFile(state, connectionRequestPath(dir));
}

}  // namespace karv::editor
