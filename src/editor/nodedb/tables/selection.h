// A network's selection: an ascending set of node numbers without duplicates, used as the
// subscriber list of the subscriber-list editor, the distribution list of packets sent to
// node 0 and what the node listing shows. The array exists only while it holds a number; its
// capacity is the network's node count when it is created and it never grows. It is ordinary
// heap memory, not table memory.
#pragma once

#include <cstdint>

namespace karv::editor {

struct EditorState;

// selectionAdd results.
enum [[nodiscard]] SelectionResult : int {
  SelectionFull = 0,      // no array could be made, or it is full: nothing done
  SelectionPresent = 1,   // the number was there already
  SelectionInserted = 2,  // inserted in its place
  SelectionZero = 3,      // number 0: nothing done
};

// Inserts number in ascending place, creating the array (capacity = node count) first.
SelectionResult selectionAdd(EditorState& state, unsigned net, uint16_t number);
// Removes number when present, moving the walking cursor back with it; the array is freed
// when its last number goes.
void selectionRemove(EditorState& state, unsigned net, uint16_t number);
// Frees the array: the selection is empty.
void selectionClear(EditorState& state, unsigned net);
// True when the array exists (the selection holds at least one number).
bool selectionExists(const EditorState& state, unsigned net);

}  // namespace karv::editor
