// The node database's list files as the rest of the editor sees them: loading and saving a
// network, reading one list file into it, the writers the "W" command and the exchange use,
// subscriber lists, applying stored updates through a gate, and what an interrupted run keeps.
// This header declares all of it itself, and holds four small headers of listfiles/ whole,
// since the rest of the editor uses everything in them:
//   listfiles/listkind.h    the kinds of list file, which file of a network, how it is applied
//   listfiles/listtext.h    the text fields of the list files and what each holds
//   listfiles/updategate.h  the check an update passes entry by entry (the exchange's gate)
//   listfiles/updatetext.h  the pending-update stores BBSLIST.UPD and CONNECT.UPD
// Everything else in listfiles/ is the inside: the line readers and the generic line-file
// reader, the writers' formatting, the spill files, the region index, the save's merge, the
// snapshots taken on loading. Its headers include this one and add their own parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "editor/nodedb/listfiles/listkind.h"
#include "editor/nodedb/listfiles/listtext.h"
#include "editor/nodedb/listfiles/updategate.h"
#include "editor/nodedb/listfiles/updatetext.h"
#include "editor/nodedb/tables/liststamps.h"
#include "platform/file.h"

namespace karv::platform {
class CommitGroup;
}

namespace karv::editor {

struct EditorState;

// --- Loading and saving a network ---------------------------------------------------------
//
// A network keeps its node list either in one whole-network file (BBSLIST.NET) or in region
// files BBSLIST.1-255 listed by the region index BBSLIST.0, with pending region updates
// BBSLIST.r+256/512/768; its connections in CONNECT.NET, in CONNECT.0 alone, or per region
// (CONNECT.r plus CONNECT.0 for those between regions), as the index's control string says.

// Loads network net from its directory (every file read with "Reading file:  %s\t\r", missing
// files skipped): callouts, node list, region index with its region files and pending
// updates (deleted after reading with purgeUpdates), connection lists, then on a second load
// the spill files, on the first load the coordinator hierarchy (and the spill files of an
// earlier run that stopped are removed, unread); sorts, sets Loaded and editNode, and prints
// the free memory. A node whose connection lines name more than the 248 slots it can hold is
// reported ("\aNode @%u has more than 248 connections: %u ignored.\n").
void loadNetwork(EditorState& state, unsigned net, bool purgeUpdates);

// Saves network net in the layout it uses ("Writing File:  %s\t\r" before each file, DOS
// text mode), after checking that no other program wrote its lists since they were read
// (listfiles/loadsave.h tells what happens then). The files of one save are one commit group
// (platform/commitgroup.h): either every file is replaced or none is. The first file that
// cannot be written is reported, the save stops there and every old file stays. Nodes of
// region 0 in a region layout also go to BBSLIST.NET, which is kept current whenever it
// exists, since loading reads it first. Returns whether the save was committed.
bool saveNetwork(EditorState& state, unsigned net, bool maySkip);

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

// --- Reading one list file ----------------------------------------------------------------

// The line buffer of list files: lines are at most 511 characters; longer ones are split.
inline constexpr size_t kListLineBuffer = 512;

// Reads path as a list file of the given kind into network net; `which` tells which file of
// the network it is (listkind.h; the callout, alias and subscriber readers do not look at it,
// and take ListFileId::loose()). With verbose, "Reading file:  %s\t\r" is printed once the file
// is open. Returns 0 when the file was read, 1 when it could not be opened.
int readListFile(EditorState& state, unsigned net, ListKind kind, std::string_view path,
                 ListFileId which, bool verbose, ListMode mode);

// --- Writing list files -------------------------------------------------------------------

// Writes the nodes of region c (1-255; deleted nodes left out, no region token) or, with
// c = 0, of the whole network (deleted nodes with '.', the region token when not 0), then
// closes the stream. A rate of 0 is written, and stored back, as 1. Returns false when the
// stream was not open or a write failed.
bool writeNodeList(EditorState& state, unsigned net, platform::File& stream, unsigned c);

// Selectors of writeConnectionList besides a region 1-255.
inline constexpr unsigned kBetweenRegions = 0;   // CONNECT.0 beside region files
inline constexpr unsigned kWholeNetwork = 256;   // CONNECT.NET: everything, every cost written
inline constexpr unsigned kAllInConnect0 = 512;  // CONNECT.0 alone (single-blank control string)

// Writes the connections that selector c selects (region 1-255, kBetweenRegions,
// kWholeNetwork or kAllInConnect0), in node order and slot order, and closes the stream.
// Deleted nodes, free and withdrawn slots and connections to missing or deleted nodes are
// left out. With kBetweenRegions a connection between two nodes of region 0 is written too,
// since no region file holds it. Returns false when the stream was not open or a write failed.
bool writeConnectionList(EditorState& state, unsigned net, platform::File& stream, unsigned c);

// Writes the callout entries in table order and closes the stream: deleted entries and
// entries of nodes without a live connection to or from the own node are left out; a
// windowOpen of 128 or more is set to 0 first. Returns false when the stream was not open or
// a write failed.
bool writeCallouts(EditorState& state, unsigned net, platform::File& stream);

// The characters of a node's flags in the order the node list writes them after the alias,
// registration and region: - < ! $ ; | > ~ / ? = \ _
void appendFlagCharacters(const NodeRecord& node, std::string& out);
// The role marks of a node as the node list writes them before its phone: . (deleted), then
// & % ^ + for the coordinator and server roles; nothing for a plain node.
void appendRoleMarks(const NodeRecord& node, std::string& out);
// A node's phone as the node list writes it: *aaa-eee-llll.
void appendPhone(const NodeRecord& node, std::string& out);

// Collects a list file's text and writes it to the stream in large pieces. The writers take
// an open stream and close it; writing into a stream that could not be opened does nothing.
class ListStream {
 public:
  explicit ListStream(platform::File& file) : file_(file) {}
  ~ListStream() { flush(); }

