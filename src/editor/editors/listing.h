// The node listing: the current network's selection on the console, one entry per selected
// number, numbers without a node marked with "*", and with the SubscriberNames option each
// node's name on a line of its own.
#pragma once

#include <cstdint>
#include <string_view>

namespace karv::editor {

struct EditorState;

// Lists the selection of network net under title (no heading when title is empty; number 0
// shows no number). Writes nothing at all when the selection is empty.
void listSelection(EditorState& state, unsigned net, std::string_view title, uint16_t number);

}  // namespace karv::editor
