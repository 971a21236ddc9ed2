// Table memory of one network (or of one global table): records and connection arrays are
// carved out of chunks obtained through VirtualAllocate, so every byte a table holds is charged
// to the editor's memory budget, and releasing the table gives it all back at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace karv::editor {

struct EditorState;

class TableArena {
 public:
  TableArena() = default;
  TableArena(const TableArena&) = delete;
  TableArena& operator=(const TableArena&) = delete;
  TableArena(TableArena&& other) noexcept;
  TableArena& operator=(TableArena&& other) noexcept;
  // Frees the chunks without crediting the budget (the program is ending).
  ~TableArena();

  // A zero-filled block of size bytes (8-byte aligned). New chunks come from
  // VirtualAllocate(keep, ...), which may evict other networks or end the program.
  void* allocate(EditorState& state, int keep, size_t size);
  // Gives a block back for reuse by a later allocate of the same size.
  void recycle(void* block, size_t size);
  // Frees every chunk and credits the budget.
  void releaseAll(EditorState& state);

  // Bytes charged to the budget for this table memory.
  uint64_t charged() const { return charged_; }
  // Bytes handed out and not recycled (what the records themselves use).
  uint64_t inUse() const { return inUse_; }

 private:
  static constexpr size_t kGrain = 8;
  static constexpr size_t kMaxRecycled = 2048;

  void freeChunks();

  std::vector<std::pair<void*, size_t>> chunks_;
  char* cursor_ = nullptr;
  size_t left_ = 0;
  std::array<void*, kMaxRecycled / kGrain + 1> free_{};
  uint64_t charged_ = 0;
  uint64_t inUse_ = 0;
};

}  // namespace karv::editor
