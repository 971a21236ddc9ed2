// MERIDOX's start-up: the BBS's records, the network table, the starting network, the
// command-line parameters, loading, the directives, the log-in; then the command loop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace karv::editor {

struct EditorState;

// Runs the start-up sequence and the command loop. Never returns: the program ends through
// abortEditor.
[[noreturn]] void runEditor(EditorState& state, const std::vector<std::string>& arguments);

// The start-up sequence up to the log-in and the access message; the command loop follows.
void startEditor(EditorState& state, const std::vector<std::string>& arguments);

// Applies the command-line arguments (after the program name) left to right: ".n" picks the
// starting network, -A, -F<path>, -N and -U set the switches; anything else prints
// "Bad Parameter:  \"%s\"\n" and the next argument is examined.
void processParameters(EditorState& state, const std::vector<std::string>& arguments);

// The result of doorLogin.
enum [[nodiscard]] DoorLogin { NotADoor = 0, DoorUser = 1, DoorPassword = 2, DoorFileMissing = 3 };

// Decides whether MERIDOX runs as a BBS door (BBS set to a value beginning "KARV ") and, if
// so, reads the door file: its first number becomes the outgoing from_user, and a non-zero
// line 12 grants the right to try the system password.
DoorLogin doorLogin(EditorState& state, std::string_view doorFile);

// Turns the door result into the access level (asking for the system password when needed);
// ends the program with code 10 or 11 on a missing door file or a wrong password.
void logIn(EditorState& state);

}  // namespace karv::editor
