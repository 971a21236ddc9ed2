// The directive queue that other nodes fill (MERIDOX.DAT in the network directory), worked
// through at start-up, and the pending node-list and connection updates it leaves behind.
//
// The queue is taken whole before it is worked: it is renamed to the work file MERIDOX.WRK in
// the network directory (so directives the network software appends meanwhile start a new
// queue), the work file is worked through and then deleted. A work file left by a stopped run
// is finished first (its void marks still hold), then the queue. Bytes that a writer still
// holding the old file appends while the work file is worked are worked too; a tail that stays
// incomplete at the end is kept in the quarantine file MERIDOX.BAD (named in a message). The
// work file is locked while it is worked, so two editors started at once take turns.
//
// The directives are acted on a batch at a time: what they store and send is gathered in
// memory, then the batch's void marks go into the work file in one write, its packets to each
// queue in one write of one appender held for the whole pass, and its data to each store in
// one write of a descriptor held open for the pass. Before the first batch the pass record
// MERIDOX.PAS names every directive and where every store ends (editor/exchange/passrecord.h),
// so that a pass stopped at any moment is cut back and redone at the next start: every
// directive is acted on exactly once. When a batch's data cannot be stored (BBSLIST.UPD,
// CONNECT.UPD, a .REQ file, MERIDOX.LOG, LOCAL.NET, ALIASES.NET cannot be opened or written),
// what the batch wrote to the stores is cut back, its directives' headers are restored, the
// failure is reported, and the pass stops: those directives and the rest stay in the work
// file for the next start.
//
// Update directives (minor types 0 and 2) are accepted only from the network coordinator of
// the node table or from a node it holds as a region coordinator (GroupCoordinator); an update
// from anyone else is consumed, stores nothing and leaves one line naming the sender in
// MERIDOX.LOG. An accepted update is stored behind a line naming its sender, and applied
// entry by entry as far as that sender's role reaches (editor/exchange/trust.h).
#pragma once

#include <string>

namespace karv::editor {

struct EditorState;

// Works through the current network's directive queue; true when updates are pending: an
// update directive was accepted now, or an earlier run accepted one and stopped before its
// updates were applied (the pending mark MERIDOX.PND in the network directory says so).
bool processDirectives(EditorState& state);

// MERIDOX.PND in the network directory: made when a pass accepts an update, removed when
// applyUpdates has saved it.
std::string pendingMarkPath(const EditorState& state, unsigned net);

// Applies the pending updates (BBSLIST.UPD, CONNECT.UPD) to the current network, saves it,
// and as the installation options ask routes, refreshes subscriber lists and raises the
// update times in STATUS.DAT.
void applyUpdates(EditorState& state);

// The work file and the quarantine file of network net's queue.
std::string directiveWorkPath(const EditorState& state, unsigned net);
std::string directiveQuarantinePath(const EditorState& state, unsigned net);

}  // namespace karv::editor
