// Sending the current network's changes: the network update ("U") of a coordinator, and the
// change requests ("T") that other nodes send towards their coordinator.
//
// A change file holds one line per selected node, in node order:
//   kind 1 (node changes, BBSLIST.NET): the node in the whole-network node-list form with
//          every field written, the alias as '' when it has none, the registration as [n and
//          the region as :n also when they are 0, and "." for a deleted node;
//   kind 2 (connection changes, CONNECT.NET): "@n" and every one of its connections as
//          t=dollars, a withdrawn one as -t, continued on tab-indented lines.
// Read in update mode on top of any receiver's lists, the files give the selected nodes the
// sender's data, region and connections, withdrawals included. They carry no "~" time lines:
// the receiver stamps the regions it changes with the time it applies them.
#pragma once

#include <string>
#include <string_view>

namespace karv::editor {

struct EditorState;
struct NodeRecord;

// Kinds of change file.
inline constexpr int kNodeChanges = 1;
inline constexpr int kConnectionChanges = 2;

// Writes the change file of the given kind at path for network net (the nodes in this
// system's jurisdiction marked Changed, or ConnectionsChanged), and for each node written
// appends feedback to its feedback file and sends that file to the node as a message (8/10).
// An empty feedback text writes and sends no feedback. With progress, "Writing file:  %s\t\r"
// comes first. The marks are not cleared.
void writeChanges(EditorState& state, unsigned net, int kind, const std::string& path,
                  bool progress, std::string_view feedback);

// The change-file line of a node (with its line end).
void appendChangeEntry(const NodeRecord& node, int kind, std::string& out);

// "U": issues a network update of the current network.
void issueUpdate(EditorState& state);

// "T": transmits change requests to the network state's requestRoute; on the network
// coordinator it issues a network update instead.
void transmitRequests(EditorState& state);

}  // namespace karv::editor
