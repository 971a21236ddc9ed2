// Loading and saving a network's list files, and the sorts that go with them.
//
// A network keeps its node list either in one whole-network file (BBSLIST.NET) or in region
// files BBSLIST.1-255 listed by the region index BBSLIST.0, with pending region updates
// BBSLIST.r+256/512/768; its connections in CONNECT.NET, in CONNECT.0 alone, or per region
// (CONNECT.r plus CONNECT.0 for those between regions), as the index's control string says.
#pragma once

#include <string>
#include <string_view>

namespace karv::editor {

struct EditorState;

// Loads network net from its directory (every file read with "Reading file:  %s\t\r", missing
// files skipped): callouts, node list, region index with its region files and pending
// updates (deleted after reading with purgeUpdates), connection lists, then on a second load
// the spill files, on the first load the coordinator hierarchy; sorts, sets Loaded and
// editNode, and prints the free memory.
void loadNetwork(EditorState& state, unsigned net, bool purgeUpdates);

// Saves network net in the layout it uses ("Writing File:  %s\t\r" before each file, every
// file replaced whole in DOS text mode; a file that cannot be written is reported and the
// others are still written). Nodes of region 0 in a region layout also go to BBSLIST.NET,
// which is kept current whenever it exists, since loading reads it first.
void saveNetwork(EditorState& state, unsigned net, bool maySkip);

// Puts every node's connection slots in ascending target order (free slots keep their
// places); does nothing when already sorted, or with maySkip and NoAutoSort.
void sortConnections(EditorState& state, unsigned net, bool maySkip);
// Puts the callout table in ascending order; same conditions.
void sortCallouts(EditorState& state, unsigned net, bool maySkip);

// The control string of a region index ':' line's text: cut at the first control character
// and at 7 characters, trailing blanks removed, one blank appended.
std::string controlStringOf(std::string_view text);

}  // namespace karv::editor
