#include "editor/exchange/passrecord.h"

#include <cstring>

#include "common/bytes.h"
#include "common/packet.h"
#include "platform/disk.h"
#include "platform/file.h"

namespace karv::editor {
namespace {

// "KPR1", the byte count of the rest, a check sum of it, then: the work file's device and
// inode; the store count, and per store its fixed name (12 bytes, NUL-padded), device, inode
// and length (-1: missing); the directive count and their offsets. Integers little-endian,
// 64-bit but the counts (32-bit).
constexpr uint8_t kMagic[4] = {'K', 'P', 'R', '1'};
constexpr size_t kNameSize = 12;

void putU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
uint32_t checkSum(std::string_view bytes) {
  uint32_t sum = 2166136261u;
  for (char c : bytes) sum = (sum ^ static_cast<uint8_t>(c)) * 16777619u;
  return sum;
}

struct Reader {
  std::string_view bytes;
  size_t at = 0;
  bool ok = true;
  uint64_t u64() {
    if (bytes.size() - at < 8) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
    at += 8;
    return v;
  }
  uint32_t u32() {
    if (bytes.size() - at < 4) {
      ok = false;
      return 0;
    }
    uint32_t v = getU32(reinterpret_cast<const uint8_t*>(bytes.data() + at));
    at += 4;
    return v;
  }
  std::string name() {
    if (bytes.size() - at < kNameSize) {
      ok = false;
      return {};
    }
    std::string n(bytes.substr(at, kNameSize));
    n.resize(std::strlen(n.c_str()));
    at += kNameSize;
    return n;
  }
};

}  // namespace

bool beginPassRecord(const std::string& path, const std::string& workPath,
                     const std::vector<int64_t>& offsets, const std::vector<StorePlace>& stores) {
  std::string body;
  platform::FileIdentity work = platform::fileIdentity(workPath);
  putU64(body, work.device);
  putU64(body, work.inode);
  putU32(body, static_cast<uint32_t>(stores.size()));
  for (const StorePlace& store : stores) {
    std::string name = store.name;
    name.resize(kNameSize, '\0');
    body += name;
    platform::FileIdentity id = platform::fileIdentity(store.path);
    putU64(body, id.device);
    putU64(body, id.inode);
    putU64(body, static_cast<uint64_t>(id.exists ? platform::fileSize(store.path) : -1));
  }
  putU32(body, static_cast<uint32_t>(offsets.size()));
  for (int64_t offset : offsets) putU64(body, static_cast<uint64_t>(offset));
  std::string record(reinterpret_cast<const char*>(kMagic), sizeof kMagic);
  putU32(record, static_cast<uint32_t>(body.size()));
  putU32(record, checkSum(body));
  record += body;
  platform::Descriptor file;
  if (!file.open(path, platform::Descriptor::How::Create)) return false;
  // The record's directory entry is made durable by this sync on the journaling file
  // systems the programs run on, together with its bytes.
  return file.truncate(0) && file.writeAt(record.data(), record.size(), 0) && file.sync();
}

PassRecovery recoverPassRecord(const std::string& path, const std::string& queuePath,
                               const std::string& workPath,
                               const std::vector<StorePlace>& stores) {
  PassRecovery done;
  if (platform::fileSize(path) < 0) return done;
  std::string bytes;
  {
    platform::Descriptor file;
    if (file.open(path, platform::Descriptor::How::Read)) {
      int64_t size = file.length();
      if (size > 0 && size < (int64_t{1} << 30)) {
        bytes.resize(static_cast<size_t>(size));
        if (file.readAt(bytes.data(), bytes.size(), 0) != size) bytes.clear();
      }
    }
  }
  const bool whole = bytes.size() >= 12 && std::memcmp(bytes.data(), kMagic, 4) == 0 &&
                     getU32(reinterpret_cast<const uint8_t*>(bytes.data() + 4)) ==
                         bytes.size() - 12 &&
                     getU32(reinterpret_cast<const uint8_t*>(bytes.data() + 8)) ==
                         checkSum(std::string_view(bytes).substr(12));
  if (whole) {
    Reader in{std::string_view(bytes).substr(12)};
    platform::FileIdentity work;
    work.exists = true;
    work.device = in.u64();
    work.inode = in.u64();
    struct Ended {
      std::string name;
      platform::FileIdentity id;
      int64_t length;
    };
    std::vector<Ended> ended;
    for (uint32_t n = in.u32(); in.ok && n > 0; --n) {
      Ended e;
      e.name = in.name();
      e.id.device = in.u64();
      e.id.inode = in.u64();
      e.length = static_cast<int64_t>(in.u64());
      e.id.exists = e.length >= 0;
      ended.push_back(e);
    }
    std::vector<int64_t> offsets;
    for (uint32_t n = in.u32(); in.ok && n > 0; --n) offsets.push_back(static_cast<int64_t>(in.u64()));
    // The directives' file: still the work file, or back under the queue's name.
    std::string left;
    if (platform::fileIdentity(workPath) == work) {
      left = workPath;
    } else if (platform::fileIdentity(queuePath) == work) {
      left = queuePath;
    }
    if (in.ok && !left.empty()) {
      for (const Ended& e : ended) {
        for (const StorePlace& store : stores) {
          if (store.name != e.name) continue;
          platform::FileIdentity now = platform::fileIdentity(store.path);
          if (!now.exists) break;
          // A store that was missing when the pass began holds only what the pass put there.
          const int64_t back = e.id.exists ? e.length : 0;
          if (e.id.exists && !(now == e.id)) break;  // another file now: not ours to cut
          platform::Descriptor file;
          if (!file.open(store.path, platform::Descriptor::How::ReadWrite)) break;
          // The cut is on the disk before the record goes.
          if (file.length() > back && file.truncate(back) && file.sync()) ++done.cut;
          break;
        }
      }
      platform::Descriptor file;
      if (file.open(left, platform::Descriptor::How::ReadWrite)) {
        const int64_t size = file.length();
        for (int64_t offset : offsets) {
          uint8_t raw[PacketHeader::kSize];
          if (offset < 0 || offset + static_cast<int64_t>(sizeof raw) > size ||
              file.readAt(raw, sizeof raw, offset) != static_cast<int64_t>(sizeof raw)) {
            continue;
          }
          PacketHeader header = PacketHeader::decode(raw);
          if (header.main_type == MainType::Directive || header.list_len != 0) continue;
          header.main_type = MainType::Directive;
          header.encode(raw);
          if (file.writeAt(raw, sizeof raw, offset)) ++done.restored;
        }
        file.sync();
      }
    }
  }
  platform::removeFile(path);
  return done;
}

}  // namespace karv::editor
