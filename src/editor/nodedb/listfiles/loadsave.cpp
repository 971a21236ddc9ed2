#include "editor/nodedb/listfiles/loadsave.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/filenames.h"
#include "common/records.h"
#include "common/textout.h"
#include "common/timeservice.h"
#include "editor/core/console.h"
#include "editor/core/console_ops.h"
#include "editor/core/state.h"
#include "editor/nodedb/listfiles/calloutfile.h"
#include "editor/nodedb/listfiles/connectlist.h"
#include "editor/nodedb/listfiles/listfile.h"
#include "editor/nodedb/listfiles/listread.h"
#include "editor/nodedb/listfiles/listsnapshot.h"
#include "editor/nodedb/listfiles/listtext.h"
#include "editor/nodedb/listfiles/nodelist.h"
#include "editor/nodedb/listfiles/spill.h"
#include "editor/nodedb/listfiles/tokens.h"
#include "editor/nodedb/tables/memory.h"
#include "editor/nodedb/tables/network.h"
#include "editor/nodedb/tables/tableops.h"
#include "platform/file.h"

namespace karv::editor {
namespace {

// The region index is read with a line buffer of 81 characters.
constexpr size_t kIndexLineBuffer = 81;

// A region's own file and its pending updates, in the order they are read.
constexpr uint8_t kRegionFiles[] = {0, 1, 2, 3};

// Reads BBSLIST.0 when it exists: the control string, the whole-network time and, for every
// region it lists, that region's node list and pending updates.
void readRegionIndex(EditorState& state, unsigned net, const std::string& dir, bool purge) {
  NetworkState& ns = state.states[net];
  std::string path = regionIndexPath(dir);
  platform::File index;
  if (!index.open(path, platform::Mode::Read, true)) return;
  state.out().print("Reading file:  %s\t\r", path.c_str());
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
      int32_t r = number % 256;
      if (r <= 0) continue;
      uint32_t now = time_now();
      ns.nodeListTime[static_cast<size_t>(r)] = now;
      ns.connectTime[static_cast<size_t>(r)] = now;
      for (uint8_t update : kRegionFiles) {
        const ListFileId which = ListFileId::ofRegion(static_cast<uint8_t>(r), update);
        std::string file = nodeRegionPath(dir, which.fileNumber());
        readListFile(state, net, ListKind::NodeList, file, which, true,
                     which.isPendingUpdate() ? UpdateMode : BaseMode);
        // An update file that stays is applied again at the next load: the same lines, the
        // same lists.
        if (which.isPendingUpdate() && purge) (void)platform::removeFile(file);
      }
    }
  }
  index.close();
}

// Reads the network's own files into its tables: callouts, node list, region index with
// its region files and pending updates (deleted after reading with purge), connection lists.
void readNetworkFiles(EditorState& state, unsigned net, const std::string& dir, bool purge) {
  NetworkState& ns = state.states[net];
  readListFile(state, net, ListKind::Callout, calloutFilePath(dir), ListFileId::loose(), true,
               BaseMode);
  readListFile(state, net, ListKind::NodeList, nodeListPath(dir), ListFileId::whole(), true,
               BaseMode);
  readRegionIndex(state, net, dir, purge);
  readListFile(state, net, ListKind::ConnectionList, connectionListPath(dir), ListFileId::whole(),
               true, BaseMode);

  std::string control(ns.controlText());
  if (!control.empty()) {
    if (control != " ") {
      for (unsigned r = 1; r <= 255; ++r) {
        if (ns.connectTime[r] == 0) continue;
        for (uint8_t update : kRegionFiles) {
          const ListFileId which = ListFileId::ofRegion(static_cast<uint8_t>(r), update);
          std::string file = connectionRegionPath(dir, which.fileNumber());
          readListFile(state, net, ListKind::ConnectionList, file, which, true,
                       which.isPendingUpdate() ? UpdateMode : BaseMode);
          if (which.isPendingUpdate() && purge) (void)platform::removeFile(file);  // as above
        }
      }
    }
    // CONNECT.0 and its pending additions CONNECT.256, .512 and .768 leave regions alone.
    for (uint8_t update : kRegionFiles) {
      const unsigned n = 256u * update;
      std::string file = connectionRegionPath(dir, n);
      readListFile(state, net, ListKind::ConnectionList, file, ListFileId::loose(), true, BaseMode);
      if (n != 0 && purge) (void)platform::removeFile(file);  // as for the node list
    }
  }
}

