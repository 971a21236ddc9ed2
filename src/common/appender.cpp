#include "common/appender.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/bytes.h"
#include "common/filenames.h"

namespace karv {
namespace {

// The journal record: magic, flag (1: a batch in flight), device, inode, offset, length, then
// (KQJ3) the header of the batch's first packet, the length of the queue file known to be
// whole packets, and one 64-bit digest per page piece of the batch; or (KQJ1, an older
// appender) a copy of the one packet.
constexpr uint8_t kMagic[4] = {'K', 'Q', 'J', '3'};
constexpr uint8_t kCopyMagic[4] = {'K', 'Q', 'J', '1'};
constexpr size_t kFlagAt = 4;
constexpr size_t kCopyRecordSize = 40;
constexpr size_t kFirstHeaderAt = 40;
constexpr size_t kWholeAt = kFirstHeaderAt + PacketHeader::kSize;
constexpr size_t kRecordSize = kWholeAt + 8;
constexpr size_t kWalkWindow = 64 * 1024;
constexpr int64_t kPage = 4096;
constexpr size_t kBatchLimit = 256 * 1024;

// A 64-bit digest of a piece of at most a page, eight bytes at a time.
uint64_t digest(const uint8_t* bytes, size_t size) {
  uint64_t h = 0x6a09e667f3bcc909ULL ^ size;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    h = (h ^ word) * 0x9e3779b97f4a7c15ULL;
    h ^= h >> 31;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, bytes + i, size - i);
  h = (h ^ tail) * 0x9e3779b97f4a7c15ULL;
  return h ^ (h >> 29);
}

// The pieces a span of the queue file falls into: from start to the next page boundary, then
// page by page, the last ending at the span's end.
size_t pieceCount(int64_t start, int64_t length) {
  if (length <= 0) return 0;
  return static_cast<size_t>((start + length - 1) / kPage - start / kPage + 1);
}
int64_t pieceEnd(int64_t start, int64_t length, int64_t pieceStart) {
  return std::min(start + length, (pieceStart / kPage + 1) * kPage);
}

}  // namespace

// A caller that must know whether the batch went out calls close(); a failed write here
// leaves nothing of the batch in the file.
PacketAppender::~PacketAppender() {
  if (!failed_) (void)flush();
}

platform::Result PacketAppender::open(std::string_view dosPath) {
  if (!failed_) (void)flush();  // what the old file still had to get, as at the destructor
  path_ = std::string(dosPath);
  own_.clear();
  batch_.clear();
  batchedPackets_ = 0;
  failed_ = false;
  errorText_.clear();
  repaired_ = 0;
  journal_.close();
  platform::Result r = file_.open(dosPath, platform::Descriptor::How::Append);
  if (!r) {
    errorText_ = r.text();
    return r;
  }
  openJournal(dosPath);
  return {};
}

void PacketAppender::openJournal(std::string_view dosPath) {
  if (!journal_.open(queueJournalPath(dosPath), platform::Descriptor::How::Create)) return;
  if (file_.lock(true)) {
    recover();
    checkTail();
    file_.unlock();
  }
}

// Under the lock, after recover(): the queue file from the length the journal knows to be
// whole packets (from its start when the journal knows nothing of this file) is walked header
// by header, and a packet that the end of the file cuts short is cut off. No stop of a
// program leaves one there (recover() mends those), but a power loss does: appended data not
// yet on the disk may be lost up to a page boundary while the journal's record of it is
// lost too. Only what came after the known length is walked, so a run reads only what was
// appended since the last one.
void PacketAppender::checkTail() {
  whole_ = 0;
  const int64_t size = file_.length();
  if (size < 0) return;
  const platform::FileIdentity id = file_.identity();
  uint8_t record[kRecordSize];
  if (journal_.readAt(record, sizeof record, 0) == static_cast<int64_t>(sizeof record) &&
      std::memcmp(record, kMagic, sizeof kMagic) == 0 && id.exists &&
      id.device == getU64(record + 8) && id.inode == getU64(record + 16)) {
    const int64_t known = static_cast<int64_t>(getU64(record + kWholeAt));
    if (known >= 0 && known <= size) whole_ = known;
  }
  if (whole_ < size) {
    platform::Descriptor in;
    if (!in.openHost(file_.hostName(), platform::Descriptor::How::Read)) return;
    std::vector<uint8_t> window(kWalkWindow);
    int64_t at = whole_;
    int64_t windowStart = -1;
    int64_t windowSize = 0;
    while (at < size) {
      if (size - at < static_cast<int64_t>(PacketHeader::kSize)) break;
      if (windowStart < 0 || at < windowStart ||
          at + static_cast<int64_t>(PacketHeader::kSize) > windowStart + windowSize) {
        windowStart = at;
        windowSize = in.readAt(window.data(), window.size(), at);
        if (windowSize < static_cast<int64_t>(PacketHeader::kSize)) return;
      }
      PacketHeader header = PacketHeader::decode(window.data() + (at - windowStart));
      const int64_t next = at + static_cast<int64_t>(PacketHeader::kSize) +
                           2 * int64_t{header.list_len} + int64_t{header.length};
      if (next > size) break;
      at = next;
    }
    if (at < size) {
      if (!file_.truncate(at)) return;
      repaired_ += size - at;
    }
    whole_ = at;
  }
  // A fresh record: nothing in flight, the file whole up to here.
  record_.assign(kRecordSize, 0);
  std::memcpy(record_.data(), kMagic, sizeof kMagic);
  putU64(record_.data() + 8, id.device);
  putU64(record_.data() + 16, id.inode);
  putU64(record_.data() + kWholeAt, static_cast<uint64_t>(whole_));
  // Best effort: without this record the next open walks more of the file, nothing worse.
  (void)journal_.writeAt(record_.data(), kRecordSize, 0);
}

