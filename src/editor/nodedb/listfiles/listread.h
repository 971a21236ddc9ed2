// Reading a list file by its kind: the reader of that kind (node list, connection list,
// callout file, or the alias and subscriber line readers the editor state carries) is handed
// to the generic line-file reader (listfile.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "editor/nodedb/list_files.h"
#include "editor/nodedb/listfiles/listkind.h"

namespace karv::editor {

struct EditorState;

// readListFile (list_files.h) for lines already in memory (LF-separated, no DOS translation),
// as if they had been read from a file; nothing is printed.
void readListText(EditorState& state, unsigned net, ListKind kind, std::string_view text,
                  ListFileId which, ListMode mode);

}  // namespace karv::editor
