/*
 * Turns single keys into editor commands. The loop prompts, reads an upper-cased key and hands it
 * to the dispatcher, which takes the current network and the access level from the shared state
 * and calls the matching command. Sysop commands are filtered there, while the list reader is open
 * to both levels and does less at user access. The loop has no exit of its own; it is left when
 * abortEditor throws, for instance after a confirmed quit or when key input ends.
 */
#include "editor/core/command_loop.h"

#include <string>

#include "editor/core/abort.h"
#include "editor/core/console.h"
#include "editor/core/console_ops.h"
#include "editor/core/hooks.h"
#include "editor/core/networks.h"
#include "editor/core/state.h"
#include "editor/core/status_editor.h"
#include "editor/nodedb/calloutfile.h"
#include "editor/nodedb/connectlist.h"
#include "editor/nodedb/listfile.h"
#include "editor/nodedb/loadsave.h"
#include "editor/nodedb/nodelist.h"
#include "editor/nodedb/tableops.h"

namespace karv::editor {
namespace {

// readLine has the same limit of 80, so a larger number here alone changes nothing.
constexpr unsigned kFileNameLimit = 80;

std::string askFileName(EditorState& state, const char* prompt) {
  state.out().write(prompt);
  return readLine(state, kFileNameLimit, true, false);
}

// "R": reads list files the sysop names into the current network; at user access only the
// connections are sorted.
void readCommand(EditorState& state) {
  unsigned net = state.currentNetwork;
  if (state.access == AccessLevel::Sysop) {
    std::string name = askFileName(state, "BBS List file? ");
    if (!name.empty()) readListFile(state, net, NodeListKind, name, 256, false, BaseMode);
    name = askFileName(state, "BBS Connect file? ");
    if (!name.empty()) readListFile(state, net, ConnectionListKind, name, 256, false, BaseMode);
    name = askFileName(state, "BBS Callout file? ");
    if (!name.empty()) readListFile(state, net, CalloutListKind, name, 0, false, BaseMode);
    // Sorts even when the file names were left empty.
    sortCallouts(state, net, true);
  }
  sortConnections(state, net, true);
}

// "W": writes the current network's lists, whole-network form, to files the sysop names.
void writeCommand(EditorState& state) {
  // The access level is not checked here; runCommand lets only sysops in.
  unsigned net = state.currentNetwork;
  sortConnections(state, net, false);
  std::string name = askFileName(state, "BBS List file? ");
  if (!name.empty()) {
    writeListFile(state, name,
                  [&](platform::File& file) { return writeNodeList(state, net, file, 0); });
  }
  name = askFileName(state, "BBS Connect file? ");
  if (!name.empty()) {
    writeListFile(state, name, [&](platform::File& file) {
      return writeConnectionList(state, net, file, kWholeNetwork);
    });
  }
  // Sorted before the name is asked, so the file is written from an ordered list and an empty name
  // still leaves the table sorted.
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
  // Looks at each network, not only the current one, since quitting drops them together.
  for (const NetworkState& ns : state.states) modified |= ns.has(NetStatus::Modified);
  if (modified) {
    state.out().write("Confirm (Y/N)? ");
    // With options 0, Enter, Q and C are ignored, so the operator has to answer Y or N.
    if (askYesNo(state, 0) != 0) return;
  }
  abortEditor(state, 0, "");
}

void runCommand(EditorState& state, char key) {
  bool sysop = state.access == AccessLevel::Sysop;
  uint16_t net = state.currentNetwork;
  uint16_t count = static_cast<uint16_t>(state.networks.size());
  const NetworkState& ns = state.network(net);
  switch (key) {
    case '\t':
      if (sysop && ns.has(NetStatus::IsCoordinator)) commandControllerMenu(state);
      break;
    case '!':
      if (sysop) commandRoutes(state);
      break;
    case '#':
      switchNetwork(state, selectNetwork(state, net));
      break;
    case '$':
      if (sysop) commandCalloutEditor(state);
      break;
    case '*':
      if (sysop) commandAliasEditor(state);
      break;
    case '+':
      // Wraps from the last network to the first: with two networks, 1 leads to 0. The modulo
      // needs at least one network.
      switchNetwork(state, static_cast<uint16_t>((net + 1) % count));
      break;
    case '-':
      // Network 0 is handled apart, as net - 1 would give -1, which becomes 65535 in 16 bits.
      switchNetwork(state, static_cast<uint16_t>(net == 0 ? count - 1 : net - 1));
      break;
    case '?':
      showHelp(state, sysop ? 1 : 2);
      break;
    case 'A':
      if (sysop) commandChangeRequests(state);
      break;
    case 'C':
      releaseNetwork(state, net, true);
      break;
    case 'D':
      showNetworkTable(state, net);
      break;
    case 'E':
      commandNodeEditor(state);
      break;
    case 'L':
      loadNetwork(state, net, false);
      break;
    case 'M':
      if (sysop) commandSubscriberEditor(state);
      break;
    case 'N':
      statusEditor(state, statusPath(state));
      break;
    case 'P':
      if (sysop) commandRefreshSubscribers(state);
      break;
    case 'Q':
      quitEditor(state);
      break;
    case 'R':
      readCommand(state);
      break;
    case 'S':
      if (sysop) saveNetwork(state, net, true);
      break;
    case 'T':
      if (!sysop) break;
      if (ns.has(NetStatus::IsCoordinator)) {
        commandIssueUpdate(state);
      } else {
        commandTransmitRequests(state);
      }
      break;
    case 'U':
      // Besides the coordinator of the network, a system whose node number in the network's record
      // equals groupCoordinator may issue updates.
      if (sysop && (ns.has(NetStatus::IsCoordinator) ||
                    ns.groupCoordinator == state.record(net).nodeNumber())) {
        commandIssueUpdate(state);
      }
      break;
    case 'W':
      if (sysop) writeCommand(state);
      break;
    default:
      break;
  }
}

void commandLoop(EditorState& state) {
  for (;;) {
    state.out().write("\nCommand :");
    // Upper-casing in readKey is why the cases above need no lower-case letters.
    runCommand(state, readKey(state));
  }
}

}  // namespace karv::editor
