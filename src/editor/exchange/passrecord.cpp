#include "editor/exchange/passrecord.h"

#include <cstring>

#include "common/appender.h"
#include "common/bytes.h"
#include "common/packet.h"
#include "platform/disk.h"
#include "platform/file.h"

namespace karv::editor {
namespace {

// "KPR1", the byte count of the body, a check sum of it, then the body: the work file's device
// and inode; the store count, and per store its fixed name (12 bytes, NUL-padded), device,
// inode and length (-1: missing); the same for the queue files; the directive count and their
// offsets. After the body, one 28-byte note per batch of packets of the pass: "KPP3", the
// queue's name, the batch's length and digest. Integers little-endian, 64-bit but the counts
// (32-bit).
constexpr uint8_t kMagic[4] = {'K', 'P', 'R', '1'};
constexpr uint8_t kNoteMagic[4] = {'K', 'P', 'P', '3'};
constexpr size_t kNameSize = 12;
constexpr size_t kNoteSize = 4 + kNameSize + 16;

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

namespace {

void putPlaces(std::string& body, const std::vector<StorePlace>& places) {
  putU32(body, static_cast<uint32_t>(places.size()));
  for (const StorePlace& place : places) {
    std::string name = place.name;
    name.resize(kNameSize, '\0');
    body += name;
    platform::FileIdentity id = platform::fileIdentity(place.path);
    putU64(body, id.device);
    putU64(body, id.inode);
    putU64(body, static_cast<uint64_t>(id.exists ? platform::fileSize(place.path) : -1));
  }
}

struct Ended {
  std::string name;
  platform::FileIdentity id;
  int64_t length;
};

std::vector<Ended> readPlaces(Reader& in) {
  std::vector<Ended> ended;
  for (uint32_t n = in.u32(); in.ok && n > 0 && n < 1024; --n) {
    Ended e;
    e.name = in.name();
    e.id.device = in.u64();
    e.id.inode = in.u64();
    e.length = static_cast<int64_t>(in.u64());
    e.id.exists = e.length >= 0;
    ended.push_back(e);
  }
  return ended;
}

const StorePlace* placeNamed(const std::vector<StorePlace>& places, const std::string& name) {
  for (const StorePlace& place : places) {
    if (place.name == name) return &place;
  }
  return nullptr;
}

// Cuts the file at path back to length and syncs it. True when it was cut.
bool cutBack(const std::string& path, int64_t length) {
  platform::Descriptor file;
  if (!file.open(path, platform::Descriptor::How::ReadWrite)) return false;
  return file.length() > length && file.truncate(length) && file.sync();
}

}  // namespace

bool beginPassRecord(const std::string& path, const std::string& workPath,
                     const std::vector<int64_t>& offsets, const std::vector<StorePlace>& stores,
                     const std::vector<StorePlace>& queues) {
  std::string body;
  body.reserve(64 + 36 * (stores.size() + queues.size()) + 8 * offsets.size());
  platform::FileIdentity work = platform::fileIdentity(workPath);
  putU64(body, work.device);
  putU64(body, work.inode);
  putPlaces(body, stores);
  putPlaces(body, queues);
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

void BatchDigest::mix(uint64_t word) {
  hash_ = (hash_ ^ word) * 0x9e3779b97f4a7c15ull;
  hash_ ^= hash_ >> 31;
}

void BatchDigest::add(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (; size > 0 && fill_ != 0; --size) {
    word_ |= uint64_t{*p++} << (8 * fill_);
    if (++fill_ == 8) {
      mix(word_);
      word_ = 0;
      fill_ = 0;
    }
  }
  for (; size >= 8; size -= 8, p += 8) {
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = (word << 8) | p[i];
    mix(word);
  }
  for (; size > 0; --size) word_ |= uint64_t{*p++} << (8 * fill_++);
}

uint64_t BatchDigest::value() const {
  uint64_t h = hash_;
  if (fill_ != 0) h = ((h ^ word_ ^ (uint64_t{fill_} << 59)) * 0x9e3779b97f4a7c15ull);
  return h ^ (h >> 29);
}

void notePassBatch(platform::Descriptor& file, int64_t& at, const std::string& name,
                   uint64_t length, uint64_t digest) {
  if (!file.isOpen() || at < 0) return;
  std::string note(reinterpret_cast<const char*>(kNoteMagic), sizeof kNoteMagic);
  std::string padded = name;
  padded.resize(kNameSize, '\0');
  note += padded;
  putU64(note, length);
  putU64(note, digest);
  if (file.writeAt(note.data(), note.size(), at)) at += static_cast<int64_t>(note.size());
}

PassRecovery recoverPassRecord(const std::string& path, const std::string& queuePath,
                               const std::string& workPath, const std::vector<StorePlace>& stores,
                               const std::vector<StorePlace>& queues) {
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
  const size_t bodySize =
      bytes.size() >= 12 ? getU32(reinterpret_cast<const uint8_t*>(bytes.data() + 4)) : 0;
  const bool whole = bytes.size() >= 12 && std::memcmp(bytes.data(), kMagic, 4) == 0 &&
                     bodySize <= bytes.size() - 12 &&
                     getU32(reinterpret_cast<const uint8_t*>(bytes.data() + 8)) ==
                         checkSum(std::string_view(bytes).substr(12, bodySize));
  if (whole) {
    Reader in{std::string_view(bytes).substr(12, bodySize)};
    platform::FileIdentity work;
    work.exists = true;
    work.device = in.u64();
    work.inode = in.u64();
    std::vector<Ended> storesEnded = readPlaces(in);
    std::vector<Ended> queuesEnded = readPlaces(in);
    std::vector<int64_t> offsets;
    for (uint32_t n = in.u32(); in.ok && n > 0; --n) {
      offsets.push_back(static_cast<int64_t>(in.u64()));
    }
    // The batches of packets the pass was about to write, as noted after the body (a torn
    // last note is dropped).
    struct Batch {
      std::string name;
      int64_t length;
      uint64_t digest;
    };
    std::vector<Batch> batches;
    for (size_t at = 12 + bodySize; at + kNoteSize <= bytes.size(); at += kNoteSize) {
      if (std::memcmp(bytes.data() + at, kNoteMagic, sizeof kNoteMagic) != 0) break;
      Reader note{std::string_view(bytes).substr(at + 4, kNoteSize - 4)};
      Batch b;
      b.name = note.name();
      b.length = static_cast<int64_t>(note.u64());
      b.digest = note.u64();
      if (b.length > 0 && b.length < (int64_t{1} << 30)) batches.push_back(b);
    }
    // The directives' file: still the work file, or back under the queue's name.
    std::string left;
    if (platform::fileIdentity(workPath) == work) {
      left = workPath;
    } else if (platform::fileIdentity(queuePath) == work) {
      left = queuePath;
    }
    if (in.ok && !left.empty()) {
      for (const Ended& e : storesEnded) {
        const StorePlace* store = placeNamed(stores, e.name);
        if (store == nullptr) continue;
        platform::FileIdentity now = platform::fileIdentity(store->path);
        if (!now.exists || (e.id.exists && !(now == e.id))) continue;  // not ours to cut
        // A store that was missing when the pass began holds only what the pass put there.
        if (cutBack(store->path, e.id.exists ? e.length : 0)) ++done.cut;
      }
      // A queue is cut back only over the pass's own batches that end it: bytes at its end
      // that equal a noted batch, one batch after the other from the last, never before
      // where it ended when the pass began (a queue made during the pass counts from its
      // start).
      for (const Ended& e : queuesEnded) {
        const StorePlace* queue = placeNamed(queues, e.name);
        if (queue == nullptr || !platform::fileIdentity(queue->path).exists) continue;
        {
          // A batch the stop cut short in the middle of its write is taken off by the queue's
          // own journal first, so that the whole batches before it end the file again.
          PacketAppender repair;
          // Nothing is appended: open() did the repair, and close() has nothing to tell.
          if (repair.open(queue->path)) (void)repair.close();
        }
        platform::Descriptor file;
        if (!file.open(queue->path, platform::Descriptor::How::ReadWrite) || !file.lock()) continue;
        const int64_t from = file.identity() == e.id ? e.length : 0;
        const int64_t was = file.length();
        int64_t size = was;
        std::string there;
        for (size_t k = batches.size(); k-- > 0;) {
          const Batch& b = batches[k];
          if (b.name != e.name || size - b.length < from) continue;
          there.resize(static_cast<size_t>(b.length));
          if (file.readAt(there.data(), there.size(), size - b.length) != b.length) continue;
          BatchDigest digest;
          digest.add(there.data(), there.size());
          if (digest.value() == b.digest) size -= b.length;
        }
        if (size < was && file.truncate(size) && file.sync()) ++done.cut;
      }
      // The stores are cut back: a directive that cannot be made a directive again would be
      // lost with the record, so then the record stays for the next start.
      auto failed = [&](const platform::Result& r) {
        done.failedPath = left;
        done.reason = r.text();
      };
      platform::Descriptor file;
      if (platform::Result opened = file.open(left, platform::Descriptor::How::ReadWrite);
          !opened) {
        failed(opened);
      } else {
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
          if (platform::Result written = file.writeAt(raw, sizeof raw, offset); !written) {
            failed(written);
            break;
          }
          ++done.restored;
        }
        if (done.failedPath.empty()) {
          if (platform::Result synced = file.sync(); !synced) failed(synced);
        }
      }
    }
  }
  if (!done.failedPath.empty()) return done;
  // A record that stays names a work file that is gone: the next start removes it.
  (void)platform::removeFile(path);
  return done;
}

}  // namespace karv::editor
