// The node index BBSDATA.IND: the nodes known to this system, as 16-bit node numbers. The
// purger asks only two things of it: how many entries it has (the longest destination list a
// packet may carry) and whether a node is among them, which a 65,536-bit set answers at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace karv::purger {

class NodeIndex {
 public:
  enum class [[nodiscard]] Load { Ok, NotOpened, OutOfMemory };

  // Reads the index file; the node count is its length divided by 2. When it does not open,
  // *error (when given) is why.
  Load load(std::string_view dosPath, int* error = nullptr);
  // Builds the index from entries in memory.
  void assign(const uint16_t* nodes, size_t count);

  size_t count() const { return count_; }
  bool contains(uint16_t node) const { return (bits_[node >> 6] >> (node & 63)) & 1; }

 private:
  void add(uint16_t node) { bits_[node >> 6] |= uint64_t{1} << (node & 63); }

  std::array<uint64_t, 65536 / 64> bits_{};
  size_t count_ = 0;
};

}  // namespace karv::purger
