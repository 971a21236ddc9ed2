// Subscriber lists: N<sub>.NET in a network's directory names the nodes that subscribe to one
// message base, one node number a line. A list is read into the network's selection and
// written back from it; the subscriber-list editor and the subscriber refresh share these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace karv::editor {

struct EditorState;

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

// The line reader of subscriber lists (list kind 5): adds the line's leading number to the
// selection of net.
void readSubscriberLine(EditorState& state, unsigned net, std::string_view line);

// A line's node number: its leading decimal number (as atol reads it) modulo 65536.
uint16_t subscriberLineNumber(std::string_view line);

}  // namespace karv::editor
