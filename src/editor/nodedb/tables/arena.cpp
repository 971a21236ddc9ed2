/*
 * Hands out zeroed blocks by advancing a cursor through chunks that grow as the table does, and
 * reuses recycled blocks through free lists, one per rounded size. Chunks never move, so a block's
 * address holds until the arena is released or destroyed, even if the arena itself is moved.
 */
#include "editor/nodedb/tables/arena.h"

#include <cstring>

#include "editor/nodedb/tables/memory.h"

namespace karv::editor {
namespace {

constexpr size_t kFirstChunk = 4096;
constexpr size_t kLargestChunk = 256 * 1024;

// Rounds up to a multiple of grain: 13 with grain 8 gives 20 / 8 * 8 = 16.
size_t roundUp(size_t size, size_t grain) {
  return (size + grain - 1) / grain * grain;
}

}  // namespace

TableArena::TableArena(TableArena&& other) noexcept {
  *this = std::move(other);
}

TableArena& TableArena::operator=(TableArena&& other) noexcept {
  if (this != &other) {
    freeChunks();
    chunks_ = std::move(other.chunks_);
    cursor_ = std::exchange(other.cursor_, nullptr);
    left_ = std::exchange(other.left_, 0);
    free_ = other.free_;
    // The free lists point into chunks now owned here; left in other, they would hand out the same
    // blocks twice.
    other.free_.fill(nullptr);
    charged_ = std::exchange(other.charged_, 0);
    inUse_ = std::exchange(other.inUse_, 0);
    other.chunks_.clear();
  }
  return *this;
}

TableArena::~TableArena() {
  freeChunks();
}

void TableArena::freeChunks() {
  for (auto& [block, size] : chunks_) VirtualFreeBlock(block);
  chunks_.clear();
}

void* TableArena::allocate(EditorState& state, int keep, size_t size) {
  size = roundUp(size == 0 ? 1 : size, kGrain);
  if (size <= kMaxRecycled) {
    void*& head = free_[size / kGrain];
    if (head != nullptr) {
      void* block = head;
      // A free block's first bytes hold the link to the next one, so it is read before the memset
      // wipes it.
      std::memcpy(&head, block, sizeof(void*));
      std::memset(block, 0, size);
      inUse_ += size;
      return block;
    }
  }
  if (size > left_) {
    // Sizes double from 4096 up to the cap; a larger request gets a chunk of its own size. The old
    // chunk's unused tail stays idle until release.
    size_t chunk = chunks_.empty() ? kFirstChunk : chunks_.back().second * 2;
    if (chunk > kLargestChunk) chunk = kLargestChunk;
    if (chunk < size) chunk = size;
    // The chunk is charged before it is recorded: if VirtualAllocate ends the program, this
    // arena is left as it was.
    void* block = VirtualAllocate(state, keep, chunk);
    chunks_.emplace_back(block, chunk);
    charged_ += chunk;
    cursor_ = static_cast<char*>(block);
    left_ = chunk;
  }
  void* block = cursor_;
  cursor_ += size;
  left_ -= size;
  inUse_ += size;
  return block;
}

// The block carries no size, so the caller must pass the one it allocated with: 20 rounds to 24
// and goes to list 3.
void TableArena::recycle(void* block, size_t size) {
  if (block == nullptr) return;
  size = roundUp(size == 0 ? 1 : size, kGrain);
  inUse_ -= size;
  if (size > kMaxRecycled) return;  // stays in its chunk until the table is released
  void*& head = free_[size / kGrain];
  std::memcpy(block, &head, sizeof(void*));
  head = block;
}

void TableArena::releaseAll(EditorState& state) {
  for (auto& [block, size] : chunks_) VirtualFree(state, block, size);
  chunks_.clear();
  cursor_ = nullptr;
  left_ = 0;
  free_.fill(nullptr);
  charged_ = 0;
  inUse_ = 0;
}

}  // namespace karv::editor
