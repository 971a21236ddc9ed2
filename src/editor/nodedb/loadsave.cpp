/*
 * Reads a network's list files into its tables and writes them back, with the sorting and crash
 * recovery around that. Loading goes from callouts and node lists through the region index to the
 * connection lists, then either folds in spilled changes or derives the coordinators. The index
 * stamps nodeListTime and connectTime for its regions, and those stamps together with the control
 * string decide which region files both loading and saving touch. Saving sorts first, then
 * collects its files in one commit group that is committed at the end.
 */
#include "editor/nodedb/loadsave.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/records.h"
#include "common/timeservice.h"
#include "editor/core/console.h"
#include "editor/core/state.h"
#include "editor/nodedb/calloutfile.h"
#include "editor/nodedb/connectlist.h"
#include "editor/nodedb/listfile.h"
#include "editor/nodedb/listtext.h"
#include "editor/nodedb/memory.h"
#include "editor/nodedb/network.h"
#include "editor/nodedb/nodelist.h"
#include "editor/nodedb/spill.h"
#include "editor/nodedb/tableops.h"
#include "editor/nodedb/textout.h"
#include "editor/nodedb/tokens.h"
#include "platform/file.h"

namespace karv::editor {
namespace {

// The region index is read with a line buffer of 81 characters.
constexpr size_t kIndexLineBuffer = 81;

// Added to a region number these give the file numbers to read: region 5 has its base list in
// number 5 and pending updates in 261, 517 and 773. The base offset must stay first so that
// updates are applied to a list already read.
const uint16_t kPendingOffsets[] = {0, 256, 512, 768};

// Reads BBSLIST.0 when it exists: the control string, the whole-network time and, for every
// region it lists, that region's node list and pending updates.
void readRegionIndex(EditorState& state, unsigned net, const std::string& dir, bool purge) {
  NetworkState& ns = state.states[net];
  std::string path = buildPath(dir, "BBSLIST", 0u);
  platform::File index;
  if (!index.open(path, platform::Mode::Read, true)) return;
  state.out().print("Reading file:  %s\t\r", path.c_str());
  // Stands in until a '~' line supplies the stored time, so an index without such a line still
  // gets a nonzero stamp.
  ns.nodeListTime[0] = time_now();
  LineSource lines(index);
  std::string_view line;
  while (lines.next(line, kIndexLineBuffer)) {
    if (!line.empty() && line[0] == ':') {
      std::string control = controlStringOf(line.substr(1));
      tokens::copyField(ns.control, sizeof ns.control, control, sizeof ns.control - 1);
    } else if (!line.empty() && line[0] == '~') {
      ns.nodeListTime[0] = tokens::leadingNumber(line.substr(1));
    } else {
      auto number =
          static_cast<int32_t>(tokens::leadingNumber(line.substr(tokens::skipSpace(line, 0))));
      // Brings the number into the range of the 256-entry time arrays: 261 becomes 5. Zero,
      // multiples of 256 and negative numbers are skipped, because entry 0 belongs to the whole
      // network.
      int32_t r = number % 256;
      if (r <= 0) continue;
      uint32_t now = time_now();
      // A nonzero stamp marks the region as in use. This one makes a save write BBSLIST.r and list
      // r in the index; the connectTime stamp below makes loadNetwork read CONNECT.r.
      ns.nodeListTime[static_cast<size_t>(r)] = now;
      ns.connectTime[static_cast<size_t>(r)] = now;
      for (uint16_t offset : kPendingOffsets) {
        auto n = static_cast<uint16_t>(r + offset);
        std::string file = buildPath(dir, "BBSLIST", n);
        readListFile(state, net, NodeListKind, file, n, true, n > 255 ? UpdateMode : BaseMode);
        // Numbers up to 255 are base lists and stay on disk; just the update files are deleted,
        // each right after it has been read.
        if (n > 255 && purge) platform::removeFile(file);
      }
    }
  }
  index.close();
}

// Coordinators and the change-request route, derived once per run on the first load.
void deriveHierarchy(EditorState& state, unsigned net) {
  NetworkState& ns = state.states[net];
  // Looked up before the own node, so the network coordinator is set even when the own node is not
  // in the table. Everything below needs the own record for its region and area code.
  ns.networkCoordinator = findCoordinator(state, net, 0, NodeFlag::NetworkCoordinator, true);
  const NodeRecord* own = ns.nodes.find(state.networks[net].nodeNumber());
  if (own == nullptr) return;
  ns.ownRegion = own->region;
  ns.groupCoordinator = findCoordinator(state, net, own->region, NodeFlag::GroupCoordinator, true);
  ns.areaCoordinator = findCoordinator(state, net, own->phone[0], NodeFlag::AreaCoordinator, true);
  // Tested from the highest role down, so a node holding several roles sends requests to the level
  // above its highest one. A node that is both group and area coordinator gets the network
  // coordinator as its route, not itself.
  if (own->number == ns.networkCoordinator) {
    ns.requestRoute = 0;
  } else if (own->number == ns.groupCoordinator) {
    ns.requestRoute = ns.networkCoordinator;
  } else if (own->number == ns.areaCoordinator) {
    ns.requestRoute = ns.groupCoordinator;
  } else {
    ns.requestRoute = ns.areaCoordinator;
  }
  if (own->number == ns.networkCoordinator) ns.status |= NetStatus::IsCoordinator;
}

// Writes one file of the save into its group, announced with "Writing File:  %s\t\r". Once
// a file has failed the save writes nothing more: none of it will be committed.
void saveFile(EditorState& state, platform::CommitGroup& group, const std::string& path,
              const std::function<bool(platform::File&)>& write) {
  if (group.failed()) return;
  state.out().print("Writing File:  %s\t\r", path.c_str());
  writeListFile(state, path, write, &group);
}

// Reports, once per node, the connections that did not fit its slots during this load.
void reportIgnoredConnections(EditorState& state, NetworkState& ns) {
  auto& ignored = ns.ignoredConnections;
  if (ignored.empty()) return;
  // Brings entries for the same node together so the loop below can add them up in one pass:
  // (12,3), (7,1), (12,2) is reported as node 7 with 1 ignored and node 12 with 5.
  std::stable_sort(ignored.begin(), ignored.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < ignored.size();) {
    uint16_t node = ignored[i].first;
    unsigned count = 0;
    for (; i < ignored.size() && ignored[i].first == node; ++i) count += ignored[i].second;
    state.out().print("\aNode @%u has more than %u connections: %u ignored.\n", unsigned{node},
                      kMaxSlots, count);
  }
  ignored.clear();
}

// Writes the index in the form readRegionIndex parses: the '~' time, the ':' control string unless
// it is empty, then one line for each region with a nonzero node list time. Entry 0 is the
// whole-network time and is not listed as a region.
bool writeRegionIndex(EditorState& state, unsigned net, platform::File& stream) {
  NetworkState& ns = state.states[net];
  ListStream out(stream);
  std::string& text = out.text();
  text.push_back('~');
  textout::decimal(text, ns.nodeListTime[0]);
  text.push_back('\n');
  if (!ns.controlText().empty()) {
    text.push_back(':');
    text.append(ns.controlText());
    text.push_back('\n');
  }
  for (unsigned r = 1; r <= 255; ++r) {
    if (ns.nodeListTime[r] == 0) continue;
    textout::decimal(text, r);
    text.push_back('\n');
  }
  return out.close();
}

// True when a node that the whole-network node list would write has region 0.
bool hasRegionZeroNode(const NetworkState& ns) {
  for (const NodeRecord& node : ns.nodes) {
    if (node.region == 0 && !asRead(ListText::NodeName, node.nameText()).empty()) return true;
  }
  return false;
}

// Sorts the live slots of one node by target, leaving free slots where they are.
void sortSlots(NodeRecord& node) {
  auto targets = node.slotNodes();
  auto costs = node.slotCosts();
  // Most nodes' slots are in order already (a saved list is read back in order).
  uint16_t last = 0;
  bool inOrder = true;
  for (uint16_t t : targets) {
    if (t == 0) continue;
    if (t < last) {
      inOrder = false;
      break;
    }
    last = t;
  }
  if (inOrder) return;
  // Live slots are gathered with their positions, sorted, and put back into those same positions,
  // each cost moving with its target. Targets 9, 0, 4 give places 0 and 2 and end as 4, 0, 9.
  std::pair<uint16_t, int16_t> live[kMaxSlots];
  unsigned places[kMaxSlots];
  unsigned count = 0;
  bool ascending = true;
  for (unsigned k = 0; k < targets.size(); ++k) {
    if (targets[k] == 0) continue;
    if (count > 0 && live[count - 1].first > targets[k]) ascending = false;
    live[count] = {targets[k], costs[k]};
    places[count] = k;
    ++count;
  }
  if (ascending) return;
  std::sort(live, live + count, [](const auto& a, const auto& b) { return a.first < b.first; });
  for (unsigned i = 0; i < count; ++i) {
    targets[places[i]] = live[i].first;
    costs[places[i]] = live[i].second;
  }
}

}  // namespace

// The result is never empty and has at most 8 characters: "AB  " becomes "AB ", and blank or empty
// text becomes a single blank. That single blank is the value loadNetwork and saveNetwork compare
// with to keep all connections in CONNECT.0.
std::string controlStringOf(std::string_view text) {
  size_t end = 0;
  while (end < text.size() && end < 7) {
    auto c = static_cast<unsigned char>(text[end]);
    if (c < 0x20 || c == 0x7F) break;
    ++end;
  }
  while (end > 0 && text[end - 1] == ' ') --end;
  std::string control(text.substr(0, end));
  control.push_back(' ');
  return control;
}

void loadNetwork(EditorState& state, unsigned net, bool purgeUpdates) {
  NetworkState& ns = state.states[net];
  const std::string dir = state.networks[net].directory();
  // Releasing a network keeps its node count although the nodes are gone, and addNode counts each
  // node again, so a reload has to start from 0.
  if (!ns.has(NetStatus::Loaded)) ns.nodeCount = 0;
  ns.ignoredConnections.clear();
  if (!ns.has(NetStatus::Accessed)) {
    // Spill files from before this run belong to a run that stopped without its exit
    // routine: they hold changes nobody saved and must never be applied to this run's tables.
    platform::removeFile(spillNodeListPath(state, net));
    platform::removeFile(spillConnectionsPath(state, net));
  }

  // The order matters: a connection is stored only when its target node exists, so the node lists
  // come before the connection lists. Callouts come first because a connection with the own node
  // creates a callout entry when none is found.
  readListFile(state, net, CalloutListKind, buildPath(dir, "CALLOUT", "NET"), 0, true, BaseMode);
  readListFile(state, net, NodeListKind, buildPath(dir, "BBSLIST", "NET"), 256, true, BaseMode);
  readRegionIndex(state, net, dir, purgeUpdates);
  readListFile(state, net, ConnectionListKind, buildPath(dir, "CONNECT", "NET"), 256, true,
               BaseMode);

  std::string control(ns.controlText());
  // An empty control string means CONNECT.NET, read above, is all there is. A single blank adds
  // the CONNECT.0 group, and anything else adds the files of each stamped region before that
  // group.
  if (!control.empty()) {
    if (control != " ") {
      for (unsigned r = 1; r <= 255; ++r) {
        if (ns.connectTime[r] == 0) continue;
        for (uint16_t offset : kPendingOffsets) {
          auto n = static_cast<uint16_t>(r + offset);
          std::string file = buildPath(dir, "CONNECT", n);
          readListFile(state, net, ConnectionListKind, file, n, true,
                       n > 255 ? UpdateMode : BaseMode);
          if (n > 255 && purgeUpdates) platform::removeFile(file);
        }
      }
    }
    for (uint16_t n : kPendingOffsets) {
      std::string file = buildPath(dir, "CONNECT", n);
      readListFile(state, net, ConnectionListKind, file, 0, true, BaseMode);
      // Here n is the whole file number, since no region is added, and the test for 0 keeps
      // CONNECT.0 itself from being deleted.
      if (n != 0 && purgeUpdates) platform::removeFile(file);
    }
  }

  if (ns.has(NetStatus::Accessed)) {
    // The spill files are folded into the tables now; a later eviction writes them anew
    // from the marks, so they are removed here and cannot bring back stale data later.
    std::string nodes = spillNodeListPath(state, net);
    std::string connections = spillConnectionsPath(state, net);
    // Restored after all the list files, so the unsaved changes are laid over what was read from
    // disk, and nodes again before the connections that refer to them.
    readListFile(state, net, NodeListKind, nodes, 0, true, RestoreMode);
    readListFile(state, net, ConnectionListKind, connections, 0, true, RestoreMode);
    platform::removeFile(nodes);
    platform::removeFile(connections);
  } else {
    // Accessed outlives the release of the tables, as do the coordinators, so a later load takes
    // the branch above and does not derive them again.
    ns.status |= NetStatus::Accessed;
    deriveHierarchy(state, net);
  }

  reportIgnoredConnections(state, ns);
  sortCallouts(state, net, true);
  sortConnections(state, net, true);
  ns.status |= NetStatus::Loaded;
  // Releasing the tables clears this reference, so each load looks it up afresh; it is null when
  // the own node is not listed.
  ns.editNode = ns.nodes.find(state.networks[net].nodeNumber());
  state.out().print("Free memory remaining:  %lu bytes.\t\t\n",
                    static_cast<unsigned long>(freeMemory(state)));
}

bool saveNetwork(EditorState& state, unsigned net, bool maySkip) {
  sortConnections(state, net, maySkip);
  sortCallouts(state, net, maySkip);
  NetworkState& ns = state.states[net];
  const std::string dir = state.networks[net].directory();
  platform::CommitGroup group(dir);

  saveFile(state, group, buildPath(dir, "CALLOUT", "NET"),
           [&](platform::File& f) { return writeCallouts(state, net, f); });

  const std::string control(ns.controlText());
  // Selects what the final connection file holds. It starts as everything in CONNECT.0 for a blank
  // control string and as the whole network otherwise, and turns to kBetweenRegions once a region
  // file has been handled.
  unsigned selector = control == " " ? kAllInConnect0 : kWholeNetwork;
  bool single = true;
  for (unsigned r = 1; r <= 255; ++r) {
    if (ns.nodeListTime[r] != 0) {
      // A region with a node list but no connection time is stamped here, before the test below,
      // so its CONNECT.r is written in the same pass.
      if (ns.connectTime[r] == 0) ns.connectTime[r] = time_now();
      saveFile(state, group, buildPath(dir, "BBSLIST", r),
               [&](platform::File& f) { return writeNodeList(state, net, f, r); });
      single = false;
    }
    // Relies on kWholeNetwork and kBetweenRegions both being below kAllInConnect0; otherwise
    // region files would stop after the first one or not be written at all.
    if (ns.connectTime[r] != 0 && selector < kAllInConnect0 && !control.empty()) {
      saveFile(state, group, buildPath(dir, "CONNECT", r),
               [&](platform::File& f) { return writeConnectionList(state, net, f, r); });
      selector = kBetweenRegions;
    }
  }

  std::string wholeList = buildPath(dir, "BBSLIST", "NET");
  auto writeWhole = [&](platform::File& f) { return writeNodeList(state, net, f, 0); };
  // Still true when no region has a node list time; then BBSLIST.NET holds the whole list and no
  // index is written.
  if (single) {
    saveFile(state, group, wholeList, writeWhole);
  } else {
    saveFile(state, group, buildPath(dir, "BBSLIST", 0u),
             [&](platform::File& f) { return writeRegionIndex(state, net, f); });
    // No region file holds a node of region 0, and loading reads BBSLIST.NET before the
    // region files: write it whenever it is needed or present, so it never goes stale.
    if (hasRegionZeroNode(ns) || platform::isReadableFile(wholeList)) {
      saveFile(state, group, wholeList, writeWhole);
    }
  }

  // Reached with an empty control string, and also with a regional one when no region was stamped.
  // In both cases no CONNECT.r was written, so CONNECT.NET takes every connection.
  if (selector == kWholeNetwork) {
    saveFile(state, group, buildPath(dir, "CONNECT", "NET"),
             [&](platform::File& f) { return writeConnectionList(state, net, f, kWholeNetwork); });
  } else {
    saveFile(state, group, buildPath(dir, "CONNECT", 0u),
             [&](platform::File& f) { return writeConnectionList(state, net, f, selector); });
  }
  if (!group.failed()) state.out().write("\n");  // a failure's message ended the line
  return commitGroup(state, group, kSaveKept);
}

void sortConnections(EditorState& state, unsigned net, bool maySkip) {
  NetworkState& ns = state.states[net];
  if (ns.has(NetStatus::ConnectionsSorted)) return;
  // Returns without setting the sorted flag, so a later call with maySkip false still does the
  // sort.
  if (maySkip && state.settings.has(NoAutoSort)) return;
  state.out().write("Sorting\r");
  for (NodeRecord& node : ns.nodes) {
    // The node's own flag saves work: after a change clears the network's flag, nodes still marked
    // as sorted are passed over.
    if ((node.state & NodeState::ConnectionsSorted) != 0) continue;
    sortSlots(node);
    node.state |= NodeState::ConnectionsSorted;
  }
  // Node number 0 never names a node, so this leaves no root recorded for routes worked out before
  // the slots moved.
  ns.routeRoot = 0;
  ns.status |= NetStatus::ConnectionsSorted;
}

void sortCallouts(EditorState& state, unsigned net, bool maySkip) {
  NetworkState& ns = state.states[net];
  if (ns.has(NetStatus::CalloutsSorted)) return;
  if (maySkip && state.settings.has(NoAutoSort)) return;
  state.out().write("Sorting\r");
  auto& order = ns.callouts.order();
  // Only the table's list of pointers is reordered. The records stay where they are, so pointers
  // to them held elsewhere remain valid.
  std::stable_sort(order.begin(), order.end(), [](const CalloutRecord* a, const CalloutRecord* b) {
    return a->number < b->number;
  });
  ns.status |= NetStatus::CalloutsSorted;
}

void recoverFiles(EditorState& state, const std::string& dir) {
  platform::CommitRecovery done = platform::recoverCommits(dir);
  // The three results are tested independently, since one recovery can finish some files, remove
  // others and still fail on one.
  if (done.finished > 0) {
    state.out().print("Completed an interrupted write of %u file%s in %s.\n", done.finished,
                      done.finished == 1 ? "" : "s", dir.c_str());
  }
  if (done.removed > 0) {
    state.out().print("Removed %u temporary file%s of an unfinished write in %s.\n",
                      done.removed, done.removed == 1 ? "" : "s", dir.c_str());
  }
  if (!done.failedPath.empty()) {
    state.out().print("\aUnable to write file:  %s (%s)\n", done.failedPath.c_str(),
                      done.errorText.c_str());
    state.out().write("The new files are put in place when MERIDOX next starts.\n");
  }
}

// Needs just the network's configured directory and touches none of its tables, so the network
// does not have to be loaded.
void recoverNetworkFiles(EditorState& state, unsigned net) {
  recoverFiles(state, state.networks[net].directory());
}

}  // namespace karv::editor
