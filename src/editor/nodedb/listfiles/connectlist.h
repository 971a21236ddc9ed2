// The connection list (CONNECT.*): "@n" makes node n current, "~n" is the file's time, and
// every other token "t" or "t=dollars" is a connection of the current node to node t (a
// negative t withdraws the connection to |t|).
#pragma once

#include <cstdint>
#include <string_view>

#include "editor/nodedb/listfiles/listkind.h"
#include "editor/nodedb/tables/records.h"
#include "platform/file.h"

namespace karv::editor {

struct EditorState;

// Selectors of writeConnectionList besides a region 1-255.
inline constexpr unsigned kBetweenRegions = 0;   // CONNECT.0 beside region files
inline constexpr unsigned kWholeNetwork = 256;   // CONNECT.NET: everything, every cost written
inline constexpr unsigned kAllInConnect0 = 512;  // CONNECT.0 alone (single-blank control string)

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

// readConnectionLine with a cursor that lives as long as the file is read.
NodeRecord* readConnectionLine(EditorState& state, unsigned net, NodeRecord* current,
                               std::string_view line, ListFileId which, ListMode mode,
                               ConnectionCursor& cursor);

// Writes the connections that selector c selects (region 1-255, kBetweenRegions,
// kWholeNetwork or kAllInConnect0), in node order and slot order, and closes the stream.
// Deleted nodes, free and withdrawn slots and connections to missing or deleted nodes are
// left out. With kBetweenRegions a connection between two nodes of region 0 is written too,
// since no region file holds it. Returns false when the stream was not open or a write failed.
bool writeConnectionList(EditorState& state, unsigned net, platform::File& stream, unsigned c);

}  // namespace karv::editor
