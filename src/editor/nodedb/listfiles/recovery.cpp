#include "editor/nodedb/listfiles/recovery.h"

#include <cerrno>
#include <functional>
#include <string_view>
#include <vector>

#include "common/filenames.h"
#include "common/format.h"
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
#include "editor/nodedb/listfiles/loadsave.h"
#include "editor/nodedb/listfiles/nodelist.h"
#include "editor/nodedb/listfiles/spill.h"
#include "editor/nodedb/tables/network.h"
#include "platform/commitgroup.h"
#include "platform/file.h"

namespace karv::editor {
namespace {

constexpr char kInfoTitle[] = "MERIDOX recovery set";

bool writeText(platform::File& stream, const std::string& text) {
  ListStream out(stream);
  out.put(text);
  return out.close();
}

// Writes into dir, through group, the list files that "S" writes for the network, in the
// layout the network uses; names gets the name of each file written.
void writeLists(EditorState& state, unsigned net, const std::string& dir,
                platform::CommitGroup& group, std::vector<std::string>& names) {
  sortConnections(state, net, false);
  sortCallouts(state, net, false);
  const NetworkState& ns = state.states[net];
  auto add = [&](const std::string& name, const std::function<bool(platform::File&)>& write) {
    if (group.failed()) return;
    writeListFile(state, dir + name, write, &group);
    names.push_back(name);
  };
  add(calloutFilePath(""), [&](platform::File& f) { return writeCallouts(state, net, f); });
  const std::string control(ns.controlText());
  unsigned selector = control == " " ? kAllInConnect0 : kWholeNetwork;
  bool single = true;
  for (unsigned r = 1; r <= 255; ++r) {
    // A region's connection file is written once its node list is (a save gives it a time).
    bool connects = ns.connectTime[r] != 0 || ns.nodeListTime[r] != 0;
    if (ns.nodeListTime[r] != 0) {
      add(nodeRegionPath("", r),
          [&](platform::File& f) { return writeNodeList(state, net, f, r); });
      single = false;
    }
    if (connects && selector < kAllInConnect0 && !control.empty()) {
      add(connectionRegionPath("", r),
          [&](platform::File& f) { return writeConnectionList(state, net, f, r); });
      selector = kBetweenRegions;
    }
  }
  auto writeWhole = [&](platform::File& f) { return writeNodeList(state, net, f, 0); };
  if (single) {
    add(nodeListPath(""), writeWhole);
  } else {
    add(regionIndexPath(""), [&](platform::File& f) { return writeRegionIndex(ns, f); });
    if (hasRegionZeroNode(ns) ||
        platform::isReadableFile(nodeListPath(state.record(net).directory()))) {
      add(nodeListPath(""), writeWhole);
    }
  }
  if (selector == kWholeNetwork) {
    add(connectionListPath(""),
        [&](platform::File& f) { return writeConnectionList(state, net, f, kWholeNetwork); });
  } else {
    add(connectionIndexPath(""),
        [&](platform::File& f) { return writeConnectionList(state, net, f, selector); });
  }
}

// True when every list file of the set is, byte for byte, the network's own: nothing in the
// set is unsaved (the sysop saved before the interruption).
bool sameAsNetworkFiles(const std::string& setDir, const std::string& netDir,
                        const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::vector<uint8_t> kept, own;
    if (!platform::readFileBytes(setDir + name, kept) ||
        !platform::readFileBytes(netDir + name, own) || kept != own) {
      return false;
    }
  }
  return true;
}

// Removes a set's files, RECOVER.INF first so that what is left is never taken for a set.
// When RECOVER.INF stays, so does the rest: the set is left whole (false).
bool clearSet(const std::string& dir) {
  platform::Result removed = platform::removeFile(recoveryInfoPath(dir));
  if (!removed && removed.error != ENOENT) return false;
  for (const std::string& name : platform::findFiles(dir + "*.*")) {
    (void)platform::removeFile(dir + name);  // without RECOVER.INF what stays is no set
  }
  return true;
}

void removeSet(const std::string& dir) {
  // A directory that stays (not empty, or the disk refused) holds no set; the next set uses it.
  if (clearSet(dir)) (void)platform::removeDirectory(dir);
}

// Applies a set to network net: its callouts replace the network's, and its change marks are
// applied over the network's files as they are now, as a network evicted for memory is
// brought back.
void restoreSet(EditorState& state, unsigned net, const std::string& dir) {
  NetworkState& ns = state.states[net];
  if (!ns.has(NetStatus::Loaded)) loadNetwork(state, net, false);
  const std::string callouts = calloutFilePath(dir);
  if (platform::isReadableFile(callouts)) {
    ns.editCallout = nullptr;
    ns.callouts.clear();
    readListFile(state, net, ListKind::Callout, callouts, ListFileId::loose(), false, BaseMode);
  }
  readListFile(state, net, ListKind::NodeList, recoveryNodeChangesPath(dir), ListFileId::loose(),
               false, RestoreMode);
  readListFile(state, net, ListKind::ConnectionList, recoveryConnectionChangesPath(dir),
               ListFileId::loose(), false, RestoreMode);
  ns.status |= NetStatus::Modified;
  sortCallouts(state, net, true);
  sortConnections(state, net, true);
  ns.editNode = ns.nodes.find(state.record(net).nodeNumber());
  state.out().print("Restored the unsaved changes of %s.\n", state.record(net).name().c_str());
}

}  // namespace

std::string recoveryInfoText(const RecoveryInfo& info) {
  std::string text = std::string(kInfoTitle) + "\n";
  text += "network " + std::to_string(info.net) + "\n";
  text += "name " + info.name + "\n";
  text += "directory " + info.directory + "\n";
  text += "time " + std::to_string(info.time) + "\n";
  text += listSnapshotText(info.snapshot);
  return text;
}

