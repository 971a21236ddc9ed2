// The picture of one network: its nodes grouped by region, the coordinators marked, and the
// route tree from the own node (each node hangs below the node its route comes through, the
// edges coloured by the first hop and drawn as wide as the traffic that flows along them),
// with the nodes no route reaches set apart. Written as a Graphviz DOT graph.
//
// The network must be loaded and its routes computed from the own node (computeRoutes), so
// that every node's hops, via, firstHop and flow are current.
#pragma once

#include <cstddef>
#include <string>

namespace karv::editor {
struct EditorState;
}

namespace karv::map {

struct MapOptions {
  // At most this many nodes are drawn (0: all): the own node, then the busiest nodes (the
  // most traffic flows through them) with every node on their routes, then unreachable ones.
  // The others are counted in a note.
  size_t cap = 100;
};

// The DOT text of network net of state.
std::string networkDot(editor::EditorState& state, unsigned net, const MapOptions& options);

}  // namespace karv::map
