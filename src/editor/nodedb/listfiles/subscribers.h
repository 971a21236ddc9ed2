// Subscriber lists: N<sub>.NET in a network's directory names the nodes that subscribe to one
// message base, one node number a line. A list is read into the network's selection and
// written back from it; the subscriber-list editor and the subscriber refresh share these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "editor/nodedb/list_files.h"

namespace karv::editor {

struct EditorState;

// The line reader of subscriber lists (list kind 5): adds the line's leading number to the
// selection of net.
void readSubscriberLine(EditorState& state, unsigned net, std::string_view line);

// A line's node number: its leading decimal number (as atol reads it) modulo 65536.
uint16_t subscriberLineNumber(std::string_view line);

}  // namespace karv::editor
