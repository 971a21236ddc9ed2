// Loading and saving a network's list files, and the sorts that go with them.
//
// A network keeps its node list either in one whole-network file (BBSLIST.NET) or in region
// files BBSLIST.1-255 listed by the region index BBSLIST.0, with pending region updates
// BBSLIST.r+256/512/768; its connections in CONNECT.NET, in CONNECT.0 alone, or per region
// (CONNECT.r plus CONNECT.0 for those between regions), as the index's control string says.
#pragma once

#include <string>
#include <string_view>

namespace karv::platform {
class File;
}

namespace karv::editor {

struct EditorState;
struct NetworkState;

// Loads network net from its directory (every file read with "Reading file:  %s\t\r", missing
// files skipped): callouts, node list, region index with its region files and pending
// updates (deleted after reading with purgeUpdates), connection lists, then on a second load
// the spill files, on the first load the coordinator hierarchy (and the spill files of an
// earlier run that stopped are removed, unread); sorts, sets Loaded and editNode, and prints
// the free memory. A node whose connection lines name more than the 248 slots it can hold is
// reported ("\aNode @%u has more than 248 connections: %u ignored.\n").
void loadNetwork(EditorState& state, unsigned net, bool purgeUpdates);

// Saves network net in the layout it uses (after the check above) ("Writing File:  %s\t\r" before each file, DOS
// text mode). The files of one save are one commit group (platform/commitgroup.h): either
// every file is replaced or none is. The first file that cannot be written is reported, the
// save stops there and every old file stays. Nodes of region 0 in a region layout also go to
// BBSLIST.NET, which is kept current whenever it exists, since loading reads it first.
// Returns whether the save was committed.
bool saveNetwork(EditorState& state, unsigned net, bool maySkip);

// What the editor says when a save is not committed.
inline constexpr char kSaveKept[] = "Network not saved; its files stay as they were.";

// A save first looks whether the network's list files are still the ones this run read (or
// last wrote), holding the directory's commit lock. When another program wrote them since,
// it says so ("%s's lists were changed by another program since they were loaded.\n", the
// network directory without its last backslash) and, at a terminal, asks kMergePrompt: Y
// merges, N saves nothing (kSaveKept). Through a pipe it merges and says kMergingText. To
// merge is to read the lists again as they are now and apply this run's own changes on top
// (the nodes marked Changed or Added, the connections of the nodes marked ConnectionsChanged,
// the callout entries created or edited here), then save.
inline constexpr char kMergePrompt[] = "Merge this run's changes into them (Y/N)? ";
inline constexpr char kMergingText[] = "Merging this run's changes into them.";

// Finishes, in the network's directory, a save or routing-file write that a stopped run
// committed but did not put in place, and removes the temporaries of ones it never committed
// (platform/commitgroup.h). One line tells the sysop what was done, when anything was.
void recoverNetworkFiles(EditorState& state, unsigned net);
// The same for any DOS directory (the temporary directory's spill files).
void recoverFiles(EditorState& state, const std::string& dir);

// Puts every node's connection slots in ascending target order (free slots keep their
// places); does nothing when already sorted, or with maySkip and NoAutoSort.
void sortConnections(EditorState& state, unsigned net, bool maySkip);
// Puts the callout table in ascending order; same conditions.
void sortCallouts(EditorState& state, unsigned net, bool maySkip);

// The region index BBSLIST.0 of a network kept in region files: its time line, its control
// line, one line a region that has a node list. The save and the recovery set write it alike.
bool writeRegionIndex(const NetworkState& ns, platform::File& stream);
// True when a node that the whole-network node list would write has region 0: such a network
// kept in region files also needs BBSLIST.NET, as no region file holds region 0.
bool hasRegionZeroNode(const NetworkState& ns);

// The control string of a region index ':' line's text: cut at the first control character
// and at 7 characters, trailing blanks removed, one blank appended.
std::string controlStringOf(std::string_view text);

}  // namespace karv::editor