  void put(std::string_view text) {
    text_.append(text);
    if (text_.size() >= kFlushAt) flush();
  }
  void put(char c) {
    text_.push_back(c);
    if (text_.size() >= kFlushAt) flush();
  }
  // The text collected so far, for formatting into directly; call check() afterwards.
  std::string& text() { return text_; }
  void check() {
    if (text_.size() >= kFlushAt) flush();
  }
  void flush();
  // Flushes and closes; false when the stream was not open or anything failed.
  bool close();

 private:
  static constexpr size_t kFlushAt = 1 << 16;
  platform::File& file_;
  std::string text_;
  bool ok_ = true;
};

// Creates path anew (whole-file replacement, DOS text mode) and hands the stream to write,
// which must close it. A file that cannot be created or written is reported on one line
// ("\aUnable to write file:  %s (%s)\n"); the old file then stays as it was. Returns whether
// the file was written. With a group, the file becomes one of the group's and is replaced
// only when the group commits; a failure marks the group failed.
bool writeListFile(EditorState& state, const std::string& path,
                   const std::function<bool(platform::File&)>& write,
                   platform::CommitGroup* group = nullptr);

// Commits a group and reports one that did not commit, naming the file that failed
// ("\aUnable to write file:  %s (%s)\n", unless a writer already said so), then, for a group
// that failed, `keptText` (the old files stay), and for one whose record is written but not
// every rename, that the new files are put in place at the next start. True when committed.
// A group the run was asked to write (asked: a save, the routing files) that is not committed
// counts as a failed write of the run; the editor's own groups (spill files) do not.
bool commitGroup(EditorState& state, platform::CommitGroup& group, const char* keptText,
                 bool asked = true);

// --- Subscriber lists ---------------------------------------------------------------------
//
// N<sub>.NET in a network's directory names the nodes that subscribe to one message base, one
// node number a line. A list is read into the network's selection and written back from it;
// the subscriber-list editor and the subscriber refresh share these.

// The longest path a list is kept under (the selection's file name field).
inline constexpr size_t kSubscriberPathLimit = 80;

// Reads the list named by text into the selection of net (which the caller has cleared): the
// file text itself; else N<text>.NET in the network directory (the selection's sub number then
// becomes text's number); else text in the network directory. A candidate path longer than
// kSubscriberPathLimit is not tried. On success text holds the path that was read; on
// failure the selection stays as it was and its sub number is 0.
//
// Each line's leading number (modulo 65536) is added with selectionAdd, the file's numbers
// put in ascending order first, so that a list in any order loads in O(n log n). The array
// holds at most the network's node count: when a list holds more distinct numbers, those of
// existing nodes are kept first, then the others in file order.
bool loadSubscriberList(EditorState& state, unsigned net, std::string& text);

// Writes the selection of net to path (whole-file replacement, DOS text mode): one line per
// selected number that names a node, ascending; "%u\n", or "%-7u%s\n" with the node's name
// under the SubscriberNames option. Without a selection nothing is created or truncated.
// Returns whether the file was written.
bool writeSubscriberList(EditorState& state, unsigned net, const std::string& path);

// --- What an interrupted run keeps --------------------------------------------------------
//
// A run ended by a signal keeps each Modified network's unsaved changes in a recovery set in
// the temporary directory (listfiles/recovery.h); the next start offers them.

// Offers every recovery set found for the networks of this tree. With interactive the
// operator answers ("Y" restores, "N" or Enter removes the set); without, the answer is no and
// the set stays.
void offerKeptChanges(EditorState& state, bool interactive);

// What RECOVER.INF says of a set.
struct RecoveryInfo {
  unsigned net = 0;       // the network's index
  std::string name;       // its name and directory, as NETWORKS.DAT gave them
  std::string directory;
  uint32_t time = 0;      // when the set was written
  ListSnapshot snapshot;  // the network's list files then
};

// RECOVER.INF's text: "MERIDOX recovery set", "network %u", "name %s", "directory %s",
// "time %u" on a line each, then the snapshot's text (listSnapshotText).
std::string recoveryInfoText(const RecoveryInfo& info);
// Reads it back (a CR before each line end is ignored); false, info untouched, for anything
// that is not one whole.
bool parseRecoveryInfo(std::string_view text, RecoveryInfo& info);

// A snapshot of a network's list files (listfiles/listsnapshot.h) as text, to be kept in a
// file: "list files\n", then one line per file ("%s %llu %llu %lld %lld %lld\n": name,
// device, inode, size, seconds, nanoseconds), then "end\n".
std::string listSnapshotText(const ListSnapshot& snapshot);
// Reads such a text back; false (snapshot untouched) for anything that is not one whole.
bool parseListSnapshot(std::string_view text, ListSnapshot& snapshot);
// True when both snapshots were taken and name the same files with the same stamps.
bool sameListFiles(const ListSnapshot& a, const ListSnapshot& b);
// True for the name of a list file (case does not matter): CALLOUT.NET, BBSLIST.NET,
// CONNECT.NET and BBSLIST.n, CONNECT.n for n = 0-255.
bool isListFileName(std::string_view name);

// --- Spill files --------------------------------------------------------------------------
//
// A modified network evicted for memory keeps its changes in two spill files in the temporary
// directory (listfiles/spill.h); the editor state's services write them.

// Writes both spill files of network net and remembers their stamps. Returns false (and
// reports the file) when one could not be written, or when a spill file of another program
// is already at one of the names ("\aUnable to write file:  %s (File exists)\n"); the network
// must then keep its tables.
bool writeSpillFiles(EditorState& state, unsigned net);
// The path of network net's spill file of nodes (BBSLIST.n in the temporary directory).
std::string spillNodeListPath(const EditorState& state, unsigned net);

}  // namespace karv::editor
