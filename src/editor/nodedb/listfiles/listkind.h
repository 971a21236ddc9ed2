// The kinds of list file and the ways a list file is applied, shared by the readers of each
// kind and the reader that picks one by kind (listread.h).
#pragma once

namespace karv::editor {

// Kinds of list file (readListFile's kind argument).
enum ListKind : int {
  NodeListKind = 1,        // BBSLIST.*
  ConnectionListKind = 2,  // CONNECT.*
  CalloutListKind = 3,     // CALLOUT.NET
  AliasListKind = 4,       // ALIASES.NET (line reader: the services' readAliasLine)
  SubscriberListKind = 5,  // N<sub>.NET (line reader: the services' readSubscriberLine)
};

// How a list file is applied.
//   BaseMode    builds the tables from the network's own files and marks nothing;
//   UpdateMode  applies changes on top (region updates; BBSLIST.UPD and CONNECT.UPD go through
//               applyUpdateText, entry by entry): every node it touches is marked and the
//               network Modified;
//   RestoreMode re-applies a network's spill files: UpdateMode, and a node line also restores
//               the Deleted bit and the region the line gives (a spill line carries the node's
//               whole state), region times are only filled in where missing, and a connection
//               list marks each node it names ConnectionsChanged.
enum ListMode : int { BaseMode = 0, UpdateMode = 1, RestoreMode = 2 };

}  // namespace karv::editor
