// The exit routine: the one way MERIDOX ends. It releases every network (deleting the pending
// feedback files), deletes the spill files, prints the abort message for a nonzero code,
// frees the tables and then unwinds to main with EditorExit, which only main catches.
#pragma once

#include <string_view>

#include "editor/core/return_codes.h"

namespace karv::editor {

struct EditorState;

// Thrown by abortEditor only; main returns code as the exit status.
struct EditorExit {
  unsigned code;
};

// Ends the program with return code `code`; message is printed (with the abort line) when code
// is not kNormalEndCode. Never returns.
[[noreturn]] void abortEditor(EditorState& state, ReturnCode code, std::string_view message);

}  // namespace karv::editor
