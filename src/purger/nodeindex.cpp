/*
 * Fills the node set and its entry count, either from a file of 16-bit numbers or from an array,
 * replacing what was there.
 */
#include "purger/nodeindex.h"

#include <memory>
#include <new>

#include "common/bytes.h"
#include "platform/file.h"

namespace karv::purger {

NodeIndex::Load NodeIndex::load(std::string_view dosPath, int* error) {
  platform::File file;
  if (!file.open(dosPath, platform::Mode::Read)) {
    if (error != nullptr) *error = file.errorNumber();
    return Load::NotOpened;
  }
  // Cleared only once the file is open, so a failed open keeps the previous index.
  bits_.fill(0);
  count_ = 0;
  constexpr size_t kChunk = 64 * 1024;
  std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kChunk]);
  if (!chunk) return Load::OutOfMemory;
  // An odd byte left at the end of one read is carried over to the next.
  size_t held = 0;
  for (;;) {
    size_t n = file.read(chunk.get() + held, kChunk - held);
    if (n == 0) break;
    held += n;
    // Reads of 3 and 5 bytes give 1 entry, then 3, the odd byte joining the second read.
    size_t whole = held & ~size_t{1};
    for (size_t i = 0; i < whole; i += 2) add(getU16(chunk.get() + i));
    count_ += whole / 2;
    if (held & 1) chunk[0] = chunk[held - 1];
    held &= 1;
  }
  return Load::Ok;
}

void NodeIndex::assign(const uint16_t* nodes, size_t count) {
  bits_.fill(0);
  for (size_t i = 0; i < count; ++i) add(nodes[i]);
  // Duplicates count each time, though they share one bit.
  count_ = count;
}

}  // namespace karv::purger
