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

}  // namespace karv::editor