// Under the lock: the batch the journal names as in flight is made whole or harmless.
void PacketAppender::recover() {
  record_.clear();  // journalDone() here clears the flag alone
  uint8_t record[kRecordSize];
  const int64_t got = journal_.readAt(record, sizeof record, 0);
  if (got < static_cast<int64_t>(kCopyRecordSize) || getU32(record + kFlagAt) != 1) return;
  const bool copied = std::memcmp(record, kCopyMagic, sizeof kCopyMagic) == 0;
  if (!copied && (std::memcmp(record, kMagic, sizeof kMagic) != 0 ||
                  got < static_cast<int64_t>(kRecordSize))) {
    return;
  }
  platform::FileIdentity id = file_.identity();
  const int64_t at = static_cast<int64_t>(getU64(record + 24));
  const int64_t length = static_cast<int64_t>(getU64(record + 32));
  const int64_t size = file_.length();
  // A record that does not fit the journal it is in (cut short, or not ours) names nothing.
  const int64_t held = journal_.length() - static_cast<int64_t>(copied ? kCopyRecordSize : kRecordSize);
  const bool fits = at >= 0 && length > 0 && length <= (int64_t{1} << 40) &&
                    (copied ? length <= held
                            : static_cast<int64_t>(8 * pieceCount(at, length)) <= held);
  if (!id.exists || id.device != getU64(record + 8) || id.inode != getU64(record + 16) ||
      !fits || size <= at) {
    journalDone();
    return;
  }
  // The descriptor the packets go through only appends; the queue file is read and mended
  // through one of its own.
  platform::Descriptor inPlace;
  if (!inPlace.openHost(file_.hostName(), platform::Descriptor::How::ReadWrite)) return;
  const int64_t present = std::min(length, size - at);
  std::vector<uint8_t> there(static_cast<size_t>(present));
  if (inPlace.readAt(there.data(), there.size(), at) != present) return;
  // How much of the batch is there: with a copy, the bytes that equal it; with digests, the
  // leading page pieces whose digests match.
  int64_t same = 0;
  PacketHeader first;
  bool haveFirst = false;
  if (copied) {
    std::vector<uint8_t> copy(static_cast<size_t>(length));
    if (journal_.readAt(copy.data(), copy.size(), kCopyRecordSize) != length) return;
    while (same < present && there[static_cast<size_t>(same)] == copy[static_cast<size_t>(same)]) {
      ++same;
    }
    if (length >= static_cast<int64_t>(PacketHeader::kSize)) {
      first = PacketHeader::decode(copy.data());
      haveFirst = true;
    }
  } else {
    const size_t pieces = pieceCount(at, length);
    std::vector<uint8_t> digests(8 * pieces);
    if (journal_.readAt(digests.data(), digests.size(), kRecordSize) !=
        static_cast<int64_t>(digests.size())) {
      return;
    }
    int64_t pieceStart = at;
    for (size_t k = 0; k < pieces; ++k) {
      const int64_t end = pieceEnd(at, length, pieceStart);
      if (end > at + present ||
          digest(there.data() + (pieceStart - at), static_cast<size_t>(end - pieceStart)) !=
              getU64(digests.data() + 8 * k)) {
        break;
      }
      same = end - at;
      pieceStart = end;
    }
    first = PacketHeader::decode(record + kFirstHeaderAt);
    haveFirst = true;
  }
  if (same == length || same == 0) {
    journalDone();  // written whole, or nothing of it is there
    return;
  }
  const int64_t tornEnd = at + same;
  if (tornEnd == size) {
    if (inPlace.truncate(at)) {
      repaired_ = same;
      journalDone();
    }
    return;
  }
  if (tornEnd % kPage != 0) {
    journalDone();  // what follows the common bytes cannot be a torn write of ours
    return;
  }
  // Another program's bytes follow the torn batch: they stay where they are, and the torn
  // bytes become a void packet that every reader skips -- or, when not even a header of ours
  // is there, are cut out by moving what follows down.
  if (haveFirst && same >= static_cast<int64_t>(PacketHeader::kSize)) {
    PacketHeader header = first;
    header.main_type = MainType::Void;
    header.list_len = 0;
    header.length = static_cast<uint32_t>(same - static_cast<int64_t>(PacketHeader::kSize));
    uint8_t raw[PacketHeader::kSize];
    header.encode(raw);
    if (!inPlace.writeAt(raw, sizeof raw, at) || !inPlace.sync()) return;
  } else {
    std::vector<uint8_t> rest(static_cast<size_t>(size - tornEnd));
    if (inPlace.readAt(rest.data(), rest.size(), tornEnd) != static_cast<int64_t>(rest.size()) ||
        !inPlace.writeAt(rest.data(), rest.size(), at) || !inPlace.truncate(size - same) ||
        !inPlace.sync()) {
      return;
    }
  }
  repaired_ = same;
  journalDone();
}

