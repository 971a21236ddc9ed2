// The pending-update stores BBSLIST.UPD and CONNECT.UPD as the directive pass keeps them, and
// their application. The pass stores each update directive's data behind a line of its own
// that names the sender and the data's length in bytes:
//
//   "\n\x01<from_node> <from_user> <date> <minor type> <length>\n" then <length> bytes of data
//
// so that, when the update is applied, every byte of it is known to be that sender's and the
// receiver can hold each entry to what the sender may change. Text outside such frames (a
// store written by hand, or by an older release) is the sysop's own and applies as it stands.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "editor/nodedb/listfiles/listkind.h"
#include "editor/nodedb/listfiles/updategate.h"

namespace karv::editor {

struct EditorState;

// One piece of a store: a directive's data with its sender, or text of the sysop's own.
struct StoredUpdate {
  bool framed = false;  // false: text of the sysop's own (the fields below are 0)
  uint16_t fromNode = 0;
  uint16_t fromUser = 0;
  uint32_t date = 0;
  uint16_t minorType = 0;
  std::string_view data;  // the bytes as stored (DOS text: CR LF line ends)
};

// The line the directive pass writes in front of a directive's data of `length` bytes.
std::string storedUpdateHeader(uint16_t fromNode, uint16_t fromUser, uint32_t date,
                               uint16_t minorType, size_t length);

// The pieces of a store's bytes, in order. A frame whose data runs past the end of the store
// ends there.
void forEachStoredUpdate(std::string_view store,
                         const std::function<void(const StoredUpdate&)>& piece);

// Applies one piece's data (DOS text) as a node list (ListKind::NodeList) or a connection list
// (ListKind::ConnectionList) in update mode, entry by entry through the gate (null: every entry
// applies). The data is read on its own: its first entry begins at its first '@' token, and
// lines before it (other than a '~' time line) are skipped and reported to the gate.
void applyUpdateText(EditorState& state, unsigned net, ListKind kind, std::string_view data,
                     UpdateGate* gate);

}  // namespace karv::editor
