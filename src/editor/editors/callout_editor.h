// The callout editor ("$"): the own node's CALLOUT.NET entries as one screen, one of them
// current and changed key by key. Entries are neither made nor removed here; changes stay in
// memory until the network is saved.
#pragma once

namespace karv::editor {

struct EditorState;
struct CalloutRecord;

// Runs the editor on network net until "Q". Does nothing under user access.
void calloutEditor(EditorState& state, unsigned net);

// Writes the callout screen of network net with current marked ">" (null: none marked). An
// unset opening hour (128 or more) is stored as 0 and a closing hour above 23 as 24 on the
// way. The password column shows a mask, never the password.
void listCallouts(EditorState& state, unsigned net, const CalloutRecord* current);

// The password field of an entry: a visible password, a hidden one (kept behind an empty
// text: its first character stored after the terminating zero), or none.
bool hasHiddenPassword(const CalloutRecord& entry);
// Hides a visible password; restores a hidden one to exactly the text it was.
void hidePassword(CalloutRecord& entry);
void restorePassword(CalloutRecord& entry);

}  // namespace karv::editor