// A flag that cannot be cleared leaves a batch named in flight that is whole or gone: the next
// open compares it with the file and finds nothing to mend, so a failure here is let go.
void PacketAppender::journalDone() {
  static const uint8_t kDone[4] = {0, 0, 0, 0};
  if (!journal_.isOpen()) return;
  if (record_.size() < kRecordSize) {
    (void)journal_.writeAt(kDone, sizeof kDone, kFlagAt);
    return;
  }
  // The flag cleared and the whole length moved on, in one write of the record's head.
  putU32(record_.data() + kFlagAt, 0);
  putU64(record_.data() + kWholeAt, static_cast<uint64_t>(whole_));
  (void)journal_.writeAt(record_.data(), kRecordSize, 0);
}

bool PacketAppender::append(const PacketHeader& header, const uint16_t* list, const void* body) {
  return append(header, list, body, header.length, nullptr, 0);
}

bool PacketAppender::append(const PacketHeader& header, const uint16_t* list, const void* head,
                            size_t headSize, const void* tail, size_t tailSize) {
  if (failed_) return false;
  if (!file_.isOpen()) return fail(platform::Result::failure(EBADF));
  const size_t listBytes = size_t{header.list_len} * 2;
  const size_t size = PacketHeader::kSize + listBytes + headSize + tailSize;
  // A batch never grows past its limit by a packet that does not fit; a packet larger than
  // the limit goes out alone.
  if (!batch_.empty() && batch_.size() + size > kBatchLimit && !flush()) return false;
  const size_t begin = batch_.size();
  batch_.resize(begin + size);
  uint8_t* at = batch_.data() + begin;
  header.encode(at);
  at += PacketHeader::kSize;
  for (size_t i = 0; i < header.list_len; ++i, at += 2) putU16(at, list[i]);
  if (headSize > 0) std::memcpy(at, head, headSize);
  at += headSize;
  if (tailSize > 0) std::memcpy(at, tail, tailSize);
  ++batchedPackets_;
  if (batch_.size() >= kBatchLimit) return flush();
  return true;
}

bool PacketAppender::flush() {
  if (failed_) return false;
  if (batch_.empty()) return true;
  bool ok = writeBatch();
  batch_.clear();
  batchedPackets_ = 0;
  return ok;
}

// Locks the queue file by its name: when the network software took the file away (renamed
// it) since it was opened, what was written there is synced and the new file of the name is
// opened, so a batch never goes to a file that has already been taken.
platform::Result PacketAppender::lockByName() {
  for (int tries = 0; tries < 8; ++tries) {
    if (platform::Result r = file_.lock(true); !r) return r;
    // The host name found at open() is asked, so no directory is searched for every batch.
    if (platform::hostFileIdentity(file_.hostName()) == file_.identity()) return {};
    file_.unlock();
    if (platform::Result r = file_.sync(); !r) return r;
    platform::Descriptor fresh;
    if (platform::Result r = fresh.open(path_, platform::Descriptor::How::Append); !r) return r;
    file_ = std::move(fresh);
    own_.clear();  // what went to the old file is no longer this file's to cut
    whole_ = 0;    // nothing is known of the new file yet
  }
  return platform::Result::failure(EAGAIN);
}

