#include "editor/nodedb/tables/memory.h"

#include <cstdlib>

#include "editor/core/abort.h"
#include "editor/core/state.h"
#include "editor/nodedb/tables/network.h"
#include "editor/nodedb/tables/tableops.h"
#include "platform/environment.h"

namespace karv::editor {
namespace {

bool fitsBudget(const EditorState& state, size_t size) {
  uint64_t limit = state.settings.memoryLimit;
  return limit == 0 || (state.tableMemory <= limit && size <= limit - state.tableMemory);
}

// One attempt: the block (or, for a reservation, a non-null marker) or null.
void* tryObtain(EditorState& state, size_t size, bool block) {
  if (!fitsBudget(state, size)) return nullptr;
  void* got = nullptr;
  if (block) {
    got = std::calloc(1, size == 0 ? 1 : size);
    if (got == nullptr) return nullptr;
  } else {
    got = &state;
  }
  state.tableMemory += size;
  return got;
}

void* obtain(EditorState& state, int keep, size_t size, bool block) {
  if (void* got = tryObtain(state, size, block)) return got;
  unsigned count = static_cast<unsigned>(state.states.size());
  auto kept = [keep](unsigned net) { return keep >= 0 && net == static_cast<unsigned>(keep); };

  // Pass 1: networks that are not loaded.
  for (unsigned net = 0; net < count; ++net) {
    if (kept(net) || state.states[net].has(NetStatus::Loaded)) continue;
    releaseNetwork(state, net, false);
    if (void* got = tryObtain(state, size, block)) return got;
  }
  // Pass 2: networks without changes; their files hold everything they had.
  for (unsigned net = 0; net < count; ++net) {
    if (kept(net) || state.states[net].has(NetStatus::Modified)) continue;
    releaseNetwork(state, net, false);
    if (void* got = tryObtain(state, size, block)) return got;
  }
  // Pass 3: every other network, after spilling its changes. A network that is not loaded
  // holds nothing to spill (and its earlier spill files must stay as they are); one whose
  // spill files cannot be written keeps its tables rather than lose its changes.
  for (unsigned net = 0; net < count; ++net) {
    if (kept(net) || !state.states[net].has(NetStatus::Loaded)) continue;
    if (!state.services.spillNetwork || !state.services.spillNetwork(state, net)) continue;
    const bool unsaved = state.states[net].has(NetStatus::Unsaved);
    releaseNetwork(state, net, false);
    if (unsaved) state.states[net].status |= NetStatus::Unsaved;  // the spill files hold them
    if (void* got = tryObtain(state, size, block)) return got;
  }
  if (state.services.clearAliases) state.services.clearAliases(state);
  if (void* got = tryObtain(state, size, block)) return got;
  abortEditor(state, kTableMemorySpentCode, "Out of Memory - Virtual Allocation Failed");
}

}  // namespace

void* VirtualAllocate(EditorState& state, int keep, size_t size) {
  return obtain(state, keep, size, true);
}

void VirtualFree(EditorState& state, void* block, size_t size) {
  if (block == nullptr) return;
  std::free(block);
  VirtualRelease(state, size);
}

void VirtualFreeBlock(void* block) {
  std::free(block);
}

void VirtualReserve(EditorState& state, int keep, size_t size) {
  obtain(state, keep, size, false);
}

void VirtualRelease(EditorState& state, size_t size) {
  state.tableMemory = size <= state.tableMemory ? state.tableMemory - size : 0;
}

uint64_t freeMemory(const EditorState& state) {
  uint64_t limit = state.settings.memoryLimit;
  if (limit == 0) return platform::availableMemory();
  return state.tableMemory < limit ? limit - state.tableMemory : 0;
}

}  // namespace karv::editor
