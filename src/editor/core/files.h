// Two file operations every part of the editor uses: the existence test and the whole-file
// read that the BBS's records, the door file, KARV_NET.DAT and the REGIONS files go through.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace karv::editor {

struct EditorState;

// True when the file can be opened for reading.
bool fileExists(std::string_view path);

// The whole file, byte for byte, or nothing when it cannot be opened or read. With verbose,
// "Reading file:  %s\t\r" is printed once the file is open. The length is the size of the
// result; the text is NUL-terminated like every std::string, so it can be scanned as one.
std::optional<std::string> readWholeFile(EditorState& state, std::string_view path, bool verbose);

// Shows a file that could not be written: "\aUnable to write file:  %s (%s)\n" with the path and
// the system's words for the reason ("write failed" when there are none).
void reportUnwritten(EditorState& state, std::string_view path, std::string_view reason);

// Remembers that the file at path was appended to and is not yet on the disk.
void noteAppended(EditorState& state, std::string_view path);

// Syncs every file noted since the last call, once each, and forgets them. Called before an
// input whose contents went into them is removed (the directive work file, the feedback files
// at exit), so that a power loss after the removal cannot take the output with it. False at
// the first file that could not be synced (named in failedPath, the reason in reason); the
// files not yet synced stay noted.
bool syncAppended(EditorState& state, std::string* failedPath = nullptr,
                  std::string* reason = nullptr);

}  // namespace karv::editor
