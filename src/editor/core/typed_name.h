// File names the sysop types at a prompt. Such a name only ever names a file inside the BBS's
// own tree: relative to the BBS's directory (where the editor runs) or to the directory a
// command puts before it. It cannot name a drive, start at the root or climb out with "..",
// and it holds no control characters.
#pragma once

#include <string_view>

namespace karv::editor {

struct EditorState;

// True when name may be used as a typed file name.
bool isTypedNameInside(std::string_view name);

// The same for a name the sysop typed at a prompt: a name that may not be used is refused
// with "\aFile name refused:  %s (outside the BBS directory)\n" (control characters shown as
// "?"), and false returned. An empty name is no name: false, nothing shown.
bool acceptTypedName(EditorState& state, std::string_view name);

}  // namespace karv::editor
