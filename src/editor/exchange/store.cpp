#include "editor/exchange/store.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/appender.h"
#include "common/bytes.h"
#include "common/format.h"
#include "editor/core/console.h"
#include "editor/core/files.h"
#include "editor/core/state.h"
#include "platform/disk.h"
#include "platform/file.h"

namespace karv::editor {

void reportWriteFailure(EditorState& state, std::string_view path, std::string_view reason) {
  state.noteFailedWrite();
  reportUnwritten(state, path, reason);
}

namespace {

constexpr char kJournalMagic[4] = {'K', 'S', 'J', '1'};
constexpr size_t kNameSize = 12;
constexpr size_t kRecordHead = kNameSize + 4 * 8;

const StorePlace* findPlaceByPath(const std::vector<StorePlace>& stores, std::string_view path) {
  for (const StorePlace& place : stores) {
    if (place.path == path) return &place;
  }
  return nullptr;
}

// One record of a journal: what an append was about to write.
struct JournalRecord {
  std::string name;
  platform::FileIdentity identity;
  int64_t start = 0;
  std::string bytes;
};

// The records of a journal image; false when it is not a whole journal of ours.
bool parseJournal(const std::vector<uint8_t>& image, std::vector<JournalRecord>& records) {
  if (image.size() < sizeof kJournalMagic ||
      std::memcmp(image.data(), kJournalMagic, sizeof kJournalMagic) != 0) {
    return false;
  }
  size_t at = sizeof kJournalMagic;
  while (at < image.size()) {
    if (image.size() - at < kRecordHead) return false;
    const uint8_t* head = image.data() + at;
    size_t nameLength = 0;
    while (nameLength < kNameSize && head[nameLength] != 0) ++nameLength;
    JournalRecord record;
    record.name.assign(reinterpret_cast<const char*>(head), nameLength);
    record.identity.exists = true;
    record.identity.device = getU64(head + kNameSize);
    record.identity.inode = getU64(head + kNameSize + 8);
    uint64_t start = getU64(head + kNameSize + 16);
    uint64_t length = getU64(head + kNameSize + 24);
    at += kRecordHead;
    if (start > static_cast<uint64_t>(INT64_MAX / 2) || length > image.size() - at) return false;
    record.start = static_cast<int64_t>(start);
    record.bytes.assign(reinterpret_cast<const char*>(image.data() + at),
                        static_cast<size_t>(length));
    at += static_cast<size_t>(length);
    records.push_back(std::move(record));
  }
  return !records.empty();
}

enum class Honoured { Nothing, Cut, Changed, Failed };

// Applies one record to its store (under the store's lock).
Honoured recoverRecord(const JournalRecord& record, const std::string& path) {
  platform::Descriptor store;
  if (!store.open(path, platform::Descriptor::How::ReadWriteNoLink)) return Honoured::Changed;
  if (!(store.identity() == record.identity)) return Honoured::Changed;
  if (!store.lock()) return Honoured::Failed;
  const int64_t length = store.length();
  if (length < 0) return Honoured::Failed;
  if (length <= record.start) return Honoured::Nothing;  // nothing of the append is there
  const int64_t size = static_cast<int64_t>(record.bytes.size());
  const int64_t present = std::min(length - record.start, size);
  std::string there(static_cast<size_t>(present), '\0');
  if (store.readAt(there.data(), there.size(), record.start) != present) return Honoured::Failed;
  if (there.compare(0, there.size(), record.bytes, 0, there.size()) != 0) {
    return Honoured::Changed;  // not our bytes: rewritten, or another program's
  }
  if (present == size) return Honoured::Nothing;  // the append is whole
  if (length - record.start > present) return Honoured::Changed;
  return store.truncate(record.start) ? Honoured::Cut : Honoured::Failed;
}

}  // namespace

void StoreJournal::begin(std::string_view path, platform::Descriptor& file, int64_t start,
                         std::string_view bytes) {
  const StorePlace* place = findPlaceByPath(stores_, path);
  if (place == nullptr) return;
  if (!journal_.isOpen() && !openLocked()) return;
  platform::FileIdentity id = file.identity();
  if (!id.exists) return;
  std::vector<uint8_t> record(sizeof kJournalMagic + kRecordHead + bytes.size(), 0);
  std::memcpy(record.data(), kJournalMagic, sizeof kJournalMagic);
  uint8_t* head = record.data() + sizeof kJournalMagic;
  std::memcpy(head, place->name.data(), std::min(place->name.size(), kNameSize));
  putU64(head + kNameSize, id.device);
  putU64(head + kNameSize + 8, id.inode);
  putU64(head + kNameSize + 16, static_cast<uint64_t>(start));
  putU64(head + kNameSize + 24, bytes.size());
  if (!bytes.empty()) std::memcpy(head + kRecordHead, bytes.data(), bytes.size());
  // Best effort: the pass record cuts every store back after a stop whether or not this
  // record is whole; a torn one is only ignored (and said so) at the next start.
  (void)journal_.truncate(0);
  (void)journal_.writeAt(record.data(), record.size(), 0);
}

// The journal is held open and locked for the rest of the pass, so that another editor's
// recovery (a second BBS instance starting meanwhile) leaves it alone. A journal that such a
// recovery removed between our open and our lock is opened again.
bool StoreJournal::openLocked() {
  for (int tries = 0; tries < 8; ++tries) {
    if (!journal_.open(path_, platform::Descriptor::How::CreateNoLink)) return false;
    if (!journal_.lock(true)) return true;  // a file system without locks: used unlocked
    if (platform::fileIdentity(path_) == journal_.identity()) return true;
    journal_.close();
  }
  return false;
}

StoreJournal::~StoreJournal() {
  if (!journal_.isOpen()) return;
  journal_.close();
  (void)platform::removeFile(path_);  // an empty journal left behind is removed at the next start
}

// A record that cannot be emptied names an append that is whole or already cut back, so the
// next start finds nothing of ours to cut (or cuts a torn end that a failed cut left).
void StoreJournal::end() {
  if (journal_.isOpen()) (void)journal_.truncate(0);
}

JournalRecovery recoverStoreJournal(std::string_view journalPath,
                                    const std::vector<StorePlace>& stores) {
  JournalRecovery result;
  const std::string shown(journalPath);
  // A symbolic link or anything but a regular file at the journal's name is no journal of
  // ours: it is removed (the link, never what it points to) like any foreign journal.
  platform::Descriptor journal;
  platform::Result opened = journal.open(journalPath, platform::Descriptor::How::ReadWriteNoLink);
  if (!opened) {
    if (opened.error == ENOENT) return result;
    if (platform::removeFile(journalPath)) {
      result.ignored = format("\aIgnored the store journal %s: it is not a journal of this "
                              "network\n",
                              shown.c_str());
    }
    return result;
  }
  // Another editor's pass holds its journal locked while it runs: that journal is its own.
  platform::Result locked = journal.lock(false);
  if (!locked && (locked.error == EWOULDBLOCK || locked.error == EAGAIN)) return result;
  const int64_t size = journal.length();
  std::vector<uint8_t> image(size > 0 ? static_cast<size_t>(size) : 0);
  // Held open (and locked) until the journal is removed, so no pass starts one meanwhile.
  bool read = size >= 0 && journal.readAt(image.data(), image.size(), 0) == size;
  if (read && image.empty()) {
    (void)platform::removeFile(journalPath);  // left empty between two appends; tried again
    return result;
  }
  std::vector<JournalRecord> records;
  bool failed = false;
  if (!read || !parseJournal(image, records)) {
    result.ignored = format("\aIgnored the store journal %s: it is not a journal of this "
                            "network\n",
                            shown.c_str());
  } else {
    for (const JournalRecord& record : records) {
      const StorePlace* place = nullptr;
      for (const StorePlace& candidate : stores) {
        if (candidate.name == record.name) place = &candidate;
      }
      if (place == nullptr) {
        if (result.ignored.empty()) {
          result.ignored = format("\aIgnored the store journal %s: it is not a journal of this "
                                  "network\n",
                                  shown.c_str());
        }
        continue;
      }
      switch (recoverRecord(record, place->path)) {
        case Honoured::Nothing:
          break;
        case Honoured::Cut:
          result.cut = place->path;
          break;
        case Honoured::Changed:
          if (result.ignored.empty()) {
            result.ignored = format("\aIgnored the store journal %s: %s was changed since\n",
                                    shown.c_str(), place->path.c_str());
          }
          break;
        case Honoured::Failed:
          failed = true;  // kept: the next start tries again
          break;
      }
    }
  }
  // A journal that stays is honoured again at the next start: a store once cut is not cut
  // again (its end no longer lies inside the append).
  if (!failed) (void)platform::removeFile(journalPath);
  return result;
}

AppendResult appendWhole(EditorState& state, std::string_view path, std::string_view bytes,
                         StoreJournal* journal) {
  platform::Descriptor file;
  if (!file.open(path, platform::Descriptor::How::Append)) return AppendResult::OpenFailed;
  // The lock keeps other programs that lock the file (CULDRAVE, another MERIDOX) from
  // writing between our bytes, and from appending between a failed write and its cut.
  platform::Result locked = file.lock();
  int64_t start = file.length();
  if (journal != nullptr && locked && start >= 0) journal->begin(path, file, start, bytes);
  platform::Result written = locked ? file.write(bytes.data(), bytes.size()) : locked;
  if (written) {
    if (journal != nullptr) journal->end();
    noteAppended(state, path);
    return AppendResult::Written;
  }
  // The failure is told; a cut that fails too leaves the end as the write did (in the
  // directive pass, the pass record cuts the store back at the next start).
  if (start >= 0) (void)file.truncate(start);
  if (journal != nullptr) journal->end();
  file.close();
  reportWriteFailure(state, path, written.text());
  return AppendResult::WriteFailed;
}

AppendResult appendPacket(EditorState& state, std::string_view path, const PacketHeader& header,
                          const uint16_t* list, std::string_view body) {
  // The directive pass takes the packets for its own queues and writes them a batch at a time.
  if (state.queueSink && state.queueSink(std::string(path), header, list, body)) {
    return AppendResult::Written;
  }
  PacketAppender out;
  if (!out.open(path)) return AppendResult::OpenFailed;
  // One packet, then closed without a sync: the queue files are appended one packet at a
  // time all through a run, and the network software takes them from the system's cache.
  // The file is noted, and synced before any input the packet was made from is removed.
  if (out.append(header, list, body.data()) && out.flush()) {
    noteAppended(state, path);
    return AppendResult::Written;
  }
  reportWriteFailure(state, path, out.errorText());
  return AppendResult::WriteFailed;
}

}  // namespace karv::editor
