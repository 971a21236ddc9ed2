// The node database's list files: what the rest of the editor includes to read, write, load
// and save a network's files. Behind it, in listfiles/:
//   loadsave.h     loading and saving a network, the sorts, recovering interrupted saves
//   listread.h     reading a list file (or text) of a kind into a network
//   listkind.h     the kinds of list file and the ways one is applied
//   listfile.h     the generic line-file reader and the list writers' streams and groups
//   nodelist.h     the node list BBSLIST.*: line reader and writer
//   connectlist.h  the connection list CONNECT.*: line reader and writer
//   calloutfile.h  the callout file CALLOUT.NET: line reader and writer
//   updatetext.h   the pending-update stores BBSLIST.UPD and CONNECT.UPD and their application
//   updategate.h   the check an update passes entry by entry
//   subscribers.h  subscriber lists N<sub>.NET, read into and written from the selection
//   listtext.h     the text fields of the list files and what each holds
//   textout.h      the writers' number formatting
//   spill.h        the spill files of a network evicted for memory
//   recovery.h     the recovery set an interrupted run keeps of its unsaved changes
//   listsnapshot.h the stamps of a network's list files, to see another program's writes
// Inside only: tokens.h (the readers' scanners).
#pragma once

#include "editor/nodedb/listfiles/calloutfile.h"
#include "editor/nodedb/listfiles/connectlist.h"
#include "editor/nodedb/listfiles/listfile.h"
#include "editor/nodedb/listfiles/listkind.h"
#include "editor/nodedb/listfiles/listread.h"
#include "editor/nodedb/listfiles/listsnapshot.h"
#include "editor/nodedb/listfiles/listtext.h"
#include "editor/nodedb/listfiles/loadsave.h"
#include "editor/nodedb/listfiles/nodelist.h"
#include "editor/nodedb/listfiles/recovery.h"
#include "editor/nodedb/listfiles/spill.h"
#include "editor/nodedb/listfiles/subscribers.h"
#include "editor/nodedb/listfiles/textout.h"
#include "editor/nodedb/listfiles/updategate.h"
#include "editor/nodedb/listfiles/updatetext.h"
#include "editor/nodedb/network_tables.h"
