// The pass record of the directive pass (MERIDOX.PAS in the network directory), which makes
// every directive acted on exactly once, also across a stop or a power loss at any moment.
//
// Before the pass acts on the directives of its work file (MERIDOX.WRK), it writes the record
// and syncs it: the work file's device and inode, the offset of every directive it is about
// to act on, and where every store of the pass ends (its device, inode and length, or that it
// is missing). The pass then marks and acts as always, syncs every store and queue, removes
// the work file and then the record.
//
// At the next start a record left behind means the pass did not finish. When the file it
// names is still there (as MERIDOX.WRK, or as MERIDOX.DAT when a power loss took back the
// rename), every store that is still the same file is cut back to where the record says it
// ended, and the directives it lists are made directives again (their void marks undone), so
// the pass that follows acts on each of them once more: exactly once in all. When that file
// is gone, the pass had finished (the work file goes only after every store is synced) and
// the record is removed. A record that is cut short or not ours is ignored (removed).
//
// The queue files the pass appends to (LOCAL.NET, the outbound pending file) are shared with
// other programs, so they are cut back only over runs of the pass's own packets that end
// them: before each batch of packets is written, the record is told its length and a digest
// of its bytes (not synced), and only bytes at the end of the queue that equal such a batch
// are taken back. After a stop the record holds them all; after a power loss that lost those
// notes, or when another program appended after the pass's packets, a reply or a sysop mail
// of a directive acted on again may go out twice (a duplicate, never a loss).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor/exchange/store.h"
#include "platform/disk.h"

namespace karv::editor {

// Writes and syncs the record at path for the work file at workPath and the directives at
// offsets, with where each of stores ends now. False when it could not be made whole.
// queues are the pass's queue files, known by a fixed name too.
bool beginPassRecord(const std::string& path, const std::string& workPath,
                     const std::vector<int64_t>& offsets, const std::vector<StorePlace>& stores,
                     const std::vector<StorePlace>& queues);

// A running digest of a batch of packets as the queue receives it, eight bytes at a time;
// the same bytes give the same digest however they are handed in.
class BatchDigest {
 public:
  void add(const void* data, size_t size);
  uint64_t value() const;

 private:
  void mix(uint64_t word);
  uint64_t hash_ = 0x6a09e667f3bcc909ull;
  uint64_t word_ = 0;  // the bytes of an unfinished word, from its low end
  unsigned fill_ = 0;  // how many
};

// Adds to the record (open in file, for the whole pass; at is where the next note goes and is
// moved on) that a batch of length bytes with this digest is about to go to the queue named
// name.
void notePassBatch(platform::Descriptor& file, int64_t& at, const std::string& name,
                   uint64_t length, uint64_t digest);

// What the recovery of a pass record did.
struct [[nodiscard]] PassRecovery {
  size_t restored = 0;  // directives made directives again
  size_t cut = 0;       // stores cut back
  // Not empty: a directive of the file at failedPath could not be made a directive again (or
  // that could not be made durable); the record is kept, and no pass may run before a later
  // recovery has finished it.
  std::string failedPath;
  std::string reason;
};

// Finishes a record a stopped run left (see above) and removes it. queuePath and workPath are
// the directive queue and the work file; stores the pass's stores.
PassRecovery recoverPassRecord(const std::string& path, const std::string& queuePath,
                               const std::string& workPath, const std::vector<StorePlace>& stores,
                               const std::vector<StorePlace>& queues);

}  // namespace karv::editor
