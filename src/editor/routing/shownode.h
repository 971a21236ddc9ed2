// The node information display: everything the editor knows about one node (identity, phone,
// modem and role flags, coordinators, routing results, and its connections with costs both
// ways and link speeds) as a labelled block. In ConditionMode the node is the node editor's
// selection condition and the block shows its thresholds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace karv::platform {
class File;
}

namespace karv::editor {

class Console;
struct EditorState;
struct NodeRecord;

// The modem line's text for a node's flags: the modem type, then the further modem words;
// "Standard" when there is none.
std::string modemText(uint16_t flags, uint16_t flags2);

// The block for node of network net; note, when not empty, is appended to the phone line.
std::string nodeDisplay(const EditorState& state, unsigned net, const NodeRecord& node,
                        std::string_view note);

// Shows the block on the console; with formFeed a form feed comes first. A null node shows
// nothing.
void showNode(EditorState& state, unsigned net, const NodeRecord* node, bool formFeed, Console& out,
              std::string_view note);
// Writes the block to a file (a reply file); the form feed, when asked for, goes to the
// screen. False when the block could not be written.
bool showNode(EditorState& state, unsigned net, const NodeRecord* node, bool formFeed,
              platform::File& out, std::string_view note);

}  // namespace karv::editor
