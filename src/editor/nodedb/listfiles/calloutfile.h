// The callout file CALLOUT.NET: per node "@n", an optional "password", option characters and
// scheduling values (%macro /forceDays !timesPerDay #everyDays (open )close |minKb \instance).
#pragma once

#include <string_view>

#include "editor/nodedb/tables/records.h"
#include "platform/file.h"

namespace karv::editor {

struct EditorState;

// Applies one line of a callout file and returns the current entry afterwards. "@0" (no
// node 0 exists) leaves no current entry.
CalloutRecord* readCalloutLine(EditorState& state, unsigned net, CalloutRecord* current,
                               std::string_view line);

// Writes the entries in table order and closes the stream: deleted entries and entries of
// nodes without a live connection to or from the own node are left out; a windowOpen of 128
// or more is set to 0 first. Returns false when the stream was not open or a write failed.
bool writeCallouts(EditorState& state, unsigned net, platform::File& stream);

// The line writeCallouts writes for an entry (with its line feed).
void formatCalloutLine(const CalloutRecord& entry, std::string& out);

}  // namespace karv::editor
