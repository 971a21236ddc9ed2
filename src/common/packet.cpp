/*
 * Turns packets into bytes and back, walks a queue file packet by packet, and passes a body
 * through an external coder program. PacketReader counts what is left of the current list and
 * body, so next() can jump from there to the following header. The counts hold only while the
 * caller leaves the file position alone between calls. A short read sets the body count to zero,
 * so nothing is skipped past the end.
 */
#include "common/packet.h"

#include <algorithm>
#include <cerrno>

#include "common/bytes.h"
#include "platform/file.h"
#include "platform/process.h"

namespace karv {

// Fields are placed one by one because the layout has no padding: date starts at offset 14, where
// a compiler would normally align a 32-bit member to 16. decode() must use the same offsets.
void PacketHeader::encode(uint8_t out[kSize]) const {
  putU16(out + 0, to_node);
  putU16(out + 2, to_user);
  putU16(out + 4, from_node);
  putU16(out + 6, from_user);
  putU16(out + 8, main_type);
  putU16(out + 10, minor_type);
  putU16(out + 12, list_len);
  putU32(out + 14, date);
  putU32(out + 18, length);
  putU16(out + 22, method);
}

PacketHeader PacketHeader::decode(const uint8_t in[kSize]) {
  PacketHeader h;
  h.to_node = getU16(in + 0);
  h.to_user = getU16(in + 2);
  h.from_node = getU16(in + 4);
  h.from_user = getU16(in + 6);
  h.main_type = getU16(in + 8);
  h.minor_type = getU16(in + 10);
  h.list_len = getU16(in + 12);
  h.date = getU32(in + 14);
  h.length = getU32(in + 18);
  h.method = getU16(in + 22);
  return h;
}

bool PacketReader::skipRemainder() {
  // Widened to 64 bits before the arithmetic, so a body length near 4 GB cannot wrap. With 3 list
  // entries and 5 body bytes unread, it skips 11 bytes.
  int64_t skip = static_cast<int64_t>(listLeft_) * 2 + bodyLeft_;
  listLeft_ = 0;
  bodyLeft_ = 0;
  if (skip == 0) return true;
  return file_.seek(skip, platform::Whence::Current);
}

bool PacketReader::next(PacketHeader& header) {
  if (headerOffset_ >= 0 && !skipRemainder()) return false;
  int64_t at = file_.tell();
  uint8_t raw[PacketHeader::kSize];
  if (file_.read(raw, sizeof raw) != sizeof raw) return false;
  header = PacketHeader::decode(raw);
  current_ = header;
  headerOffset_ = at;
  listLeft_ = header.list_len;
  bodyLeft_ = header.length;
  truncated_ = false;
  return true;
}

bool PacketReader::readList(std::vector<uint16_t>& list) {
  list.clear();
  list.reserve(listLeft_);
  uint8_t chunk[512];
  while (listLeft_ > 0) {
    size_t want = std::min<size_t>(sizeof chunk / 2, listLeft_);
    size_t got = file_.read(chunk, want * 2);
    // An odd byte at the end of the file is dropped: 3 bytes give one entry.
    for (size_t i = 0; i + 1 < got; i += 2) list.push_back(getU16(chunk + i));
    listLeft_ -= static_cast<uint32_t>(got / 2);
    if (got < want * 2) {
      truncated_ = true;
      listLeft_ = 0;
      bodyLeft_ = 0;
      return false;
    }
  }
  return true;
}

size_t PacketReader::readBody(uint8_t* buffer, size_t capacity) {
  if (listLeft_ > 0) {
    if (!file_.seek(static_cast<int64_t>(listLeft_) * 2, platform::Whence::Current)) {
      truncated_ = true;
      return 0;
    }
    listLeft_ = 0;
  }
  // Bounded by bodyLeft_, so a large buffer does not take bytes of the next packet.
  size_t want = std::min<size_t>(capacity, bodyLeft_);
  size_t got = file_.read(buffer, want);
  bodyLeft_ -= static_cast<uint32_t>(got);
  if (got < want) {
    truncated_ = true;
    bodyLeft_ = 0;
  }
  return got;
}

// Grows out by at most 1 MiB before each read and trims it to what arrived, so a false length in a
// short file does not claim gigabytes. An unread list is not skipped here: call readList() or
// readBody() first.
uint64_t PacketReader::readRest(std::vector<uint8_t>& out) {
  constexpr size_t kChunk = 1 << 20;
  uint64_t copied = 0;
  while (bodyLeft_ > 0) {
    size_t want = std::min<size_t>(kChunk, bodyLeft_);
    size_t at = out.size();
    out.resize(at + want);
    size_t got = file_.read(out.data() + at, want);
    out.resize(at + got);
    copied += got;
    bodyLeft_ -= static_cast<uint32_t>(got);
    if (got < want) {
      truncated_ = true;
      bodyLeft_ = 0;
    }
  }
  return copied;
}

// The position goes back to where it was, so the list and body can still be read after marking.
// next() returns void packets too; a caller that wants to pass over them has to check main_type.
bool PacketReader::markVoid() {
  if (headerOffset_ < 0) return false;
  int64_t here = file_.tell();
  PacketHeader h = current_;
  h.main_type = MainType::Void;
  uint8_t raw[PacketHeader::kSize];
  h.encode(raw);
  bool ok = file_.seek(headerOffset_) && file_.write(raw, sizeof raw) && file_.seek(here);
  if (ok) current_ = h;
  return ok;
}

bool writePacket(platform::File& out, const PacketHeader& header, const uint16_t* list,
                 const void* body) {
  uint8_t raw[PacketHeader::kSize];
  header.encode(raw);
  if (!out.write(raw, sizeof raw)) return false;
  if (header.list_len > 0) {
    std::vector<uint8_t> bytes(static_cast<size_t>(header.list_len) * 2);
    for (size_t i = 0; i < header.list_len; ++i) putU16(bytes.data() + 2 * i, list[i]);
    if (!out.write(bytes.data(), bytes.size())) return false;
  }
  if (header.length > 0 && !out.write(body, header.length)) return false;
  return true;
}

// args is passed on untouched, so the caller must name the temporary file in it, in a form the
// program understands.
CoderResult runCoder(const std::string& hostProgram, const std::vector<std::string>& args,
                     std::string_view tempDosPath, const uint8_t* body, size_t bodyLength,
                     uint8_t* buffer, size_t capacity) {
  CoderResult result;
  {
    platform::File temp;
    if (!temp.open(tempDosPath, platform::Mode::Write)) {
      // EIO stands in when no errno was recorded, because a writeError of 0 means the file was
      // written.
      result.writeError = temp.errorNumber() != 0 ? temp.errorNumber() : EIO;
      return result;
    }
    bool written = temp.write(body, bodyLength);
    if (!temp.close() || !written) {
      result.writeError = temp.errorNumber() != 0 ? temp.errorNumber() : EIO;
      (void)platform::removeFile(tempDosPath);  // best effort: the next coder run overwrites it
      return result;
    }
  }
  platform::RunResult run = platform::runProgram(hostProgram, args);
  result.started = run.started;
  if (run.started) {
    platform::File temp;
    if (temp.open(tempDosPath, platform::Mode::Read)) {
      result.length = temp.read(buffer, capacity);
      result.ok = !temp.failed();
    }
  }
  (void)platform::removeFile(tempDosPath);  // best effort: the next coder run overwrites it
  return result;
}

}  // namespace karv
