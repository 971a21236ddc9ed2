#include "editor/exchange/refresh.h"

#include <string>

#include "common/filenames.h"
#include "common/records.h"
#include "editor/core/console.h"
#include "editor/core/state.h"
#include "editor/core/typed_name.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "platform/file.h"

namespace karv::editor {

void refreshSubscriberLists(EditorState& state, unsigned net) {
  if (net >= state.states.size()) return;
  selectionClear(state, net);
  const std::string directory = state.record(net).directory();
  for (const std::string& name : platform::findFiles(subscriberListPattern(directory))) {
    if (name.size() < 2 || name[1] < '0' || name[1] > '9') continue;
    // A name on disk that could climb out of the directory is left alone.
    if (!isTypedNameInside(name) || name.find_first_of("\\/") != std::string::npos) continue;
    state.out().print("Processing %s\t\r", name.c_str());
    // The list is read and rewritten where it was found, in the network directory.
    std::string path = directory + name;
    if (loadSubscriberList(state, net, path)) writeSubscriberList(state, net, path);
    selectionClear(state, net);
  }
  NetworkState& ns = state.network(net);
  ns.selectionCount = 0;
  ns.selectionCursor = 0;
  ns.selectionSub = 0;
}

}  // namespace karv::editor
