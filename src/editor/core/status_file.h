// Writing the BBS's STATUS.DAT and CONFIG.DAT back from the editor's images, with the
// message the sysop sees when it fails. The status screen and the update pass both write
// STATUS.DAT through here (and the common writer below it), so the file is written one way.
#pragma once

#include <string>
#include <string_view>

namespace karv::editor {

struct EditorState;

// The STATUS.DAT path: "%s%s.%s" from the data directory.
std::string statusPath(const EditorState& state);

// Writes the status image to STATUS.DAT in the data directory, or to the given path (the
// whole image, whole-file replacement); on failure prints "Cannot update %s\n". Returns
// whether it was written.
bool writeStatus(EditorState& state);
bool writeStatus(EditorState& state, std::string_view path);

// Writes the configuration image back to CONFIG.DAT in the current directory (whole-file
// replacement); on failure prints "Cannot update CONFIG.DAT\n".
bool writeConfig(EditorState& state);

}  // namespace karv::editor
