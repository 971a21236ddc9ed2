#include "editor/nodedb/listfiles/subscribers.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/filenames.h"
#include "common/records.h"
#include "common/settings.h"
#include "editor/core/console_ops.h"
#include "editor/core/files.h"
#include "editor/core/state.h"
#include "editor/nodedb/listfiles/listfile.h"
#include "editor/nodedb/listfiles/listread.h"
#include "editor/nodedb/listfiles/listtext.h"
#include "editor/nodedb/tables/network.h"
#include "editor/nodedb/tables/selection.h"
#include "platform/file.h"

namespace karv::editor {
namespace {

// The line numbers of a subscriber list in file order, collected instead of added one by one.
class NumberLines : public ListLineSink {
 public:
  explicit NumberLines(std::vector<uint16_t>& numbers) : numbers_(numbers) {}
  void line(std::string_view text, unsigned) override {
    numbers_.push_back(subscriberLineNumber(text));
  }

 private:
  std::vector<uint16_t>& numbers_;
};

// Reads path as a subscriber list, collecting its numbers. Returns false when the file could
// not be opened.
bool readNumbers(EditorState& state, const std::string& path, std::vector<uint16_t>& numbers) {
  if (path.size() > kSubscriberPathLimit) return false;
  NumberLines sink(numbers);
  return readListLines(state, path, false, sink) == 0;
}

// Adds the numbers (file order) to the selection, in ascending order.
void addNumbers(EditorState& state, unsigned net, const std::vector<uint16_t>& numbers) {
  NetworkState& ns = state.network(net);
  auto seen = std::make_unique<std::bitset<65536>>();
  size_t used = 0;
  if (!ns.selection.empty()) {
    used = std::min<size_t>(ns.selectionCount, ns.selection.size());
    for (size_t i = 0; i < used; ++i) seen->set(ns.selection[i]);
  }
  // Room left: the capacity of the array (made with the node count when absent).
  size_t capacity = ns.selection.empty() ? ns.nodeCount : ns.selection.size();
  size_t room = capacity > used ? capacity - used : 0;
  std::vector<uint16_t> fresh;
  for (uint16_t n : numbers) {
    if (n == 0 || seen->test(n)) continue;
    seen->set(n);
    fresh.push_back(n);
  }
  if (fresh.size() > room) {
    // More numbers than the array holds: the numbers of nodes that exist go first, so that a
    // list holding many vanished nodes never loses a live subscriber; then the others, each
    // group in file order.
    std::stable_partition(fresh.begin(), fresh.end(),
                          [&ns](uint16_t n) { return ns.nodes.find(n) != nullptr; });
    fresh.resize(room);
  }
  std::sort(fresh.begin(), fresh.end());
  // Distinct numbers, cut to the array's room above: each is inserted.
  for (uint16_t n : fresh) (void)selectionAdd(state, net, n);
}

}  // namespace

uint16_t subscriberLineNumber(std::string_view line) {
  return static_cast<uint16_t>(static_cast<unsigned long>(leadingNumber(line)) & 0xFFFFu);
}

void readSubscriberLine(EditorState& state, unsigned net, std::string_view line) {
  // A line without a number (0), or one more than the list can hold, adds nothing: a list
  // file's reader skips what it cannot take.
  (void)selectionAdd(state, net, subscriberLineNumber(line));
}

bool loadSubscriberList(EditorState& state, unsigned net, std::string& text) {
  NetworkState& ns = state.network(net);
  ns.selectionSub = 0;
  std::vector<uint16_t> numbers;
  bool found = false;
  if (readNumbers(state, text, numbers)) {
    found = true;
  } else {
    const std::string directory = state.record(net).directory();
    std::string path = subscriberListPath(directory, text);
    if (readNumbers(state, path, numbers)) {
      ns.selectionSub = static_cast<uint16_t>(static_cast<unsigned long>(leadingNumber(text)));
      text = path;
      found = true;
    } else {
      path = directory + text;
      if (readNumbers(state, path, numbers)) {
        text = path;
        found = true;
      }
    }
  }
  if (found) addNumbers(state, net, numbers);
  return found;
}

bool writeSubscriberList(EditorState& state, unsigned net, const std::string& path) {
  const NetworkState& ns = state.network(net);
  if (ns.selection.empty()) return false;
  platform::File file;
  if (!file.open(path, platform::Mode::Replace, true)) {
    state.noteFailedWrite();
    reportUnwritten(state, path, file.errorText());
    return false;
  }
  const bool names = state.settings.has(SubscriberNames);
  ListStream out(file);
  const size_t used = std::min<size_t>(ns.selectionCount, ns.selection.size());
  char number[16];
  for (size_t i = 0; i < used; ++i) {
    uint16_t n = ns.selection[i];
    if (n == 0) continue;
    const NodeRecord* node = ns.nodes.find(n);
    if (node == nullptr) continue;
    int length = std::snprintf(number, sizeof number, names ? "%-7u" : "%u", unsigned{n});
    out.text().append(number, static_cast<size_t>(length));
    if (names) out.text().append(asRead(ListText::NodeName, node->nameText()));
    out.text().push_back('\n');
    out.check();
  }
  if (out.close()) return true;
  std::string reason = file.errorText();
  file.discard();
  state.noteFailedWrite();
  reportUnwritten(state, path, reason);
  return false;
}

}  // namespace karv::editor
