#include "editor/nodedb/listfiles/spill.h"

#include <cerrno>
#include <cstring>

#include "common/filenames.h"
#include "common/records.h"
#include "common/textout.h"
#include "editor/core/console.h"
#include "editor/core/state.h"
#include "editor/nodedb/listfiles/listfile.h"
#include "editor/nodedb/listfiles/listread.h"
#include "editor/nodedb/listfiles/listtext.h"
#include "editor/nodedb/listfiles/nodelist.h"
#include "editor/nodedb/tables/network.h"
#include "platform/commitgroup.h"
#include "platform/disk.h"
#include "platform/file.h"

namespace karv::editor {
namespace {

// Every field of the node, in tokens the node-list reader understands.
void spillNodeLine(const NodeRecord& node, std::string& out) {
  out.push_back('@');
  textout::decimal(out, node.number);
  out.append(" *");
  textout::decimal(out, node.phone[0]);
  out.push_back('-');
  textout::decimal(out, node.phone[1]);
  out.push_back('-');
  textout::decimal(out, node.phone[2]);
  out.append(" #");
  textout::decimal(out, node.rate);
  out.append(" [");
  if (node.registration < 0) {
    out.push_back('-');
    textout::decimal(out, 0u - static_cast<uint32_t>(node.registration));
  } else {
    textout::decimal(out, static_cast<uint32_t>(node.registration));
  }
  if (node.region != 0) {
    out.append(" :");
    textout::decimal(out, node.region);
  }
  out.append(" '");
  out.append(asRead(ListText::NodeAlias, node.aliasText()));
  out.append("' ");
  if (node.isDeleted()) out.push_back('.');
  static constexpr struct {
    char c;
    uint16_t bit;
  } kRoles[] = {{'&', NodeFlag::NetworkCoordinator},
                {'%', NodeFlag::GroupCoordinator},
                {'^', NodeFlag::AreaCoordinator},
                {'+', NodeFlag::Network_Server}};
  for (const auto& r : kRoles) {
    if (node.hasFlag(r.bit)) out.push_back(r.c);
  }
  appendFlagCharacters(node, out);
  out.append(" \"");
  out.append(asRead(ListText::NodeName, node.nameText()));
  out.append("\"\n");
}

bool writeText(platform::File& stream, const std::string& text) {
  ListStream out(stream);
  out.put(text);
  return out.close();
}

}  // namespace

std::string changedNodesText(const EditorState& state, unsigned net) {
  std::string text;
  for (const NodeRecord& node : state.states[net].nodes) {
    if ((node.state & (NodeState::Changed | NodeState::Added)) == 0) continue;
    spillNodeLine(node, text);
  }
  return text;
}

std::string changedConnectionsText(const EditorState& state, unsigned net) {
  std::string text;
  for (const NodeRecord& node : state.states[net].nodes) {
    if ((node.state & NodeState::ConnectionsChanged) == 0) continue;
    text.push_back('@');
    textout::decimal(text, node.number);
    auto targets = node.slotNodes();
    auto costs = node.slotCosts();
    unsigned onLine = 0;
    for (size_t k = 0; k < targets.size(); ++k) {
      if (targets[k] == 0) continue;
      // The current node carries over, so long slot lists go on several short lines.
      text.push_back(onLine == 16 ? '\n' : ' ');
      if (onLine == 16) onLine = 0;
      ++onLine;
      if (costs[k] < 0) {
        text.push_back('-');
        textout::decimal(text, targets[k]);
      } else {
        textout::decimal(text, targets[k]);
        text.push_back('=');
        textout::dollars(text, costs[k]);
      }
    }
    text.push_back('\n');
  }
  return text;
}

std::string spillNodeListPath(const EditorState& state, unsigned net) {
  return nodeSpillPath(state.configuration.tempDirectory(), net);
}

std::string spillConnectionsPath(const EditorState& state, unsigned net) {
  return connectionSpillPath(state.configuration.tempDirectory(), net);
}

bool writeSpillFiles(EditorState& state, unsigned net) {
  NetworkState& ns = state.states[net];
  const std::string paths[2] = {spillNodeListPath(state, net), spillConnectionsPath(state, net)};
  // The temporary directory is shared with every other MERIDOX of the BBS. A spill file at
  // these names is not this run's (its own are removed when they are read back): it holds
  // another program's unsaved changes, and writing over it would lose them.
  platform::DirectoryLock lock(state.configuration.tempDirectory());
  for (const std::string& path : paths) {
    if (!platform::fileStamp(path).exists) continue;
    state.out().print("\aUnable to write file:  %s (%s)\n", path.c_str(), std::strerror(EEXIST));
    state.out().print("%s\n", kSpillKept);
    return false;
  }
  // Both files or neither: a node spill without its connections must never be applied.
  platform::CommitGroup group(state.configuration.tempDirectory());
  writeListFile(
      state, paths[0],
      [&](platform::File& f) { return writeText(f, changedNodesText(state, net)); }, &group);
  if (!group.failed()) {
    writeListFile(
        state, paths[1],
        [&](platform::File& f) { return writeText(f, changedConnectionsText(state, net)); },
        &group);
  }
  if (!commitGroup(state, group, kSpillKept, false)) return false;
  for (int i = 0; i < 2; ++i) ns.spilled[i] = platform::fileStamp(paths[i]);
  return true;
}

void restoreSpillFiles(EditorState& state, unsigned net) {
  NetworkState& ns = state.states[net];
  const std::string paths[2] = {spillNodeListPath(state, net), spillConnectionsPath(state, net)};
  // A network this run never spilled has no spill files: any at these names are another
  // program's, neither applied nor removed.
  if (!ns.spilled[0].exists) return;
  bool own = true;
  for (int i = 0; i < 2; ++i) {
    if (platform::fileStamp(paths[i]) == ns.spilled[i]) continue;
    own = false;
    state.out().print("\a%s was removed or replaced by another program: the changes it held are "
                      "lost.\n",
                      paths[i].c_str());
  }
  if (own) {
    // The spill files are folded into the tables now; a later eviction writes them anew from
    // the marks, so they are removed here and cannot bring back stale data later.
    readListFile(state, net, ListKind::NodeList, paths[0], ListFileId::loose(), true, RestoreMode);
    readListFile(state, net, ListKind::ConnectionList, paths[1], ListFileId::loose(), true,
                 RestoreMode);
    // One that stays is never applied again: its stamp is forgotten below.
    for (const std::string& path : paths) (void)platform::removeFile(path);
  }
  ns.spilled[0] = ns.spilled[1] = platform::FileStamp{};
}

}  // namespace karv::editor