// Coordinators and the change-request route, derived once per run on the first load.
void deriveHierarchy(EditorState& state, unsigned net) {
  NetworkState& ns = state.states[net];
  const NodeRecord* own = ns.nodes.find(state.networks[net].nodeNumber());
  // One walk of the table finds what findCoordinator finds for each of the three roles: the
  // first candidate with the role's flag, else the lowest candidate.
  struct Role {
    uint16_t flag;
    uint16_t holder = 0;
    uint16_t lowest = 0;
    void see(const NodeRecord& node) {
      if (holder == 0 && node.hasFlag(flag)) holder = node.number;
      if (lowest == 0) lowest = node.number;
    }
    uint16_t found() const { return holder != 0 ? holder : lowest; }
  };
  Role nc{NodeFlag::NetworkCoordinator};
  Role gc{NodeFlag::GroupCoordinator};
  Role ac{NodeFlag::AreaCoordinator};
  for (const NodeRecord& node : ns.nodes) {
    nc.see(node);
    if (own == nullptr) continue;
    if (node.region == own->region) gc.see(node);
    if (node.phone[0] == own->phone[0]) ac.see(node);
  }
  ns.networkCoordinator = nc.found();
  if (own == nullptr) return;
  ns.ownRegion = own->region;
  ns.groupCoordinator = gc.found();
  ns.areaCoordinator = ac.found();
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

// Writes the network's files as one commit group, in the layout the network uses.
bool writeNetworkFiles(EditorState& state, unsigned net, bool maySkip) {
  sortConnections(state, net, maySkip);
  sortCallouts(state, net, maySkip);
  NetworkState& ns = state.states[net];
  const std::string dir = state.networks[net].directory();
  platform::CommitGroup group(dir);

  saveFile(state, group, calloutFilePath(dir),
           [&](platform::File& f) { return writeCallouts(state, net, f); });

  const std::string control(ns.controlText());
  unsigned selector = control == " " ? kAllInConnect0 : kWholeNetwork;
  bool single = true;
  for (unsigned r = 1; r <= 255; ++r) {
    if (ns.nodeListTime[r] != 0) {
      if (ns.connectTime[r] == 0) ns.connectTime[r] = time_now();
      saveFile(state, group, nodeRegionPath(dir, r),
               [&](platform::File& f) { return writeNodeList(state, net, f, r); });
      single = false;
    }
    if (ns.connectTime[r] != 0 && selector < kAllInConnect0 && !control.empty()) {
      saveFile(state, group, connectionRegionPath(dir, r),
               [&](platform::File& f) { return writeConnectionList(state, net, f, r); });
      selector = kBetweenRegions;
    }
  }

  std::string wholeList = nodeListPath(dir);
  auto writeWhole = [&](platform::File& f) { return writeNodeList(state, net, f, 0); };
  if (single) {
    saveFile(state, group, wholeList, writeWhole);
  } else {
    saveFile(state, group, regionIndexPath(dir),
             [&](platform::File& f) { return writeRegionIndex(ns, f); });
    // No region file holds a node of region 0, and loading reads BBSLIST.NET before the
    // region files: write it whenever it is needed or present, so it never goes stale.
    if (hasRegionZeroNode(ns) || platform::isReadableFile(wholeList)) {
      saveFile(state, group, wholeList, writeWhole);
    }
  }

  if (selector == kWholeNetwork) {
    saveFile(state, group, connectionListPath(dir),
             [&](platform::File& f) { return writeConnectionList(state, net, f, kWholeNetwork); });
  } else {
    saveFile(state, group, connectionIndexPath(dir),
             [&](platform::File& f) { return writeConnectionList(state, net, f, selector); });
  }
  if (!group.failed()) state.out().write("\n");  // a failure's message ended the line
  return commitGroup(state, group, kSaveKept);
}

// Tells the sysop that another program wrote the lists and asks whether to merge; through a
// pipe the answer is to merge, which loses nobody's work.
bool agreeToMerge(EditorState& state, unsigned net) {
  std::string shown = state.networks[net].directory();
  if (shown.size() > 1 && (shown.back() == '\\' || shown.back() == '/')) shown.pop_back();
  state.out().print("%s's lists were changed by another program since they were loaded.\n",
                    shown.c_str());
  if (!state.out().keysFromTerminal()) {
    state.out().write(kMergingText);
    state.out().write("\n");
    return true;
  }
  state.out().write(kMergePrompt);
  bool merge = askYesNo(state, 0) == YesNoAnswer::Yes;
  state.out().write("\n");
  if (!merge) state.out().print("%s\n", kSaveKept);
  return merge;
}

// Node-list lines that could not be read whole were read since the load: what the tables
// hold may differ from what the files meant (a node moved or deleted by a garbled line), and
// a save writes it over every list. At a terminal the sysop decides; through a pipe the save
// goes on, as it always did, and says so.
bool agreeToSaveOverDamage(EditorState& state, unsigned net) {
  std::string shown = state.networks[net].directory();
  if (shown.size() > 1 && (shown.back() == '\\' || shown.back() == '/')) shown.pop_back();
  if (!state.out().keysFromTerminal()) {
    state.out().print("%s had node list lines that could not be read; saving anyway.\n",
                      shown.c_str());
    return true;
  }
  state.out().print("%s had node list lines that could not be read; save anyway (Y/N)? ",
                    shown.c_str());
  bool save = askYesNo(state, 0) == YesNoAnswer::Yes;
  state.out().write("\n");
  if (!save) state.out().print("%s\n", kSaveKept);
  return save;
}

// The callout entries this run created or edited, and the fields they hold.
std::vector<CalloutRecord> editedCallouts(const NetworkState& ns) {
  std::vector<CalloutRecord> edited;
  for (const CalloutRecord* entry : ns.callouts) {
    if (entry->edited != 0) edited.push_back(*entry);
  }
  return edited;
}

// Reads the lists again as they are on disk now and applies this run's own changes on top:
// the nodes marked Changed or Added (every field, the deletions with them), the connections
// of the nodes marked ConnectionsChanged, the callout entries created or edited here. Where
// both programs changed the same node, this run's values hold. The selection, the editors'
// current node and entry, the coordinators and the status bits stay as they were.
void mergeListsFromDisk(EditorState& state, unsigned net) {
  NetworkState& ns = state.states[net];
  const std::string dir = state.networks[net].directory();
  const std::string nodes = changedNodesText(state, net);
  const std::string connections = changedConnectionsText(state, net);
  const std::vector<CalloutRecord> callouts = editedCallouts(ns);
  const auto nodeTimes = ns.nodeListTime;
  const auto connectTimes = ns.connectTime;
  const uint8_t status = ns.status;
  const uint16_t editNumber = ns.editNode != nullptr ? ns.editNode->number : 0;
  const uint16_t calloutNumber = ns.editCallout != nullptr ? ns.editCallout->number : 0;
  std::vector<uint16_t> selection;
  selection.swap(ns.selection);
  const uint16_t selectionSub = ns.selectionSub;
  const uint16_t selectionCount = ns.selectionCount;
  const uint16_t selectionCursor = ns.selectionCursor;
  char selectionFile[sizeof ns.selectionFile];
  std::memcpy(selectionFile, ns.selectionFile, sizeof selectionFile);

  releaseNetwork(state, net, false);
  ns.status &= static_cast<uint8_t>(~(NetStatus::ConnectionsSorted | NetStatus::CalloutsSorted));
  ns.nodeCount = 0;
  std::memset(ns.control, 0, sizeof ns.control);  // the layout is the one on disk now
  ns.ignoredConnections.clear();
  ns.lists = takeListSnapshot(dir);
  readNetworkFiles(state, net, dir, false);

  readListText(state, net, ListKind::NodeList, nodes, ListFileId::loose(), RestoreMode);
  readListText(state, net, ListKind::ConnectionList, connections, ListFileId::loose(), RestoreMode);
  for (const CalloutRecord& mine : callouts) {
    CalloutRecord* entry = findRecord(ns.callouts, mine.number);
    if (entry == nullptr) entry = addCallout(state, net, mine.number);
    if (entry == nullptr) continue;
    *entry = mine;
  }
  // A region's time is the newest either program gave it.
  for (size_t r = 0; r < 256; ++r) {
    ns.nodeListTime[r] = std::max(ns.nodeListTime[r], nodeTimes[r]);
    ns.connectTime[r] = std::max(ns.connectTime[r], connectTimes[r]);
  }

  reportIgnoredConnections(state, ns);
  const uint8_t kept = NetStatus::Modified | NetStatus::Unsaved | NetStatus::Accessed |
                       NetStatus::IsCoordinator | NetStatus::ConditionMode;
  ns.status = static_cast<uint8_t>(ns.status | (status & kept) | NetStatus::Loaded);
  ns.editNode = ns.nodes.find(editNumber);
  if (ns.editNode == nullptr) ns.editNode = ns.nodes.find(state.networks[net].nodeNumber());
  ns.editCallout = findRecord(ns.callouts, calloutNumber);
  ns.selection.swap(selection);
  ns.selectionSub = selectionSub;
  ns.selectionCount = selectionCount;
  ns.selectionCursor = selectionCursor;
  std::memcpy(ns.selectionFile, selectionFile, sizeof selectionFile);
}

}  // namespace

