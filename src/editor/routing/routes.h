// Route computation: from a root node (normally the own node) the hop count, route cost,
// predecessor and Network_Server count of every node (the route phase), then the first hop
// out of the root, the traffic flow through every node and the root's average hop count (the
// traffic-flow phase). The results stay valid until routeRoot is reset to 0.
//
// The route phase is a level-by-level relaxation: pass i expands, in ascending node order,
// the nodes i hops from the root, and each expanded node offers every target of its
// connection slots, in slot order, a route one hop longer. A target takes the offer when it
// is cheaper, or equally cheap through more Network_Server nodes within the same pass. A
// target only ever moves to level i + 1 during pass i, so each pass visits just the nodes
// that the previous pass moved (in ascending order, each one's level checked again when its
// turn comes), and targets are found in arrays indexed by node number; the outcome, ties
// included, is that of visiting the whole table in every pass. The pass counter is 32 bits
// wide and no node is ever at a level of 65536 or more, so the passes always end.
//
// Offers are computed as the editor always has: the offer h = slot cost x 170.66667 / link
// speed + the node's cost x 100 in extended precision, kept in single precision; the
// comparison value g = d x (bias x 100) + h in extended precision, kept in single precision,
// d being the level difference in 16 bits without sign; the stored cost the truncation of
// h / 100 + 0.999998 (extended precision).
#pragma once

#include <cstdint>

namespace karv::editor {

struct EditorState;
struct NodeRecord;

// Route constants, in the precisions the route phase computes with.
inline constexpr double kLinkCostScale = 170.66667;  // cents x scale / bits per second
inline constexpr float kHundred = 100.0f;
inline constexpr double kCostRoundUp = 0.999998;

// Computes the routes of network net from root (a node of its table) and the traffic flow,
// printing "Analyzing %s connections.\n", "Analyzing pass %u\r" per pass and
// "Calculating Traffic Flow\r". Returns at once when the routes from root are current.
// Sorts the network's connections first (slot order decides ties).
void computeRoutes(EditorState& state, unsigned net, NodeRecord& root);

// The connection bias the route phase uses: STATUS.DAT's connectionBias, kept within 0-1 (a
// value outside, or not a number, is taken as the nearest bound, 0 for not a number).
float routeBias(const EditorState& state);

// True when network net is routed by hop count alone: its type is not 0, or the installation
// option NoCostAccounting is set.
bool routesByHops(const EditorState& state, unsigned net);

}  // namespace karv::editor
