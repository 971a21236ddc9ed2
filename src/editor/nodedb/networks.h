// Choosing the current network by its index, and the one-screen table of all networks with
// their own node, coordinators and status letters.
#pragma once

#include <cstdint>

namespace karv::editor {

struct EditorState;

// Prompts for a network index (Enter or a bad entry keeps current); with fewer than two
// networks returns 0 without a prompt. The caller makes the result current and loads it.
uint16_t selectNetwork(EditorState& state, uint16_t current);

// Prints the network table, marking network `mark` with ">".
void showNetworkTable(EditorState& state, uint16_t mark);

// Makes net the current network and loads it when it is not loaded (the "#", "+" and "-"
// commands).
void switchNetwork(EditorState& state, uint16_t net);

}  // namespace karv::editor