bool writeRegionIndex(const NetworkState& ns, platform::File& stream) {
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

bool hasRegionZeroNode(const NetworkState& ns) {
  for (const NodeRecord& node : ns.nodes) {
    if (node.region == 0 && !asRead(ListText::NodeName, node.nameText()).empty()) return true;
  }
  return false;
}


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
  if (!ns.has(NetStatus::Loaded)) ns.nodeCount = 0;
  ns.ignoredConnections.clear();
  ns.damagedLines = 0;
  if (!ns.has(NetStatus::Accessed)) {
    // Spill files from before this run belong to a run that stopped without its exit
    // routine: they hold changes nobody saved and must never be applied to this run's tables.
    // Removing them is tidying only: a spill file is applied only when its stamp is the one
    // this run's eviction took.
    (void)platform::removeFile(spillNodeListPath(state, net));
    (void)platform::removeFile(spillConnectionsPath(state, net));
  }

  // A network evicted with changes comes back as the lists it was first loaded from plus its
  // spill files: a save must still find out when another program wrote the lists since then.
  // Every other load starts from the lists as they are now. The snapshot is taken before the
  // files are read, so a save that lands while they are read shows as a change.
  const bool respill = ns.has(NetStatus::Accessed) && !ns.has(NetStatus::Loaded) &&
                       ns.has(NetStatus::Modified) && ns.lists.taken;
  if (!respill) ns.lists = takeListSnapshot(dir);
  readNetworkFiles(state, net, dir, purgeUpdates);

  if (ns.has(NetStatus::Accessed)) {
    // The spill files bring back changes as they were: unsaved only if they were unsaved
    // when spilled.
    const bool unsaved = ns.has(NetStatus::Unsaved);
    restoreSpillFiles(state, net);
    ns.status &= static_cast<uint8_t>(~NetStatus::Unsaved);
    if (unsaved) ns.status |= NetStatus::Unsaved;
  } else {
    ns.status |= NetStatus::Accessed;
    deriveHierarchy(state, net);
  }

  reportIgnoredConnections(state, ns);
  sortCallouts(state, net, true);
  sortConnections(state, net, true);
  ns.status |= NetStatus::Loaded;
  ns.editNode = ns.nodes.find(state.networks[net].nodeNumber());
  state.out().print("Free memory remaining:  %lu bytes.\t\t\n",
                    static_cast<unsigned long>(freeMemory(state)));
}

