// The callout file CALLOUT.NET: per node "@n", an optional "password", option characters and
// scheduling values (%macro /forceDays !timesPerDay #everyDays (open )close |minKb \instance).
#pragma once

#include <string_view>

#include "editor/nodedb/list_files.h"
#include "editor/nodedb/tables/records.h"
#include "platform/file.h"

namespace karv::editor {

struct EditorState;

// Applies one line of a callout file and returns the current entry afterwards. "@0" (no
// node 0 exists) leaves no current entry.
CalloutRecord* readCalloutLine(EditorState& state, unsigned net, CalloutRecord* current,
                               std::string_view line);

// The line writeCallouts writes for an entry (with its line feed).
void formatCalloutLine(const CalloutRecord& entry, std::string& out);

}  // namespace karv::editor
