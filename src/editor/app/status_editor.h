// The system status screen ("N"): the BBS's identity and the network tuning values, with the
// connection bias and disk space ratio (STATUS.DAT) and the network window (CONFIG.DAT)
// editable at sysop access. Every change is written to its file at once.
#pragma once

#include <string>
#include <string_view>

namespace karv::editor {

struct EditorState;

// The STATUS.DAT path: "%s%s.%s" from the data directory.
std::string statusPath(const EditorState& state);

// Shows the screen; at user access once, at sysop access until "Q".
void statusEditor(EditorState& state, std::string_view statusFile);

// Writes the 151-byte status image to STATUS.DAT in the data directory, or to the given path
// (whole-file replacement); on failure prints "Cannot update %s\n". Returns whether it was
// written.
bool writeStatus(EditorState& state);
bool writeStatus(EditorState& state, std::string_view path);

// Writes the configuration image back to CONFIG.DAT in the current directory (whole-file
// replacement); on failure prints "Cannot update CONFIG.DAT\n".
bool writeConfig(EditorState& state);

// The value a bias or ratio entry gives: the number the text starts with, limited to
// low..high; old when the text holds no number.
float parseLimited(std::string_view text, float old, float low, float high);

}  // namespace karv::editor
