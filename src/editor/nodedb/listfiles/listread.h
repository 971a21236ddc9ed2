// Reading a list file by its kind: the reader of that kind (node list, connection list,
// callout file, or the alias and subscriber line readers the editor state carries) is handed
// to the generic line-file reader (listfile.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "editor/nodedb/listfiles/listkind.h"

namespace karv::editor {

struct EditorState;

// Reads path as a list file of the given kind into network net; `which` tells which file of
// the network it is (listkind.h; the callout, alias and subscriber readers do not look at it,
// and take ListFileId::loose()). With verbose, "Reading file:  %s\t\r" is printed once the file
// is open. Returns 0 when the file was read, 1 when it could not be opened.
int readListFile(EditorState& state, unsigned net, ListKind kind, std::string_view path,
                 ListFileId which, bool verbose, ListMode mode);

// The same for lines already in memory (LF-separated, no DOS translation), as if they had
// been read from a file; nothing is printed.
void readListText(EditorState& state, unsigned net, ListKind kind, std::string_view text,
                  ListFileId which, ListMode mode);

}  // namespace karv::editor