bool PacketAppender::writeBatch() {
  if (platform::Result r = lockByName(); !r) return fail(r);
  // Under the lock nobody else appends: the batch lands at the present end.
  const int64_t start = file_.length();
  const size_t size = batch_.size();
  bool journaled = false;
  if (journal_.isOpen() && start >= 0) {
    platform::FileIdentity id = file_.identity();
    const size_t pieces = pieceCount(start, static_cast<int64_t>(size));
    record_.resize(kRecordSize + 8 * pieces);
    uint8_t* record = record_.data();
    std::memcpy(record, kMagic, sizeof kMagic);
    putU32(record + kFlagAt, 1);
    putU64(record + 8, id.device);
    putU64(record + 16, id.inode);
    putU64(record + 24, static_cast<uint64_t>(start));
    putU64(record + 32, size);
    std::memcpy(record + kFirstHeaderAt, batch_.data(), PacketHeader::kSize);
    putU64(record + kWholeAt, static_cast<uint64_t>(whole_));
    int64_t pieceStart = start;
    for (size_t k = 0; k < pieces; ++k) {
      const int64_t end = pieceEnd(start, static_cast<int64_t>(size), pieceStart);
      putU64(record + kRecordSize + 8 * k,
             digest(batch_.data() + (pieceStart - start), static_cast<size_t>(end - pieceStart)));
      pieceStart = end;
    }
    journaled = journal_.writeAt(record_.data(), record_.size(), 0).ok();
  }
  platform::Result r = file_.write(batch_.data(), size);
  if (!r) {
    // What a failed write put there is ours alone: off with it before the lock goes. When it
    // cannot be cut, the journal keeps naming the batch in flight, so the next open mends it.
    bool cut = true;
    if (start >= 0 && file_.length() > start) cut = file_.truncate(start).ok();
    if (journaled && cut) journalDone();
    file_.unlock();
    return fail(r);
  }
  const int64_t end = file_.length();
  // The file is whole packets up to the batch's end when it was up to its start.
  if (start >= 0 && whole_ == start && end - start == static_cast<int64_t>(size)) whole_ = end;
  if (journaled) journalDone();
  file_.unlock();
  if (start < 0 || end - start != static_cast<int64_t>(size)) {
    // A writer that does not lock appended at the same moment: where exactly this batch is
    // cannot be told, so nothing before it will be cut back.
    own_.clear();
    lastStart_ = lastEnd_ = -1;
    return true;
  }
  lastStart_ = start;
  lastEnd_ = end;
  if (!own_.empty() && own_.back().end == start) {
    own_.back().end = end;
  } else {
    own_.push_back({start, end});
  }
  return true;
}

bool PacketAppender::commit() {
  if (!flush()) return false;
  if (platform::Result r = file_.sync(); !r) return fail(r);
  own_.clear();
  if (listener_) listener_();
  return true;
}

void PacketAppender::rollBack() {
  failed_ = true;
  batch_.clear();  // never written
  batchedPackets_ = 0;
  if (!file_.isOpen()) return;
  if (file_.lock(true)) {
    int64_t size = file_.length();
    int64_t cut = size;
    while (!own_.empty() && own_.back().end == cut) {
      cut = own_.back().start;
      own_.pop_back();
    }
    // A cut that fails leaves packets of ours that the repeated work sends again: duplicates.
    if (size >= 0 && cut < size) (void)file_.truncate(cut);
    file_.unlock();
  }
  own_.clear();
  file_.close();
  journal_.close();
}

bool PacketAppender::close() {
  if (!file_.isOpen()) return !failed_;
  (void)flush();  // a failure is kept in failed_, and told below
  if (!failed_) {
    if (platform::Result r = file_.sync(); !r) fail(r);
  }
  file_.close();
  journal_.close();
  own_.clear();
  return !failed_;
}

bool PacketAppender::fail(const platform::Result& result) {
  if (!failed_ && errorText_.empty()) errorText_ = result.text();
  failed_ = true;
  return false;
}

std::string PacketAppender::errorText() const {
  return errorText_.empty() ? std::string("write error") : errorText_;
}

}  // namespace karv
