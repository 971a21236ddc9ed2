// The connection list (CONNECT.*): "@n" makes node n current, "~n" is the file's time, and
// every other token "t" or "t=dollars" is a connection of the current node to node t (a
// negative t withdraws the connection to |t|).
#pragma once

#include <cstdint>
#include <string_view>

#include "editor/nodedb/list_files.h"
#include "editor/nodedb/listfiles/listkind.h"
#include "editor/nodedb/tables/records.h"
#include "platform/file.h"

namespace karv::editor {

struct EditorState;

// Applies one line of a connection list and returns the current node afterwards. A node
// token whose number reads as 0 leaves no current node.
NodeRecord* readConnectionLine(EditorState& state, unsigned net, NodeRecord* current,
                               std::string_view line, ListFileId which, ListMode mode);

// What the reader of one file keeps from line to line about the node it is filling in base
// mode: a node that had no connection when its "@" token was read, and how many connections
// it has been given since, all in ascending target order. Such a node cannot hold the next,
// higher target yet, so its connection goes into the next slot without a search; anything
// else takes the general way and ends the run.
struct ConnectionCursor {
  NodeRecord* node = nullptr;
  unsigned appended = 0;
  uint16_t lastTarget = 0;
};

// A connection token other than "@n" or "~n": "t" or "t=dollars", t a signed number (a
// negative t withdraws the connection to |t|, stored as the cost of -1 dollar).
ConnectionChange readConnectionToken(std::string_view token);

// readConnectionLine with a cursor that lives as long as the file is read.
NodeRecord* readConnectionLine(EditorState& state, unsigned net, NodeRecord* current,
                               std::string_view line, ListFileId which, ListMode mode,
                               ConnectionCursor& cursor);

}  // namespace karv::editor
