// File names the sysop types at a prompt. Such a name only ever names a file inside the BBS's
// own tree: relative to the BBS's directory (where the editor runs) or to the directory a
// command puts before it. It cannot name a drive, start at the root or climb out with "..",
// and it holds no control characters.
#pragma once

#include <string_view>

namespace karv::editor {

// True when name may be used as a typed file name.
bool isTypedNameInside(std::string_view name);

}  // namespace karv::editor
