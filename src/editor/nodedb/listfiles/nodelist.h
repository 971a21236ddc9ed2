// The node list (BBSLIST.*): one node per line, tokens introduced by one character each.
//   @n  node (created when absent)   *a-e-l phone   #n rate   [n registration   :n region
//   'alias'   "name"   . deleted   ; ISDN   flag characters   ~n file time (before any node)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "editor/nodedb/list_files.h"
#include "editor/nodedb/listfiles/listkind.h"
#include "editor/nodedb/listfiles/updategate.h"
#include "editor/nodedb/tables/records.h"
#include "platform/file.h"

namespace karv::editor {

struct EditorState;

// Applies one line of a node list to network net and returns the current node afterwards
// (the node of the last '@' token, carried over from line to line). `which` is the file of
// the network it comes from (listkind.h). A node token whose number reads as 0 (no node 0 exists)
// leaves no current node, so the tokens after it apply to nothing.
NodeRecord* readNodeListLine(EditorState& state, unsigned net, NodeRecord* current,
                             std::string_view line, ListFileId which, ListMode mode);

// readNodeListLine that also says, in the same pass, whether the line was damaged (what
// isDamagedNodeListLine says of it).
NodeRecord* readNodeListLine(EditorState& state, unsigned net, NodeRecord* current,
                             std::string_view line, ListFileId which, ListMode mode,
                             bool& damaged);

// True when the line is one the reader cannot take whole: text that starts no token (other
// than blanks), a node token whose number reads as 0, a quote that is never closed, or a node
// without its name on the line. Every line the writer makes reads as whole; a line cut short
// or garbled does not. Looks only at the text: nothing is applied.
bool isDamagedNodeListLine(std::string_view line);

// The node entries of an update another node sent, each read whole before it is applied. Its
// '@' token ends the entry before (which is then applied or refused) and starts a scratch copy
// of the node that the entry's tokens fill; the gate (none: every entry applies) sees the node
// as it is and as the entry would leave it. An applied entry changes what an update-mode read
// changes, and one more thing: a whole entry (phone, rate, alias, registration, region and
// name all given) without the '.' mark restores a deleted node, since the exchange writes every
// node in that form and marks a deleted one with '.'.
class NodeEntryStage {
 public:
  NodeEntryStage(EditorState& state, unsigned net, UpdateGate* gate)
      : state_(state), net_(net), gate_(gate) {}
  // The '@' token of node n in the file `which`; returns the record the entry fills.
  NodeRecord* begin(uint16_t n, ListFileId which);
  // A field token of the entry: '*', '#', '[', '\'', '"', ':' (with its clamped region) or '.'.
  void saw(char token, uint8_t region = 0);
  // Ends the entry under way (at the end of the update's data).
  void finish();
  // True once an '@' token was read.
  bool begun() const { return begun_; }

 private:
  EditorState& state_;
  unsigned net_;
  UpdateGate* gate_;
  bool active_ = false;
  bool begun_ = false;
  NodeRecord scratch_;
  unsigned seen_ = 0;  // bits of the field tokens given
  uint8_t regionToken_ = 0;
};

// readNodeListLine applying an update's entries through a stage (see NodeEntryStage).
NodeRecord* readNodeListLine(EditorState& state, unsigned net, NodeRecord* current,
                             std::string_view line, ListFileId which, NodeEntryStage& stage);

// The line writeNodeList writes for a node (without the empty separator lines).
void formatNodeLine(const NodeRecord& node, bool wholeNetwork, std::string& out);

}  // namespace karv::editor
