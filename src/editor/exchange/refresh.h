// Refreshing the network's subscriber lists (N<digit>*.NET) against the node table ("P", and
// after updates when RefreshSubscribersAfterUpdate is set): each list is rewritten with only
// the nodes that exist, ascending, without duplicates (with names under SubscriberNames).
#pragma once

namespace karv::editor {

struct EditorState;

// Prints "Processing %s\t\r" for each list. The selection is empty afterwards.
void refreshSubscriberLists(EditorState& state, unsigned net);

}  // namespace karv::editor
