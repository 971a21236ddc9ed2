/*
 * Turns single keys into editor actions through one constant table, whose rows pair a key with an
 * access level, an optional condition and a handler. The handlers share one signature, so those
 * that work on a network take its index from state.currentNetwork. Many only pass that index on to
 * an editor or network function, while the file, update, save and quit handlers add prompts or
 * checks of their own. The loop prompts, reads a key and runs its row, until a handler ends the
 * program.
 */
#include "editor/app/command_loop.h"

#include <string>

#include "editor/app/status_editor.h"
#include "editor/core/abort.h"
#include "editor/core/console.h"
#include "editor/core/console_ops.h"
#include "editor/core/state.h"
#include "editor/core/typed_name.h"
#include "editor/editors/alias_editor.h"
#include "editor/editors/callout_editor.h"
#include "editor/editors/node_editor.h"
#include "editor/editors/subscriber_editor.h"
#include "editor/exchange/controller.h"
#include "editor/exchange/refresh.h"
#include "editor/exchange/requests.h"
#include "editor/exchange/updates.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "editor/nodedb/networks.h"
#include "editor/routing/route_commands.h"

namespace karv::editor {
namespace {

constexpr unsigned kFileNameLimit = 80;

// The name typed at prompt; empty when none was typed or it was refused (a name that would
// leave the BBS's tree).
std::string askFileName(EditorState& state, const char* prompt) {
  state.out().write(prompt);
  std::string name = readLine(state, kFileNameLimit, true, false);
  // A refused name and an empty line look alike to the callers: both skip that one file, and the
  // command goes on to its next prompt.
  return acceptTypedName(state, name) ? name : std::string();
}

// "R": reads list files the sysop names into the current network; at user access only the
// connections are sorted.
void readCommand(EditorState& state) {
  unsigned net = state.currentNetwork;
  if (state.access == AccessLevel::Sysop) {
    std::string name = askFileName(state, "BBS List file? ");
    if (!name.empty())
      readListFile(state, net, ListKind::NodeList, name, ListFileId::whole(), false, BaseMode);
    name = askFileName(state, "BBS Connect file? ");
    if (!name.empty())
      readListFile(state, net, ListKind::ConnectionList, name, ListFileId::whole(), false,
                   BaseMode);
    name = askFileName(state, "BBS Callout file? ");
    if (!name.empty())
      readListFile(state, net, ListKind::Callout, name, ListFileId::loose(), false, BaseMode);
    // Does not depend on a file having been read: R with three empty answers still sorts the
    // callouts here and the connections below.
    sortCallouts(state, net, true);
  }
  sortConnections(state, net, true);
}

// "W": writes the current network's lists, whole-network form, to files the sysop names.
void writeCommand(EditorState& state) {
  unsigned net = state.currentNetwork;
  // Sorted before the first prompt, so the connection file is written from the sorted table; the
  // sort happens even when no file is named.
  sortConnections(state, net, false);
  std::string name = askFileName(state, "BBS List file? ");
  if (!name.empty()) {
    // The callbacks in this function capture net and state by reference, so they may run only
    // while it is still active.
    writeListFile(state, name,
                  [&](platform::File& file) { return writeNodeList(state, net, file, 0); });
  }
  name = askFileName(state, "BBS Connect file? ");
  if (!name.empty()) {
    writeListFile(state, name, [&](platform::File& file) {
      return writeConnectionList(state, net, file, kWholeNetwork);
    });
  }
  sortCallouts(state, net, false);
  name = askFileName(state, "BBS Callout file? ");
  if (!name.empty()) {
    writeListFile(state, name,
                  [&](platform::File& file) { return writeCallouts(state, net, file); });
  }
}

}  // namespace

void quitEditor(EditorState& state) {
  bool modified = false;
  // Looks at every network, not just the current one, so a change made before switching away still
  // brings up the question.
  for (const NetworkState& ns : state.states) modified |= ns.has(NetStatus::Modified);
  if (modified) {
    state.out().write("Confirm (Y/N)? ");
    // Only a clear Yes goes on; any other answer returns to the command loop with the changes
    // still in memory.
    if (askYesNo(state, 0) != YesNoAnswer::Yes) return;
  }
  abortEditor(state, kNormalEndCode, "");
}

namespace {

bool isCoordinator(const EditorState& state) {
  return state.states[state.currentNetwork].has(NetStatus::IsCoordinator);
}

// "U" is for the network coordinator and for the coordinator of the own node's region.
bool mayIssueUpdate(const EditorState& state) {
  unsigned net = state.currentNetwork;
  // Either ground is enough: with own node 5, a group coordinator of 5 passes even when the
  // coordinator flag is not set.
  return isCoordinator(state) ||
         state.states[net].groupCoordinator == state.record(net).nodeNumber();
}

// "U": issues the update, or says why this system may not; and, when the changes it sent are
// not in the saved lists yet, says that too.
void updateCommand(EditorState& state) {
  const unsigned net = state.currentNetwork;
  // Checked here and not in the table's condition column, because a failed condition there is
  // silent and this refusal has to be explained.
  if (!mayIssueUpdate(state)) {
    state.out().print("\aThis system does not coordinate %s or its region: no update sent.\n",
                      state.record(net).name().c_str());
    return;
  }
  issueUpdate(state);
  // Tested after the update has been issued, so the reminder goes by the flag as that call leaves
  // it.
  if (state.states[net].has(NetStatus::Unsaved)) {
    state.out().write("The changes sent are not yet saved here (S saves them).\n");
  }
}

void nextNetwork(EditorState& state) {
  auto count = static_cast<unsigned>(state.networks.size());
  // Wraps at the end: with 3 networks, 2 goes to (2 + 1) % 3 = 0. Start-up ends the program when
  // there are no networks, so count is not zero here.
  switchNetwork(state, static_cast<uint16_t>((state.currentNetwork + 1) % count));
}

void previousNetwork(EditorState& state) {
  unsigned net = state.currentNetwork;
  auto count = static_cast<unsigned>(state.networks.size());
  // Network 0 needs its own case because net is unsigned: with 3 networks and 32-bit arithmetic,
  // (0 - 1) % 3 gives 0 instead of 2.
  switchNetwork(state, static_cast<uint16_t>(net == 0 ? count - 1 : net - 1));
}

void chooseNetwork(EditorState& state) {
  switchNetwork(state, selectNetwork(state, state.currentNetwork));
}

void help(EditorState& state) {
  showHelp(state, state.access == AccessLevel::Sysop ? 1 : 2);
}

void releaseCurrent(EditorState& state) {
  releaseNetwork(state, state.currentNetwork, true);
}

void networkTable(EditorState& state) {
  showNetworkTable(state, state.currentNetwork);
}

void reloadCurrent(EditorState& state) {
  loadNetwork(state, state.currentNetwork, false);
}

void saveCurrent(EditorState& state) {
  unsigned net = state.currentNetwork;
  if (!state.network(net).has(NetStatus::Loaded)) {
    // Released by "C", its tables are empty: a save would write empty lists over the files.
    state.out().print("\a%s is not loaded, so nothing was saved (L loads it again).\n",
                      state.record(net).name().c_str());
    return;
  }
  saveNetwork(state, net, true);
}

void statusScreen(EditorState& state) {
  statusEditor(state, statusPath(state));
}

void nodeEditorCommand(EditorState& state) {
  nodeEditor(state, state.currentNetwork);
}

void calloutEditorCommand(EditorState& state) {
  calloutEditor(state, state.currentNetwork);
}

void subscriberEditorCommand(EditorState& state) {
  subscriberEditor(state, state.currentNetwork);
}

void aliasEditorCommand(EditorState& state) {
  aliasEditor(state, state.currentNetwork);
}

void refreshCommand(EditorState& state) {
  refreshSubscriberLists(state, state.currentNetwork);
}

void controllerCommand(EditorState& state) {
  controllerMenu(state, state.currentNetwork);
}

using enum CommandAccess;

// Keys are compared exactly, so letters must be listed in upper case. The order of rows is free,
// but each key may appear only once, since the scan stops at the first match.
constexpr Command kCommands[] = {
    {'\t', Sysop, isCoordinator, controllerCommand},
    {'!', Sysop, nullptr, routeAndWriteFiles},
    {'#', All, nullptr, chooseNetwork},
    {'$', Sysop, nullptr, calloutEditorCommand},
    {'*', Sysop, nullptr, aliasEditorCommand},
    {'+', All, nullptr, nextNetwork},
    {'-', All, nullptr, previousNetwork},
    {'?', All, nullptr, help},
    {'A', Sysop, nullptr, changeRequests},
    {'C', All, nullptr, releaseCurrent},
    {'D', All, nullptr, networkTable},
    {'E', All, nullptr, nodeEditorCommand},
    {'L', All, nullptr, reloadCurrent},
    {'M', Sysop, nullptr, subscriberEditorCommand},
    {'N', All, nullptr, statusScreen},
    {'P', Sysop, nullptr, refreshCommand},
    {'Q', All, nullptr, quitEditor},
    {'R', All, nullptr, readCommand},
    {'S', Sysop, nullptr, saveCurrent},
    {'T', Sysop, nullptr, transmitRequests},
    {'U', Sysop, nullptr, updateCommand},
    {'W', Sysop, nullptr, writeCommand},
};

}  // namespace

std::span<const Command> commandTable() {
  // The table has static storage, so the span stays valid for the whole run.
  return kCommands;
}

void runCommand(EditorState& state, char key) {
  for (const Command& command : kCommands) {
    if (command.key != key) continue;
    // The plain Sysop is the command's access level and the qualified one the operator's: two
    // separate enums. Access is tested before the condition, and a refusal ends the scan.
    if (command.access == Sysop && state.access != AccessLevel::Sysop) return;
    if (command.allowed != nullptr && !command.allowed(state)) return;
    command.run(state);
    return;
  }
}

void commandLoop(EditorState& state) {
  for (;;) {
    state.out().write("\nCommand :");
    // A key that did nothing simply leads back to a new prompt.
    runCommand(state, readKey(state));
  }
}

}  // namespace karv::editor
