#include "editor/nodedb/listfiles/listread.h"

#include <cstdio>
#include <cstdlib>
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

// The line reader another part lends for a kind of list file (editor/core/services.h), or
// nullptr for the kinds read here.
const ListLineReader* lentReader(const EditorState& state, ListKind kind) {
  if (kind == ListKind::Alias) return &state.services.readAliasLine;
  if (kind == ListKind::Subscriber) return &state.services.readSubscriberLine;
  return nullptr;
}

// A line of a kind whose lent reader is missing: a fault of the program that built the state,
// not of the file. It is said and the program stops, rather than the file being read as if it
// were empty.
[[noreturn]] void noLineReader(ListKind kind) {
  std::fprintf(stderr, "MERIDOX: no line reader for list files of kind %d\n",
               static_cast<int>(kind));
  std::abort();
}

// Hands the lines of one list file to the line reader of its kind, keeping the current record
// from line to line. Node-list lines the reader cannot take whole are counted and said once
// per file: a damaged line can move or delete a node another file lists.
class KindLines : public ListLineSink {
 public:
  KindLines(EditorState& state, unsigned net, ListKind kind, ListFileId which, ListMode mode)
      : state_(state), net_(net), kind_(kind), which_(which), mode_(mode),
        lent_(lentReader(state, kind)) {}

  void line(std::string_view text, unsigned number) override {
    switch (kind_) {
      case ListKind::NodeList: {
        bool damaged = false;
        node_ = readNodeListLine(state_, net_, node_, text, which_, mode_, damaged);
        if (damaged && damaged_++ == 0) firstDamaged_ = number;
        break;
      }
      case ListKind::ConnectionList:
        node_ = readConnectionLine(state_, net_, node_, text, which_, mode_, cursor_);
        break;
      case ListKind::Callout:
        entry_ = readCalloutLine(state_, net_, entry_, text);
        break;
      case ListKind::Alias:
      case ListKind::Subscriber:
        if (!*lent_) noLineReader(kind_);
        (*lent_)(state_, net_, text);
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
  ListKind kind_;
  ListFileId which_;
  ListMode mode_;
  const ListLineReader* lent_;
  NodeRecord* node_ = nullptr;
  CalloutRecord* entry_ = nullptr;
  ConnectionCursor cursor_;  // the connection reader's, from line to line
  unsigned damaged_ = 0;
  unsigned firstDamaged_ = 0;
};

}  // namespace

int readListFile(EditorState& state, unsigned net, ListKind kind, std::string_view path,
                 ListFileId which, bool verbose, ListMode mode) {
  KindLines lines(state, net, kind, which, mode);
  return readListLines(state, path, verbose, lines);
}

void readListText(EditorState& state, unsigned net, ListKind kind, std::string_view text,
                  ListFileId which, ListMode mode) {
  KindLines lines(state, net, kind, which, mode);
  readListTextLines(text, lines);
}

}  // namespace karv::editor
