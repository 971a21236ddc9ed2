/*
 * Keeps the resume point of a work file in a small file of two 48-byte slots. read() checks both
 * slots and takes the good one with the higher sequence number, and write() counts on from there,
 * using the lowest bit to pick the slot. A run that resumes must therefore call read() before its
 * first write(). remove() starts the numbering over.
 */
#include "common/queuemark.h"

#include <cerrno>
#include <cstring>

#include "common/bytes.h"
#include "common/filenames.h"
#include "common/queuetake.h"
#include "platform/file.h"

namespace karv {
namespace {

// A slot: magic, sequence, device, inode, offset, packets, then a checksum of all before it.
constexpr uint8_t kMagic[4] = {'K', 'Q', 'M', '1'};
constexpr size_t kSlotSize = 48;
constexpr size_t kChecksumAt = 44;

uint32_t checksum(const uint8_t* bytes, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

}  // namespace

ProgressMark::ProgressMark(const std::string& queue) : path_(queueMarkPath(queue)) {}

bool ProgressMark::exists() const {
  return platform::fileSize(path_) >= 0;
}

std::optional<WorkMark> ProgressMark::read(const platform::FileIdentity& work) {
  if (!work.exists) return std::nullopt;
  platform::Descriptor in;
  if (!in.open(path_, platform::Descriptor::How::Read)) return std::nullopt;
  uint8_t slots[2 * kSlotSize];
  int64_t n = in.readAt(slots, sizeof slots, 0);
  std::optional<WorkMark> best;
  uint32_t bestSequence = 0;
  for (size_t i = 0; i < 2; ++i) {
    // A file too short for this slot, or a negative n, ends the search; the cast keeps the
    // comparison signed.
    if (n < static_cast<int64_t>((i + 1) * kSlotSize)) break;
    const uint8_t* slot = slots + i * kSlotSize;
    if (std::memcmp(slot, kMagic, sizeof kMagic) != 0) continue;
    if (getU32(slot + kChecksumAt) != checksum(slot, kChecksumAt)) continue;
    if (getU64(slot + 8) != work.device || getU64(slot + 16) != work.inode) continue;
    uint32_t sequence = getU32(slot + 4);
    if (best && sequence <= bestSequence) continue;
    int64_t offset = static_cast<int64_t>(getU64(slot + 24));
    if (offset < 0) continue;
    best = WorkMark{offset, getU64(slot + 32)};
    bestSequence = sequence;
  }
  // The next write then goes to the other slot: after 7, found in slot 1, 8 goes to slot 0 and 7
  // stays readable.
  if (best) sequence_ = bestSequence;
  return best;
}

platform::Result ProgressMark::write(const platform::FileIdentity& work, const WorkMark& mark) {
  if (!file_.isOpen()) {
    if (platform::Result r = file_.open(path_, platform::Descriptor::How::Create); !r) return r;
  }
  // Zeroed so that bytes 40 to 43, which hold no field, have a fixed value under the checksum.
  uint8_t slot[kSlotSize] = {};
  ++sequence_;
  std::memcpy(slot, kMagic, sizeof kMagic);
  putU32(slot + 4, sequence_);
  putU64(slot + 8, work.device);
  putU64(slot + 16, work.inode);
  putU64(slot + 24, static_cast<uint64_t>(mark.offset));
  putU64(slot + 32, mark.packets);
  putU32(slot + kChecksumAt, checksum(slot, kChecksumAt));
  return file_.writeAt(slot, sizeof slot, static_cast<int64_t>((sequence_ % 2) * kSlotSize));
}

platform::Result ProgressMark::remove() {
  file_.close();
  sequence_ = 0;
  // A mark that does not exist counts as removed.
  if (!exists()) return {};
  return platform::removeFile(path_);
}

}  // namespace karv
