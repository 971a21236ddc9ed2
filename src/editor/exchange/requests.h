// The change requests that other nodes sent (BBSLIST.REQ, CONNECT.REQ in the network
// directory), reviewed and purged with "A".
#pragma once

namespace karv::editor {

struct EditorState;

// "A": offers to purge the node requests, then the connection requests.
void changeRequests(EditorState& state);

}  // namespace karv::editor
