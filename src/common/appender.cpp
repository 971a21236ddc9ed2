#include "common/appender.h"

#include <cerrno>
#include <cstring>

#include "common/bytes.h"

namespace karv {

platform::Result PacketAppender::open(std::string_view dosPath) {
  path_ = std::string(dosPath);
  own_.clear();
  failed_ = false;
  errorText_.clear();
  platform::Result r = file_.open(dosPath, platform::Descriptor::How::Append);
  if (!r) errorText_ = r.text();
  return r;
}

bool PacketAppender::append(const PacketHeader& header, const uint16_t* list, const void* body) {
  return append(header, list, body, header.length, nullptr, 0);
}

bool PacketAppender::append(const PacketHeader& header, const uint16_t* list, const void* head,
                            size_t headSize, const void* tail, size_t tailSize) {
  if (failed_) return false;
  if (!file_.isOpen()) return fail(platform::Result::failure(EBADF));
  size_t listBytes = size_t{header.list_len} * 2;
  buffer_.resize(PacketHeader::kSize + listBytes + headSize + tailSize);
  uint8_t* at = buffer_.data();
  header.encode(at);
  at += PacketHeader::kSize;
  for (size_t i = 0; i < header.list_len; ++i, at += 2) putU16(at, list[i]);
  if (headSize > 0) std::memcpy(at, head, headSize);
  at += headSize;
  if (tailSize > 0) std::memcpy(at, tail, tailSize);
  return writeBuffer();
}

bool PacketAppender::writeBuffer() {
  if (platform::Result r = file_.lock(true); !r) return fail(r);
  // Under the lock nobody else appends: the packet lands at the present end.
  int64_t start = file_.length();
  platform::Result r = file_.write(buffer_.data(), buffer_.size());
  if (!r) {
    // What a failed write put there is ours alone: off with it before the lock goes.
    if (start >= 0 && file_.length() > start) file_.truncate(start);
    file_.unlock();
    return fail(r);
  }
  int64_t end = file_.length();
  file_.unlock();
  if (start < 0 || end - start != static_cast<int64_t>(buffer_.size())) {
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
}

bool PacketAppender::close() {
  if (!file_.isOpen()) return !failed_;
  if (!failed_) {
    if (platform::Result r = file_.sync(); !r) fail(r);
  }
  file_.close();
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
