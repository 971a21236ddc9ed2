#include "purger/outbound.h"


namespace karv::purger {

bool Outbound::open(std::string_view dosPath) {
  path_ = std::string(dosPath);
  failed_ = false;
  if (!file_.open(dosPath, platform::Mode::Append)) return false;
  committed_ = file_.length();
  return true;
}

bool Outbound::append(const PacketHeader& header, const uint16_t* list, const void* body) {
  if (failed()) return false;
  pending_ += PacketHeader::kSize + 2u * header.list_len + header.length;
  if (!writePacket(file_, header, list, body)) noteFailure();
  return !failed();
}

bool Outbound::appendRaw(const void* data, size_t size) {
  if (failed()) return false;
  pending_ += size;
  if (!file_.write(data, size)) noteFailure();
  return !failed();
}

bool Outbound::commit() {
  if (failed()) return false;
  if (!file_.sync()) {
    noteFailure();
    return false;
  }
  committed_ = file_.length();
  pending_ = 0;
  return true;
}

void Outbound::rollBack() {
  noteFailure();
  std::string host = file_.hostName();
  if (file_.isOpen()) file_.close();
  if (committed_ < 0 || host.empty()) return;
  // Only a regular file is cut back (what went to a device cannot be taken back), and only
  // when everything past the commit point can be ours: when the file grew by more than this
  // run handed to it, another program appended too, and its packets must not be cut off.
  int64_t size = platform::fileSize(host);
  if (size <= committed_ || static_cast<uint64_t>(size - committed_) > pending_) return;
  platform::truncateFile(host, committed_);
}

bool Outbound::close() {
  if (!file_.isOpen()) return !failed();
  bool ok = !failed() && file_.sync();
  if (!file_.close()) ok = false;
  if (!ok) noteFailure();
  return ok;
}

void Outbound::noteFailure() {
  failed_ = true;
  if (errorText_.empty()) errorText_ = file_.errorText();
}

std::string Outbound::errorText() const {
  if (!errorText_.empty()) return errorText_;
  if (!file_.errorText().empty()) return file_.errorText();
  return "write error";
}

}  // namespace karv::purger
