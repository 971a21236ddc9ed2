// The single-key command loop: the prompt "\nCommand :", one key, the command it names.
#pragma once

namespace karv::editor {

struct EditorState;

// Runs one command for an upper-cased key; keys that name no command, and sysop commands at
// user access, do nothing.
void runCommand(EditorState& state, char key);

// Prompts, reads and runs commands until the program ends (only through abortEditor).
[[noreturn]] void commandLoop(EditorState& state);

// "Q": asks "Confirm (Y/N)? " when a network has unsaved changes, then ends with code 0.
// Returns when the operator answers N.
void quitEditor(EditorState& state);

}  // namespace karv::editor