bool parseRecoveryInfo(std::string_view text, RecoveryInfo& info) {
  std::string plain;
  plain.reserve(text.size());
  for (char c : text) {
    if (c != '\r') plain.push_back(c);
  }
  std::vector<std::string_view> lines;
  std::string_view rest(plain);
  for (int i = 0; i < 5; ++i) {
    size_t end = rest.find('\n');
    if (end == std::string_view::npos) return false;
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  auto field = [](std::string_view line, std::string_view key, std::string_view& value) {
    if (line.substr(0, key.size()) != key) return false;
    value = line.substr(key.size());
    return true;
  };
  std::string_view net, time;
  std::string_view name, directory;
  if (lines[0] != kInfoTitle || !field(lines[1], "network ", net) ||
      !field(lines[2], "name ", name) || !field(lines[3], "directory ", directory) ||
      !field(lines[4], "time ", time) || net.empty() || time.empty()) {
    return false;
  }
  for (char c : net) {
    if (c < '0' || c > '9') return false;
  }
  for (char c : time) {
    if (c < '0' || c > '9') return false;
  }
  if (net.size() > 5 || time.size() > 10) return false;
  unsigned long seconds = std::stoul(std::string(time));
  if (seconds > 0xFFFFFFFFul) return false;
  RecoveryInfo read;
  read.net = static_cast<unsigned>(std::stoul(std::string(net)));
  read.name = std::string(name);
  read.directory = std::string(directory);
  read.time = static_cast<uint32_t>(seconds);
  if (!parseListSnapshot(rest, read.snapshot)) return false;
  info = std::move(read);
  return true;
}

std::string recoverySetDirectory(const EditorState& state, unsigned net) {
  return recoveryDirectory(state.configuration.tempDirectory(), net);
}

void keepUnsavedChanges(EditorState& state) {
  for (unsigned net = 0; net < state.states.size(); ++net) {
    if (!state.states[net].has(NetStatus::Modified)) continue;
    const std::string name = state.record(net).name();
    const std::string lost = format("The unsaved changes of %s could not be kept.", name.c_str());
    // A network evicted for memory has its changes in its spill files: loading applies them.
    if (!state.states[net].has(NetStatus::Loaded)) loadNetwork(state, net, false);
    const std::string dir = recoverySetDirectory(state, net);
    if (platform::Result made = platform::makeDirectory(dir); !made) {
      state.out().print("\aUnable to write file:  %s (%s)\n%s\n", dir.c_str(),
                        made.text().c_str(), lost.c_str());
      continue;
    }
    // The newest set of a network replaces any older one (one that cannot be cleared stays
    // whole, and the group below replaces it file by file).
    (void)clearSet(dir);
    const ListSnapshot snapshot = takeListSnapshot(state.record(net).directory());
    std::vector<std::string> names;
    bool kept;
    {
      platform::CommitGroup group(dir);
      writeLists(state, net, dir, group, names);
      if (!group.failed()) {
        writeListFile(
            state, recoveryNodeChangesPath(dir),
            [&](platform::File& f) { return writeText(f, changedNodesText(state, net)); }, &group);
      }
      if (!group.failed()) {
        writeListFile(
            state, recoveryConnectionChangesPath(dir),
            [&](platform::File& f) { return writeText(f, changedConnectionsText(state, net)); },
            &group);
      }
      if (!group.failed()) {
        RecoveryInfo written{net, name, state.record(net).directory(), time_now(), snapshot};
        const std::string info = recoveryInfoText(written);
        writeListFile(
            state, recoveryInfoPath(dir), [&](platform::File& f) { return writeText(f, info); },
            &group);
      }
      kept = commitGroup(state, group, lost.c_str(), false);
    }
    if (!kept) continue;
    if (sameAsNetworkFiles(dir, state.record(net).directory(), names)) {
      removeSet(dir);
      continue;
    }
    state.out().print("The unsaved changes of %s are kept in %s; MERIDOX offers them at its "
                      "next start.\n",
                      name.c_str(), dir.c_str());
  }
}

void offerKeptChanges(EditorState& state, bool interactive) {
  for (unsigned net = 0; net < state.networks.size(); ++net) {
    const std::string dir = recoverySetDirectory(state, net);
    if (!platform::directoryProblem(dir).empty()) continue;
    // A set whose commit was cut short is finished (or its temporaries removed) first.
    recoverFiles(state, dir);
    std::vector<uint8_t> bytes;
    if (!platform::readFileBytes(recoveryInfoPath(dir), bytes)) continue;
    RecoveryInfo info;
    std::string text(bytes.begin(), bytes.end());
    if (!parseRecoveryInfo(text, info)) continue;
    const NetworkRecord& record = state.record(net);
    // NETWORKS.DAT changed since: the set belongs to no network of this run.
    if (info.net != net || info.name != record.name() || info.directory != record.directory()) {
      continue;
    }
    const std::string name = record.name();
    if (!sameListFiles(info.snapshot, takeListSnapshot(record.directory()))) {
      state.out().print("Note: %s's list files have changed on disk since its unsaved changes "
                        "were kept.\n",
                        name.c_str());
    }
    state.out().print(
        "Unsaved changes of %s from %s were kept after an interruption. Restore them? ",
        name.c_str(), time_text_local(info.time));
    if (!interactive) {
      state.out().print("N\nThey stay in %s for a start at a terminal.\n", dir.c_str());
      continue;
    }
    bool restore = askYesNo(state, YesNo::Enter) == YesNoAnswer::Yes;
    state.out().write(restore ? "Y\n" : "N\n");
    if (restore) restoreSet(state, net, dir);
    removeSet(dir);
  }
}

}  // namespace karv::editor