bool saveNetwork(EditorState& state, unsigned net, bool maySkip) {
  NetworkState& ns = state.states[net];
  const std::string dir = state.networks[net].directory();
  if (ns.damagedLines > 0 && !agreeToSaveOverDamage(state, net)) return false;
  {
    platform::DirectoryLock lock(dir);
    if (!ns.lists.taken || sameListFiles(ns.lists, takeListSnapshot(dir))) {
      bool saved = writeNetworkFiles(state, net, maySkip);
      ns.lists = takeListSnapshot(dir);  // what this save left, before anyone else writes
      if (saved) {
        ns.status &= static_cast<uint8_t>(~NetStatus::Unsaved);
        ns.damagedLines = 0;  // the lists now hold what the tables hold
      }
      return saved;
    }
  }
  // Another program wrote the lists since they were read here: writing this run's tables
  // over them would undo its work. The lock is not held while the sysop decides.
  if (!agreeToMerge(state, net)) return false;
  platform::DirectoryLock lock(dir);
  mergeListsFromDisk(state, net);
  bool saved = writeNetworkFiles(state, net, maySkip);
  ns.lists = takeListSnapshot(dir);
  if (saved) {
    ns.status &= static_cast<uint8_t>(~NetStatus::Unsaved);
    ns.damagedLines = 0;
  }
  return saved;
}

void sortConnections(EditorState& state, unsigned net, bool maySkip) {
  NetworkState& ns = state.states[net];
  if (ns.has(NetStatus::ConnectionsSorted)) return;
  if (maySkip && state.settings.has(NoAutoSort)) return;
  state.out().write("Sorting\r");
  for (NodeRecord& node : ns.nodes) {
    if ((node.state & NodeState::ConnectionsSorted) != 0) continue;
    sortSlots(node);
    node.state |= NodeState::ConnectionsSorted;
  }
  ns.routeRoot = 0;
  ns.status |= NetStatus::ConnectionsSorted;
}

void sortCallouts(EditorState& state, unsigned net, bool maySkip) {
  NetworkState& ns = state.states[net];
  if (ns.has(NetStatus::CalloutsSorted)) return;
  if (maySkip && state.settings.has(NoAutoSort)) return;
  state.out().write("Sorting\r");
  auto& order = ns.callouts.order();
  std::stable_sort(order.begin(), order.end(), [](const CalloutRecord* a, const CalloutRecord* b) {
    return a->number < b->number;
  });
  ns.status |= NetStatus::CalloutsSorted;
}

void recoverFiles(EditorState& state, const std::string& dir) {
  platform::CommitRecovery done = platform::recoverCommits(dir);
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

void recoverNetworkFiles(EditorState& state, unsigned net) {
  recoverFiles(state, state.networks[net].directory());
}

}  // namespace karv::editor
