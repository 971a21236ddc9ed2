// The node database's part of the editor state. It defines the state's constructor and
// destructor (where NetworkState is a complete type) and the services through which the core
// and the tables reach the node database's list files: releasing every network at exit,
// keeping unsaved changes on a signal, spilling a network's changes before eviction releases
// its tables, reading subscriber lists.
#include "editor/nodedb/services.h"

#include <string>
#include <utility>

#include "common/filenames.h"
#include "common/records.h"
#include "editor/nodedb/listfiles/recovery.h"
#include "editor/nodedb/listfiles/spill.h"
#include "editor/nodedb/listfiles/subscribers.h"
#include "editor/nodedb/tables/network.h"
#include "editor/nodedb/tables/tableops.h"
#include "platform/file.h"

namespace karv::editor {
namespace {

// The exit routine's part in the node database: every network released; with
// removeTemporaries also the pending feedback files and the spill files BBSLIST.n and
// CONNECT.n in the temporary directory.
void releaseAllNetworks(EditorState& state, bool removeTemporaries) {
  std::string temp = state.configuration.tempDirectory();
  for (unsigned net = 0; net < state.states.size(); ++net) {
    releaseNetwork(state, net, removeTemporaries);
    if (!removeTemporaries) continue;
    // Best effort at exit: a spill file left behind is removed by the next load of the network.
    (void)platform::removeFile(nodeSpillPath(temp, net));
    (void)platform::removeFile(connectionSpillPath(temp, net));
  }
}

}  // namespace

EditorServices nodeDatabaseServices() {
  EditorServices services;
  services.releaseNetworks = releaseAllNetworks;
  services.keepUnsaved = keepUnsavedChanges;
  services.spillNetwork = writeSpillFiles;
  services.readSubscriberLine = readSubscriberLine;
  return services;
}

EditorState::EditorState(Console& out, EditorServices lent)
    : console(&out), services(std::move(lent)) {}

EditorState::~EditorState() = default;

}  // namespace karv::editor
