#include "editor/nodedb/listfiles/listread.h"

#include <string>

#include "editor/core/console.h"
#include "editor/core/state.h"
#include "editor/nodedb/listfiles/calloutfile.h"
#include "editor/nodedb/listfiles/connectlist.h"
#include "editor/nodedb/listfiles/listfile.h"
#include "editor/nodedb/listfiles/nodelist.h"
#include "editor/nodedb/tables/network.h"

namespace karv::editor {
namespace {

// Hands the lines of one list file to the line reader of its kind, keeping the current record
// from line to line. Node-list lines the reader cannot take whole are counted and said once
// per file: a damaged line can move or delete a node another file lists.
class KindLines : public ListLineSink {
 public:
  KindLines(EditorState& state, unsigned net, int kind, uint16_t b, ListMode mode)
      : state_(state), net_(net), kind_(kind), b_(b), mode_(mode) {}

  void line(std::string_view text, unsigned number) override {
    switch (kind_) {
      case NodeListKind:
      {
        bool damaged = false;
        node_ = readNodeListLine(state_, net_, node_, text, b_, mode_, damaged);
        if (damaged && damaged_++ == 0) firstDamaged_ = number;
        break;
      }
      case ConnectionListKind:
        node_ = readConnectionLine(state_, net_, node_, text, b_, mode_, cursor_);
        break;
      case CalloutListKind:
        entry_ = readCalloutLine(state_, net_, entry_, text);
        break;
      case AliasListKind:
        if (state_.aliasLineReader) state_.aliasLineReader(state_, net_, text);
        break;
      case SubscriberListKind:
        if (state_.subscriberLineReader) state_.subscriberLineReader(state_, net_, text);
        break;
      default:
        break;
    }
  }

  void finish(std::string_view path) override {
    if (damaged_ == 0) return;
    std::string shown(path);
    state_.out().print("\aNode list lines that could not be read in %s: %u (first at line %u)\n",
                       shown.c_str(), damaged_, firstDamaged_);
    state_.states[net_].damagedLines += damaged_;
  }

 private:
  EditorState& state_;
  unsigned net_;
  int kind_;
  uint16_t b_;
  ListMode mode_;
  NodeRecord* node_ = nullptr;
  CalloutRecord* entry_ = nullptr;
  ConnectionCursor cursor_;  // the connection reader's, from line to line
  unsigned damaged_ = 0;
  unsigned firstDamaged_ = 0;
};

}  // namespace

int readListFile(EditorState& state, unsigned net, int kind, std::string_view path, uint16_t b,
                 bool verbose, ListMode mode) {
  KindLines lines(state, net, kind, b, mode);
  return readListLines(state, path, verbose, lines);
}

void readListText(EditorState& state, unsigned net, int kind, std::string_view text, uint16_t b,
                  ListMode mode) {
  KindLines lines(state, net, kind, b, mode);
  readListTextLines(text, lines);
}

}  // namespace karv::editor
