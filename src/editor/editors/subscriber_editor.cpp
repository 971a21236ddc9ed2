/*
 * Each pass of the key loop prints the network's selection, prompts, and hands one key to a helper
 * that changes the selection, its sub number or its file name, so the next pass shows the result.
 * These three live in NetworkState, so the list outlasts the editor and the node editor can
 * rebuild it. A read supplies the file name that a later write uses; quitting writes nothing.
 */
#include "editor/editors/subscriber_editor.h"

#include <cstring>
#include <string>

#include "editor/core/console.h"
#include "editor/core/console_ops.h"
#include "editor/core/state.h"
#include "editor/core/typed_name.h"
#include "editor/editors/listing.h"
#include "editor/editors/node_editor.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"

namespace karv::editor {
namespace {

constexpr unsigned kHelpSection = 10;

// Zeroing first and copying at most size - 1 bytes keeps the field terminated; a longer path is
// cut and an empty one clears the name.
void setSelectionFile(NetworkState& ns, const std::string& path) {
  std::memset(ns.selectionFile, 0, sizeof ns.selectionFile);
  std::memcpy(ns.selectionFile, path.data(), std::min(path.size(), sizeof ns.selectionFile - 1));
}

std::string selectionFileOf(const NetworkState& ns) {
  return std::string(ns.selectionFile, strnlen(ns.selectionFile, sizeof ns.selectionFile));
}

void addNode(EditorState& state, unsigned net) {
  state.out().write("Enter Node # to add: ");
  uint32_t number = 0;
  if (readNumber(state, 1, 65535, number) != 0) {
    // A full list (as many numbers as the network has nodes) takes nothing more; like any
    // input that changes nothing, that is not said.
    (void)selectionAdd(state, net, static_cast<uint16_t>(number));
  }
}

void deleteNode(EditorState& state, unsigned net) {
  if (!selectionExists(state, net)) return;
  state.out().write("Enter Node # to delete: ");
  uint32_t number = 0;
  if (readNumber(state, 1, 65535, number) != 0) {
    selectionRemove(state, net, static_cast<uint16_t>(number));
  }
}

void clearList(EditorState& state, unsigned net) {
  NetworkState& ns = state.network(net);
  selectionClear(state, net);
  ns.selectionSub = 0;
  setSelectionFile(ns, std::string());
}

// "R": a sub number or a file name. A name that leaves the BBS's tree reads nothing and is
// refused with a message.
void readList(EditorState& state, unsigned net) {
  state.out().write("Enter Sub # or Filename: ");
  std::string text = readLine(state, kSubscriberPathLimit, true, false);
  if (text.empty()) return;
  NetworkState& ns = state.network(net);
  // The old list goes before the new name is checked, so a refused or unfound name leaves an empty
  // selection with sub number 0, while the file name stays as it was.
  selectionClear(state, net);
  ns.selectionSub = 0;
  if (!acceptTypedName(state, text)) return;
  if (loadSubscriberList(state, net, text)) setSelectionFile(ns, text);
}

void writeList(EditorState& state, unsigned net) {
  NetworkState& ns = state.network(net);
  if (ns.selectionFile[0] == '\0') {
    state.out().write("Enter Pathname: ");
    std::string path = readLine(state, kSubscriberPathLimit, true, false);
    if (!acceptTypedName(state, path)) return;
    // Stored before the write, so a later "W" finds a name and does not ask.
    setSelectionFile(ns, path);
  }
  writeSubscriberList(state, net, selectionFileOf(ns));
}

}  // namespace

void subscriberEditor(EditorState& state, unsigned net) {
  // The range of net is checked before the first state.network(net).
  if (state.access != AccessLevel::Sysop || net >= state.states.size()) return;
  for (;;) {
    const NetworkState& ns = state.network(net);
    listSelection(state, net, selectionFileOf(ns), ns.selectionSub);
    state.out().write("\nSubs Editor :");
    switch (readKey(state)) {
      case 'A':
        addNode(state, net);
        break;
      case 'D':
        deleteNode(state, net);
        break;
      case 'C':
      case 'P':
        clearList(state, net);
        break;
      case 'R':
        readList(state, net);
        break;
      case 'W':
        writeList(state, net);
        break;
      case 'F':
        // Applying a condition there replaces the selection and zeroes its sub number, but the
        // file name stays, so "W" still writes to the same file.
        nodeEditor(state, net);
        break;
      case '?':
        showHelp(state, kHelpSection);
        break;
      case 'Q':
        return;
      default:
        break;
    }
  }
}

}  // namespace karv::editor
