// The change requests that other nodes sent (BBSLIST.REQ, CONNECT.REQ in the network
// directory), reviewed and purged with "A". Requests are collected but never applied.
#pragma once

namespace karv::editor {

struct EditorState;

// Tell the sysop that requests are not applied and ask whether to purge the node requests
// (the connection requests); true for yes.
bool purgeNodeRequests(EditorState& state, unsigned net);
bool purgeConnectionRequests(EditorState& state, unsigned net);

// "A": offers to purge the node requests, then the connection requests, and deletes each
// file the sysop said yes to.
void changeRequests(EditorState& state);

}  // namespace karv::editor
