/*
 * Turns one network's node records into DOT text in several passes over one ascending list of
 * undeleted nodes: first hops get their colours, the drawn set is chosen under the cap, and then
 * the title, the clusters and the route edges are appended to one string. The passes share a
 * Picture, whose colour map and drawn set must be filled before the node lines and edges that
 * consult them are written. The own node is recognised by its address, so the node records must
 * stay in place during the call. Routes are only read here, not computed.
 */
#include "map/graph.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "common/format.h"
#include "editor/core/state.h"
#include "editor/nodedb/network_tables.h"
#include "editor/routing/routes.h"

namespace karv::map {
namespace {

using editor::NodeFlag;
using editor::NodeRecord;

// Colours of the first hops, in the order the first hops are met (ascending node numbers).
const char* const kHopColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e",
                                   "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#7f7f7f"};

// A text for a DOT string: quotes and backslashes escaped, anything that is not printable
// ASCII (control bytes, bytes of the DOS character set) shown as '?', so that any bytes of a
// node list give a valid graph.
std::string quoted(std::string_view text) {
  std::string out;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Backslashes are doubled here, so the \n breaks of a label must be joined on after its texts
    // have been through this function; quoting a finished label would print them as text.
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 0x20 || c >= 0x7f) {
      out.push_back('?');
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// Points into the editor's node table and owns no record, so it is useful only while that table is
// unchanged.
struct Picture {
  editor::EditorState& state;
  unsigned net;
  // Null when the own node is missing or deleted; then no record counts as own.
  const NodeRecord* own;
  std::vector<const NodeRecord*> nodes;  // every node not deleted, ascending
  std::set<uint16_t> shown;
  // Keyed by the first hop's node number. Being in this map also earns a node its "first hop"
  // label and thick border.
  std::map<uint16_t, const char*> hopColour;

  // The own node counts as reachable whatever its hops field holds.
  bool reachable(const NodeRecord& n) const { return &n == own || n.hops != editor::kUnreachedHops; }
  // A deleted record is treated as absent, so route walks and edges stop at it.
  const NodeRecord* find(uint16_t number) const {
    const NodeRecord* n = state.network(net).nodes.find(number);
    return n != nullptr && !n->isDeleted() ? n : nullptr;
  }
  unsigned flow(const NodeRecord& n) const { return &n == own ? 0 : n.flow; }

  // The own node, the busiest reachable nodes with the nodes their routes pass, then the
  // unreachable nodes, until the cap.
  void choose(size_t cap) {
    if (cap == 0 || nodes.size() <= cap) {
      for (const NodeRecord* n : nodes) shown.insert(n->number);
      return;
    }
    // The own node takes one of the cap's places: with a cap of 1 it is drawn alone.
    if (own != nullptr) shown.insert(own->number);
    std::vector<const NodeRecord*> busy;
    for (const NodeRecord* n : nodes) {
      if (n != own && reachable(*n)) busy.push_back(n);
    }
    // Being stable, the sort keeps nodes of equal flow in ascending number, so the same network
    // gives the same choice each time.
    std::stable_sort(busy.begin(), busy.end(), [this](const NodeRecord* a, const NodeRecord* b) {
      return flow(*a) > flow(*b);
    });
    for (const NodeRecord* n : busy) {
      if (shown.size() >= cap) break;
      // The node and the nodes its route passes (a zero-cost loop ends the walk).
      std::vector<uint16_t> chain;
      // The walk goes from the node towards the own node and stops at one already drawn. A loop
      // would run until chain holds nodes.size() + 1 entries; the cap is below nodes.size() here,
      // so such a chain is then refused as too long.
      for (const NodeRecord* at = n; at != nullptr && at != own && chain.size() <= nodes.size();
           at = find(at->via)) {
        if (shown.count(at->number) != 0) break;
        chain.push_back(at->number);
      }
      // A chain goes in whole or not at all. It is skipped rather than ending the loop, because a
      // later one may still fit: with a cap of 4 and 3 nodes shown, a chain of 2 is refused and a
      // chain of 1 is taken.
      if (shown.size() + chain.size() > cap) continue;
      shown.insert(chain.begin(), chain.end());
    }
    for (const NodeRecord* n : nodes) {
      if (shown.size() >= cap) break;
      if (!reachable(*n)) shown.insert(n->number);
    }
  }

  std::string nodeLine(const NodeRecord& n, const std::string& indent) const {
    // The doubled backslash puts a backslash and an n into the DOT text, which Graphviz draws as a
    // line break.
    std::string label = format("@%u\\n%s", n.number, quoted(n.nameText()).c_str());
    std::string attributes;
    // A node with several coordinator flags shows just the first that matches in this order.
    if (n.hasFlag(NodeFlag::NetworkCoordinator)) {
      label += "\\nnetwork coordinator";
      attributes += ", shape=doubleoctagon, fillcolor=\"#ffd966\"";
    } else if (n.hasFlag(NodeFlag::GroupCoordinator)) {
      label += "\\ngroup coordinator";
      attributes += ", shape=octagon, fillcolor=\"#ffe599\"";
    } else if (n.hasFlag(NodeFlag::AreaCoordinator)) {
      label += "\\narea coordinator";
      attributes += ", shape=hexagon, fillcolor=\"#fff2cc\"";
    }
    if (&n == own) {
      label += "\\nthis system";
      attributes += ", peripheries=2, penwidth=2";
      // A coordinator's fill colour wins over the own node's green, so this must come after the
      // role is settled.
      if (attributes.find("fillcolor") == std::string::npos) {
        attributes += ", fillcolor=\"#b6d7a8\"";
      }
    } else if (!reachable(n)) {
      label += "\\nno route";
      // A node's style replaces the graph's default style, so rounded and filled are repeated
      // beside dashed.
      attributes += ", style=\"rounded,filled,dashed\", fontcolor=gray40, color=gray50";
    } else {
      // The cost is split at 100 and padded: 205 prints as $2.05 and 2 as $0.02.
      label += format("\\n%u hop%s, $%u.%02u", n.hops, n.hops == 1 ? "" : "s", n.cost / 100u,
                      n.cost % 100u);
      auto hop = hopColour.find(n.number);
      if (hop != hopColour.end()) {
        label += "\\nfirst hop";
        attributes += format(", color=\"%s\", penwidth=3", hop->second);
      }
    }
    return format("%sn%u [label=\"%s\"%s];\n", indent.c_str(), n.number, label.c_str(),
                  attributes.c_str());
  }
};

}  // namespace

std::string networkDot(editor::EditorState& state, unsigned net, const MapOptions& options) {
  editor::NetworkState& ns = state.network(net);
  const NetworkRecord& record = state.record(net);
  Picture p{state, net, ns.nodes.find(record.nodeNumber()), {}, {}, {}};
  if (p.own != nullptr && p.own->isDeleted()) p.own = nullptr;
  for (const NodeRecord& n : ns.nodes) {
    if (!n.isDeleted()) p.nodes.push_back(&n);
  }
  // Colours are dealt out before the cap is applied, so a first hop keeps its colour whatever the
  // cap is. An eleventh first hop starts the table again, as 10 % 10 is 0.
  size_t nextColour = 0;
  for (const NodeRecord* n : p.nodes) {
    if (n == p.own || !p.reachable(*n) || n->firstHop == 0) continue;
    if (p.hopColour.count(n->firstHop) == 0 && p.find(n->firstHop) != nullptr) {
      p.hopColour[n->firstHop] = kHopColours[nextColour++ % std::size(kHopColours)];
    }
  }
  p.choose(options.cap);

  size_t reachable = 0;
  for (const NodeRecord* n : p.nodes) reachable += p.reachable(*n) ? 1 : 0;
  std::string name = quoted(record.name());
  std::string out = format("digraph \"%s\" {\n", name.c_str());
  std::string title =
      p.own != nullptr
          ? format("%s: routes from @%u %s", name.c_str(), p.own->number,
                   quoted(p.own->nameText()).c_str())
          : format("%s (the own node @%u is not in the node list)", name.c_str(),
                   record.nodeNumber());
  // The own node is counted among the reachable ones.
  title += format("\\n%zu nodes, %zu reachable, %zu without a route", p.nodes.size(), reachable,
                  p.nodes.size() - reachable);
  if (p.shown.size() < p.nodes.size()) {
    title += format("; the %zu busiest shown", p.shown.size());
  }
  title += "\\nedge colour: first hop; edge label and width: nodes reached through it";
  out += format(
      "  graph [label=\"%s\", labelloc=t, fontname=\"Helvetica\", fontsize=12, rankdir=LR, "
      "nodesep=0.15, ranksep=0.6];\n",
      title.c_str());
  out += "  node [shape=box, style=\"rounded,filled\", fillcolor=white, fontname=\"Helvetica\", "
         "fontsize=9];\n";
  out += "  edge [fontname=\"Helvetica\", fontsize=8, arrowsize=0.6];\n";

  // Reachable nodes by region; the unreachable ones in a cluster of their own.
  std::map<unsigned, std::vector<const NodeRecord*>> regions;
  std::vector<const NodeRecord*> unreachable;
  for (const NodeRecord* n : p.nodes) {
    if (p.shown.count(n->number) == 0) continue;
    if (p.reachable(*n)) {
      regions[n->region].push_back(n);
    } else {
      unreachable.push_back(n);
    }
  }
  for (const auto& [region, members] : regions) {
    // Graphviz draws a frame around a subgraph only when its name begins with "cluster".
    out += format("  subgraph cluster_region_%u {\n    label=\"Region %u\"; style=rounded; "
                  "color=gray60; fontsize=10;\n",
                  region, region);
    for (const NodeRecord* n : members) out += p.nodeLine(*n, "    ");
    out += "  }\n";
  }
  if (!unreachable.empty()) {
    out += "  subgraph cluster_unreachable {\n    label=\"No route from this system\"; "
           "style=dashed; color=gray50; fontsize=10;\n";
    for (const NodeRecord* n : unreachable) out += p.nodeLine(*n, "    ");
    out += "  }\n";
  }
  if (p.shown.size() < p.nodes.size()) {
    out += format("  more [shape=note, style=filled, fillcolor=gray95, label=\"%zu more nodes "
                  "not shown\"];\n",
                  p.nodes.size() - p.shown.size());
  }

  // The route tree: an edge from each node to the nodes whose route comes through it.
  for (const NodeRecord* n : p.nodes) {
    if (n == p.own || !p.reachable(*n) || p.shown.count(n->number) == 0) continue;
    const NodeRecord* from = p.find(n->via);
    // An edge that names an undeclared node would make Graphviz draw a bare extra one, so both
    // ends must be in the drawn set.
    if (from == nullptr || p.shown.count(from->number) == 0) continue;
    auto hop = p.hopColour.find(n->firstHop);
    const char* colour = hop != p.hopColour.end() ? hop->second : "gray30";
    // The nodes reached through this edge: n itself and those whose routes pass n.
    unsigned reached = n->flow + 1u;
    // The width grows with the logarithm, so busy edges stay drawable: 1 node gives 1.0, 8 nodes
    // give 1.0 + 3 * 0.6 = 2.8. The 1 added to flow also keeps the logarithm's argument above
    // zero.
    double width = 1.0 + std::log2(static_cast<double>(reached)) * 0.6;
    out += format("  n%u -> n%u [color=\"%s\", penwidth=%.1f, label=\"%u\"];\n", from->number,
                  n->number, colour, width, reached);
  }
  out += "}\n";
  return out;
}

}  // namespace karv::map
