// The node database's tables: what the rest of the editor includes to use a network's state
// and tables. Behind it, in tables/:
//   records.h    NodeRecord, CalloutRecord, ContactRecord and their bit names
//   tables.h     the node table (ascending, indexed by number) and the head-ordered tables
//   network.h    NetworkState (one per network for the whole run) and its status bits
//   tableops.h   lookups, adding nodes, callouts and contacts, connections, coordinators,
//                releasing a network
//   selection.h  the selection: a network's ascending set of node numbers
//   memory.h     VirtualAllocate, the one source of table memory, and the eviction it does
//   arena.h      a network's table memory (used through the network state)
// The tables know nothing of files: they never include the list files.
#pragma once

#include "editor/nodedb/tables/memory.h"
#include "editor/nodedb/tables/network.h"
#include "editor/nodedb/tables/records.h"
#include "editor/nodedb/tables/selection.h"
#include "editor/nodedb/tables/tableops.h"
#include "editor/nodedb/tables/tables.h"
