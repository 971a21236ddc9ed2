// The single-key command loop: the prompt "\nCommand :", one key, the command it names.
// Every command is one row of the command table: its key, who may use it, the network
// condition it needs, and the function of its subsystem that runs it.
#pragma once

#include <span>

namespace karv::editor {

struct EditorState;

// Who may give a command: everyone, or only the sysop (silently ignored at user access).
enum class CommandAccess { All, Sysop };

struct Command {
  char key;  // upper-cased key
  CommandAccess access;
  // The condition on the current network the command needs; null when it needs none. A
  // command whose condition does not hold does nothing.
  bool (*allowed)(const EditorState& state);
  void (*run)(EditorState& state);
};

// The command table, one row per key.
std::span<const Command> commandTable();

// Runs one command for an upper-cased key; keys that name no command, sysop commands at
// user access, and commands whose network condition does not hold do nothing.
void runCommand(EditorState& state, char key);

// Prompts, reads and runs commands until the program ends (only through abortEditor).
[[noreturn]] void commandLoop(EditorState& state);

// "Q": asks "Confirm (Y/N)? " when a network has unsaved changes, then ends with code 0.
// Returns when the operator answers N.
void quitEditor(EditorState& state);

}  // namespace karv::editor
