// The condition editor: the node editor's second mode, whose keys fill in a condition (a
// NodeRecord-shaped set of criteria), and applying the condition to build the selection.
#pragma once

#include <string_view>

namespace karv::editor {

struct EditorState;
struct NodeRecord;
struct NodeEditorSession;

// True when part occurs in text, ASCII letters compared without regard to case.
bool nameContains(std::string_view text, std::string_view part);

// True when every criterion of condition (its non-zero fields) holds for node. An empty
// condition matches every node, deleted ones included.
bool matchesCondition(const NodeRecord& condition, const NodeRecord& node);

// Selects every node of network net that meets condition, in ascending order, replacing the
// selection (selectionSub becomes 0). Returns the number of nodes selected.
unsigned selectMatching(EditorState& state, unsigned net, const NodeRecord& condition);

// "F" in network-editor mode: enters condition-editor mode.
void enterConditionEditor(NodeEditorSession& session);
// One key of condition-editor mode ("Q" applies the condition and returns to network-editor
// mode).
void conditionCommand(NodeEditorSession& session, char key);

}  // namespace karv::editor
