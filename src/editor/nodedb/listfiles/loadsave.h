// Loading and saving a network's list files, and the sorts that go with them.
//
// A network keeps its node list either in one whole-network file (BBSLIST.NET) or in region
// files BBSLIST.1-255 listed by the region index BBSLIST.0, with pending region updates
// BBSLIST.r+256/512/768; its connections in CONNECT.NET, in CONNECT.0 alone, or per region
// (CONNECT.r plus CONNECT.0 for those between regions), as the index's control string says.
#pragma once

#include <string>
#include <string_view>

#include "editor/nodedb/list_files.h"

namespace karv::platform {
class File;
}

namespace karv::editor {

struct EditorState;
struct NetworkState;

// What the editor says when a save is not committed.
inline constexpr char kSaveKept[] = "Network not saved; its files stay as they were.";

// A save first looks whether the network's list files are still the ones this run read (or
// last wrote), holding the directory's commit lock. When another program wrote them since,
// it says so ("%s's lists were changed by another program since they were loaded.\n", the
// network directory without its last backslash) and, at a terminal, asks kMergePrompt: Y
// merges, N saves nothing (kSaveKept). Through a pipe it merges and says kMergingText. To
// merge is to read the lists again as they are now and apply this run's own changes on top
// (the nodes marked Changed or Added, the connections of the nodes marked ConnectionsChanged,
// the callout entries created or edited here), then save.
inline constexpr char kMergePrompt[] = "Merge this run's changes into them (Y/N)? ";
inline constexpr char kMergingText[] = "Merging this run's changes into them.";

// The region index BBSLIST.0 of a network kept in region files: its time line, its control
// line, one line a region that has a node list. The save and the recovery set write it alike.
bool writeRegionIndex(const NetworkState& ns, platform::File& stream);
// True when a node that the whole-network node list would write has region 0: such a network
// kept in region files also needs BBSLIST.NET, as no region file holds region 0.
bool hasRegionZeroNode(const NetworkState& ns);

// The control string of a region index ':' line's text: cut at the first control character
// and at 7 characters, trailing blanks removed, one blank appended.
std::string controlStringOf(std::string_view text);

}  // namespace karv::editor
