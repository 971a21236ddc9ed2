// Table memory, the inside part: freeing a block off the budget. VirtualAllocate, the budget
// and eviction are in the tables' face (network_tables.h).
#pragma once

#include "editor/nodedb/network_tables.h"

namespace karv::editor {

// Frees a block without touching the budget (used when the whole state goes away).
void VirtualFreeBlock(void* block);

}  // namespace karv::editor
