#include "purger/outbound.h"

#include <filesystem>
#include <system_error>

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
  if (!writePacket(file_, header, list, body)) noteFailure();
  return !failed();
}

bool Outbound::appendRaw(const void* data, size_t size) {
  if (failed()) return false;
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
  return true;
}

void Outbound::rollBack() {
  noteFailure();
  std::string host = file_.hostName();
  if (file_.isOpen()) file_.close();
  if (committed_ < 0 || host.empty()) return;
  // Only a regular file is cut back; what is written to a device cannot be taken back.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(host, ec)) return;
  auto size = std::filesystem::file_size(host, ec);
  if (ec || size <= static_cast<uintmax_t>(committed_)) return;
  std::filesystem::resize_file(host, static_cast<uintmax_t>(committed_), ec);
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
