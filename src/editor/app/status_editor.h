// The system status screen ("N"): the BBS's identity and the network tuning values, with the
// connection bias and disk space ratio (STATUS.DAT) and the network window (CONFIG.DAT)
// editable at sysop access. Every change is written to its file at once.
#pragma once

#include <string>
#include <string_view>

#include "editor/core/status_file.h"

namespace karv::editor {

struct EditorState;

// Shows the screen; at user access once, at sysop access until "Q".
void statusEditor(EditorState& state, std::string_view statusFile);

// The value a bias or ratio entry gives: the number the text starts with, limited to
// low..high; old when the text holds no number.
float parseLimited(std::string_view text, float old, float low, float high);

}  // namespace karv::editor
