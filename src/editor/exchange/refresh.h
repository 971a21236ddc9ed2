// Refreshing the network's subscriber lists (N<digit>*.NET) against the node table ("P", and
// after updates when RefreshSubscribersAfterUpdate is set).
#pragma once

namespace karv::editor {

struct EditorState;

void refreshSubscriberLists(EditorState& state, unsigned net);

}  // namespace karv::editor
