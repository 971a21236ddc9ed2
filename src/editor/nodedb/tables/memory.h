// VirtualAllocate: the one source of table memory. Every block is charged to a budget (the
// installation setting memoryLimit; 0 means no limit, and then nothing is ever evicted). When
// a block does not fit, other networks are evicted in order of cheapness and the allocation is
// tried again after each one:
//   1. networks that are not loaded (their tables are released),
//   2. networks that are not modified (they can be read again from their files),
//   3. all other networks, after their changes have been written to the spill files
//      BBSLIST.n and CONNECT.n in the temporary directory (re-applied when n is loaded again),
// then the alias table is freed. When even that does not help, the program ends through
// abortEditor with return code 12. The network given as keep is never evicted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace karv::editor {

struct EditorState;

// A zero-filled block of size bytes charged to the budget; never returns null.
void* VirtualAllocate(EditorState& state, int keep, size_t size);
// Frees a block from VirtualAllocate and credits its size.
void VirtualFree(EditorState& state, void* block, size_t size);
// Frees a block without touching the budget (used when the whole state goes away).
void VirtualFreeBlock(void* block);

// Charges size bytes without handing out a block, for memory that a container of its own
// holds; evicts and aborts exactly like VirtualAllocate.
void VirtualReserve(EditorState& state, int keep, size_t size);
// Credits bytes charged with VirtualReserve.
void VirtualRelease(EditorState& state, size_t size);

// The memory still available: what is left of the budget, or what the system reports when
// there is no limit.
uint64_t freeMemory(const EditorState& state);

}  // namespace karv::editor
