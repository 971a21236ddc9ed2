#include "common/appender.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/bytes.h"

namespace karv {
namespace {

// The journal record: magic, flag (1: a packet in flight), device, inode, offset, length,
// then the packet's bytes.
constexpr uint8_t kMagic[4] = {'K', 'Q', 'J', '1'};
constexpr size_t kFlagAt = 4;
constexpr size_t kRecordSize = 40;
constexpr int64_t kPage = 4096;

void putU64(uint8_t* at, uint64_t v) {
  putU32(at, static_cast<uint32_t>(v));
  putU32(at + 4, static_cast<uint32_t>(v >> 32));
}
uint64_t getU64(const uint8_t* at) {
  return uint64_t{getU32(at)} | (uint64_t{getU32(at + 4)} << 32);
}

// "NET\P1.NET" -> "NET\P1.JNL".
std::string journalPath(std::string_view dosPath) {
  std::string path(dosPath);
  size_t slash = path.find_last_of("\\/:");
  size_t dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
  return path + ".JNL";
}

}  // namespace

platform::Result PacketAppender::open(std::string_view dosPath) {
  path_ = std::string(dosPath);
  own_.clear();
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
  if (!journal_.open(journalPath(dosPath), platform::Descriptor::How::Create)) return;
  if (file_.lock(true)) {
    recover();
    file_.unlock();
  }
}

// Under the lock: the packet the journal names as in flight is made whole or harmless.
void PacketAppender::recover() {
  uint8_t record[kRecordSize];
  if (journal_.readAt(record, sizeof record, 0) != static_cast<int64_t>(sizeof record)) return;
  if (std::memcmp(record, kMagic, sizeof kMagic) != 0 || getU32(record + kFlagAt) != 1) return;
  platform::FileIdentity id = file_.identity();
  const int64_t at = static_cast<int64_t>(getU64(record + 24));
  const int64_t length = static_cast<int64_t>(getU64(record + 32));
  const int64_t size = file_.length();
  // A record that does not fit the journal it is in (cut short, or not ours) names nothing.
  const int64_t held = journal_.length() - static_cast<int64_t>(kRecordSize);
  if (!id.exists || id.device != getU64(record + 8) || id.inode != getU64(record + 16) ||
      at < 0 || length <= 0 || length > held || size <= at) {
    journalDone();
    return;
  }
  // The descriptor the packets go through only appends; the queue file is read and mended
  // through one of its own.
  platform::Descriptor inPlace;
  if (!inPlace.openHost(file_.hostName(), platform::Descriptor::How::ReadWrite)) return;
  std::vector<uint8_t> copy(static_cast<size_t>(length));
  if (journal_.readAt(copy.data(), copy.size(), kRecordSize) != length) return;
  const int64_t present = std::min(length, size - at);
  std::vector<uint8_t> there(static_cast<size_t>(present));
  if (inPlace.readAt(there.data(), there.size(), at) != present) return;
  int64_t same = 0;
  while (same < present && there[static_cast<size_t>(same)] == copy[static_cast<size_t>(same)]) {
    ++same;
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
  // Another program's bytes follow the torn packet: they stay where they are, and the torn
  // bytes become a void packet that every reader skips -- or, when not even a header of ours
  // is there, are cut out by moving what follows down.
  if (same >= static_cast<int64_t>(PacketHeader::kSize)) {
    PacketHeader header = PacketHeader::decode(copy.data());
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

void PacketAppender::journalDone() {
  static const uint8_t kDone[4] = {0, 0, 0, 0};
  if (journal_.isOpen()) journal_.writeAt(kDone, sizeof kDone, kFlagAt);
}

bool PacketAppender::append(const PacketHeader& header, const uint16_t* list, const void* body) {
  return append(header, list, body, header.length, nullptr, 0);
}

bool PacketAppender::append(const PacketHeader& header, const uint16_t* list, const void* head,
                            size_t headSize, const void* tail, size_t tailSize) {
  if (failed_) return false;
  if (!file_.isOpen()) return fail(platform::Result::failure(EBADF));
  size_t listBytes = size_t{header.list_len} * 2;
  buffer_.resize(kRecordSize + PacketHeader::kSize + listBytes + headSize + tailSize);
  uint8_t* at = buffer_.data() + kRecordSize;
  header.encode(at);
  at += PacketHeader::kSize;
  for (size_t i = 0; i < header.list_len; ++i, at += 2) putU16(at, list[i]);
  if (headSize > 0) std::memcpy(at, head, headSize);
  at += headSize;
  if (tailSize > 0) std::memcpy(at, tail, tailSize);
  return writeBuffer();
}

// Locks the queue file by its name: when the network software took the file away (renamed
// it) since it was opened, what was written there is synced and the new file of the name is
// opened, so a packet never goes to a file that has already been taken.
platform::Result PacketAppender::lockByName() {
  for (int tries = 0; tries < 8; ++tries) {
    if (platform::Result r = file_.lock(true); !r) return r;
    // The host name found at open() is asked, so no directory is searched for every packet.
    if (platform::hostFileIdentity(file_.hostName()) == file_.identity()) return {};
    file_.unlock();
    if (platform::Result r = file_.sync(); !r) return r;
    platform::Descriptor fresh;
    if (platform::Result r = fresh.open(path_, platform::Descriptor::How::Append); !r) return r;
    file_ = std::move(fresh);
    own_.clear();  // what went to the old file is no longer this file's to cut
  }
  return platform::Result::failure(EAGAIN);
}

bool PacketAppender::writeBuffer() {
  if (platform::Result r = lockByName(); !r) return fail(r);
  // Under the lock nobody else appends: the packet lands at the present end.
  const int64_t start = file_.length();
  const uint8_t* packet = buffer_.data() + kRecordSize;
  const size_t size = buffer_.size() - kRecordSize;
  bool journaled = false;
  if (journal_.isOpen() && start >= 0) {
    platform::FileIdentity id = file_.identity();
    uint8_t* record = buffer_.data();
    std::memcpy(record, kMagic, sizeof kMagic);
    putU32(record + kFlagAt, 1);
    putU64(record + 8, id.device);
    putU64(record + 16, id.inode);
    putU64(record + 24, static_cast<uint64_t>(start));
    putU64(record + 32, size);
    journaled = journal_.writeAt(buffer_.data(), buffer_.size(), 0).ok();
  }
  platform::Result r = file_.write(packet, size);
  if (!r) {
    // What a failed write put there is ours alone: off with it before the lock goes.
    if (start >= 0 && file_.length() > start) file_.truncate(start);
    if (journaled) journalDone();
    file_.unlock();
    return fail(r);
  }
  const int64_t end = file_.length();
  if (journaled) journalDone();
  file_.unlock();
  if (start < 0 || end - start != static_cast<int64_t>(size)) {
    // A writer that does not lock appended at the same moment: where exactly this packet is
    // cannot be told, so nothing before it will be cut back.
    own_.clear();
    return true;
  }
  if (!own_.empty() && own_.back().end == start) {
    own_.back().end = end;
  } else {
    own_.push_back({start, end});
  }
  return true;
}

bool PacketAppender::commit() {
  if (failed_) return false;
  if (platform::Result r = file_.sync(); !r) return fail(r);
  own_.clear();
  if (listener_) listener_();
  return true;
}

void PacketAppender::rollBack() {
  failed_ = true;
  if (!file_.isOpen()) return;
  if (file_.lock(true)) {
    int64_t size = file_.length();
    int64_t cut = size;
    while (!own_.empty() && own_.back().end == cut) {
      cut = own_.back().start;
      own_.pop_back();
    }
    if (size >= 0 && cut < size) file_.truncate(cut);
    file_.unlock();
  }
  own_.clear();
  file_.close();
  journal_.close();
}

bool PacketAppender::close() {
  if (!file_.isOpen()) return !failed_;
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
