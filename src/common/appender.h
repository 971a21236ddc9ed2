// The one way both programs append packets to a queue file (the outbound pending file P1.NET
// or P1-P-n.NET, LOCAL.NET, ...), shared with the network software that also writes there.
//
//   PacketAppender out;
//   if (!out.open(path)) ... out.errorText()          // opened for appending, created
//   out.append(header, list, body);                   // one packet, gathered into the batch
//   out.flush();                                      // the batch written now
//   out.commit();                                     // on the disk: a new commit point
//   out.setCommitListener(f);                         // f() runs at every commit point
//   out.rollBack();                                   // after a failure: ours since the
//                                                     // commit point taken off again
//   out.close();                                      // written, synced and closed
//
// Packets are gathered in memory and go out as one write per batch: when the batch reaches
// 256 KiB, at a commit point, at close, when the caller flushes, and when the appender is
// destroyed. Each batch is one write on a descriptor opened for appending, under an exclusive
// advisory lock (flock) on the queue file held for that write only, so the packets of two
// programs that lock it never interleave and the packets of one batch stay together. The
// queue file is asked once per batch whether its name still names it. A write that fails
// part-way is cut off at once, still under the lock: the file never ends in half a packet of
// ours. The appender remembers where its batches landed since the last commit point; a
// roll-back forgets the batch not yet written and cuts off the run of written ones that ends
// the file, and never bytes another program wrote (a packet of ours that another program's
// packets follow stays, and comes again when the caller repeats its work: a duplicate, never
// a loss).
//
// After a stop at any moment (kill -9, a crash) the next open() by either program repairs
// the file before anything is appended: a batch of ours that the stop cut short is taken off
// when it ends the file, and made a void packet in place (or cut out) when another program's
// bytes already follow it; a complete batch stays (its packets may come again from the
// repeated work: duplicates, never a loss). How it knows what was its own: beside the queue
// file lies its journal (P1.NET: P1.JNL), written under the same lock just before each batch
// goes out. It holds the queue file's device and inode, the offset and length the batch is
// written at, the header of its first packet and a digest of each piece of the batch that
// lies in one page of the queue file; a flag in it is cleared once the write returned. A
// journal still flagged at open() names the batch in flight at the stop: the pages of the
// queue file at its offset are compared with the digests, and only the leading pieces that
// equal them are taken for ours. A write cut short by a stop ends at a page boundary of the
// file, so what is ours always ends at such a boundary or at the batch's end. (A journal left
// by an older appender holds a copy of its one packet instead of the digests; it is repaired
// the same way, byte by byte.) A journal that cannot be made (a read-only directory) leaves
// the appender working without the repair.
//
// A power loss can leave more: data appended but not yet synced may be lost from the end of
// the file up to a page boundary, and the journal's record of it with it. So the journal also
// holds how far the queue file is known to be whole packets, and open() walks the headers from
// there (from the start, for a file the journal does not know) and cuts off a packet that the
// end of the file cuts short. Nothing a program stopped or running leaves is cut this way: a
// writer holding the lock is never in the middle of a packet.
//
// Once a call failed, every later append and commit fails too, with the first reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/packet.h"
#include "platform/disk.h"

namespace karv {

class PacketAppender {
 public:
  PacketAppender() = default;
  // Writes the batch still held (no sync), unless a call failed; no commit, no roll-back.
  ~PacketAppender();
  PacketAppender(const PacketAppender&) = delete;
  PacketAppender& operator=(const PacketAppender&) = delete;

  // Opens the queue file dosPath for appending, creating it; the first commit point.
  platform::Result open(std::string_view dosPath);
  bool isOpen() const { return file_.isOpen(); }
  // The DOS path given to open().
  const std::string& path() const { return path_; }
  // Device and inode of the open queue file (to tell it apart from an input file).
  platform::FileIdentity identity() { return file_.identity(); }

  // Appends one packet to the batch: the header, header.list_len entries of list,
  // header.length bytes of body; a batch that reaches its size is written. False on failure
  // (nothing of the packet, nor of the batch that failed, is left in the file).
  [[nodiscard]] bool append(const PacketHeader& header, const uint16_t* list, const void* body);
  // The same for a packet whose body is held in two pieces (head, then tail), both written in
  // the same one write: header.length must be headSize + tailSize.
  [[nodiscard]] bool append(const PacketHeader& header, const uint16_t* list, const void* head,
              size_t headSize, const void* tail, size_t tailSize);

  // Writes the batch now (one write under the lock). False on failure.
  [[nodiscard]] bool flush();
  // Writes the batch and pushes everything appended to the disk: the new commit point.
  [[nodiscard]] bool commit();
  // Called at every commit point, once what was appended before it is on the disk, so that a
  // caller can record how far its work is safe (CULDRAVE's progress mark). Whoever makes a
  // commit point -- commit(), or the appender itself -- calls it; it must not append.
  void setCommitListener(std::function<void()> listener) { listener_ = std::move(listener); }
  // After a failure: takes off the packets appended since the last commit point, as far as
  // no other program's bytes follow them, and closes the file.
  void rollBack();
  // Writes the batch, syncs and closes. False when anything failed since open(). (append,
  // flush, commit and close cannot be dropped unseen, like the Result of open.)
  [[nodiscard]] bool close();

  bool failed() const { return failed_; }
  // Packets appended and not yet written (the batch held in memory).
  size_t pendingPackets() const { return batchedPackets_; }
  // Where the last batch written landed in the queue file ([start, end)), when it is known
  // to lie there alone (written under the lock, nobody else's bytes inside); else start -1.
  int64_t lastStart() const { return lastStart_; }
  int64_t lastEnd() const { return lastEnd_; }
  // What open() repaired: 0 nothing, else the bytes of a torn packet of ours taken off or
  // voided.
  int64_t repaired() const { return repaired_; }
  // The system's words for the first failure ("No space left on device"), for the message.
  std::string errorText() const;

 private:
  struct Span {
    int64_t start;
    int64_t end;
  };
  platform::Result lockByName();
  bool writeBatch();
  bool fail(const platform::Result& result);
  void openJournal(std::string_view dosPath);
  void recover();
  void checkTail();
  void journalDone();

  platform::Descriptor file_;
  platform::Descriptor journal_;
  int64_t repaired_ = 0;
  int64_t whole_ = 0;  // the queue file is whole packets up to here
  int64_t lastStart_ = -1;
  int64_t lastEnd_ = -1;
  std::string path_;
  std::vector<uint8_t> batch_;   // packets gathered and not yet written
  size_t batchedPackets_ = 0;    // how many packets batch_ holds
  std::vector<uint8_t> record_;  // the journal record of the batch being written
  std::vector<Span> own_;        // where this run's batches landed since the commit point
  bool failed_ = false;
  std::string errorText_;
  std::function<void()> listener_;
};

}  // namespace karv
