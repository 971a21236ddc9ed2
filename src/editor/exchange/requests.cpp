#include "editor/exchange/requests.h"

#include "common/filenames.h"
#include "common/records.h"
#include "editor/core/console.h"
#include "editor/core/console_ops.h"
#include "editor/core/state.h"
#include "platform/file.h"

namespace karv::editor {

bool purgeNodeRequests(EditorState& state, unsigned) {
  state.out().write("Request System Disabled\n\n");
  state.out().write("\nPurge node requests file (Y/N)? ");
  return askYesNo(state, YesNo::Enter) == 0;
}

bool purgeConnectionRequests(EditorState& state, unsigned) {
  state.out().write("Request System Disabled\n\n");
  state.out().write("\nPurge connection request file (Y/N)? ");
  return askYesNo(state, YesNo::Enter) == 0;
}

void changeRequests(EditorState& state) {
  const unsigned net = state.currentNetwork;
  const std::string dir = state.record(net).directory();
  if (purgeNodeRequests(state, net)) platform::removeFile(nodeRequestPath(dir));
  if (purgeConnectionRequests(state, net)) platform::removeFile(connectionRequestPath(dir));
}

}  // namespace karv::editor
