/*
 * Builds the editor's service table: the node database's set comes first, since assigning it later
 * would overwrite the entries added here.
 */
#include "editor/app/services.h"

#include "editor/editors/alias_table.h"
#include "editor/exchange/send.h"
#include "editor/nodedb/services.h"

namespace karv::editor {

EditorServices meridoxServices() {
  EditorServices services = nodeDatabaseServices();
  services.send = sendPacket;
  services.clearAliases = clearAliases;
  services.readAliasLine = readAliasLine;
  return services;
}

}  // namespace karv::editor
