// The one way both programs append packets to a queue file (the outbound pending file P1.NET
// or P1-P-n.NET, LOCAL.NET, ...), shared with the network software that also writes there.
//
//   PacketAppender out;
//   if (!out.open(path)) ... out.errorText()          // opened for appending, created
//   out.append(header, list, body);                   // one packet, all or nothing
//   out.commit();                                     // on the disk: a new commit point
//   out.setCommitListener(f);                         // f() runs at every commit point
//   out.rollBack();                                   // after a failure: ours since the
//                                                     // commit point taken off again
//   out.close();                                      // synced and closed
//
// Each packet goes out as one write of header, list and body on a descriptor opened for
// appending, under an exclusive advisory lock (flock) on the queue file held for that write
// only, so the packets of two programs that lock it never interleave. A write that fails
// part-way is cut off at once, still under the lock: the file never ends in half a packet of
// ours. The appender remembers where its packets landed since the last commit point; a
// roll-back cuts off the run of them that ends the file, and never bytes another program
// wrote (a packet of ours that another program's packets follow stays, and comes again when
// the caller repeats its work: a duplicate, never a loss).
//
// After a stop at any moment (kill -9, a crash) the next open() by either program repairs
// the file before anything is appended: a packet of ours that the stop cut short is taken off
// when it ends the file, and made a void packet in place (or cut out) when another program's
// bytes already follow it; a complete packet stays (it may come again from the repeated work:
// a duplicate, never a loss). How it knows what was its own: beside the queue file lies its
// journal (P1.NET: P1.JNL), written under the same lock just before each packet goes out. It
// holds the queue file's device and inode, the offset and length the packet is written at,
// and a copy of the packet; a flag in it is cleared once the write returned. A journal still
// flagged at open() names the packet in flight at the stop: the bytes of the queue file at its
// offset are compared with the copy, and only bytes that equal it are taken for ours. A write
// cut short by a stop ends at a page boundary of the file, so a prefix that another program's
// bytes follow is taken for ours only when it ends on one. A journal that cannot be made
// (a read-only directory) leaves the appender working without the repair.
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
  // Closes without a commit and without a roll-back.
  ~PacketAppender() = default;
  PacketAppender(const PacketAppender&) = delete;
  PacketAppender& operator=(const PacketAppender&) = delete;

  // Opens the queue file dosPath for appending, creating it; the first commit point.
  platform::Result open(std::string_view dosPath);
  bool isOpen() const { return file_.isOpen(); }
  // The DOS path given to open().
  const std::string& path() const { return path_; }
  // Device and inode of the open queue file (to tell it apart from an input file).
  platform::FileIdentity identity() { return file_.identity(); }

  // Appends one packet: the header, header.list_len entries of list, header.length bytes of
  // body. False on failure (nothing of the packet is left in the file).
  bool append(const PacketHeader& header, const uint16_t* list, const void* body);
  // The same for a packet whose body is held in two pieces (head, then tail), both written in
  // the same one write: header.length must be headSize + tailSize.
  bool append(const PacketHeader& header, const uint16_t* list, const void* head,
              size_t headSize, const void* tail, size_t tailSize);

  // Pushes everything appended to the disk and makes it the new commit point.
  bool commit();
  // Called at every commit point, once what was appended before it is on the disk, so that a
  // caller can record how far its work is safe (CULDRAVE's progress mark). Whoever makes a
  // commit point -- commit(), or the appender itself -- calls it; it must not append.
  void setCommitListener(std::function<void()> listener) { listener_ = std::move(listener); }
  // After a failure: takes off the packets appended since the last commit point, as far as
  // no other program's bytes follow them, and closes the file.
  void rollBack();
  // Syncs and closes. False when anything failed since open().
  bool close();

  bool failed() const { return failed_; }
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
  bool writeBuffer();
  bool fail(const platform::Result& result);
  void openJournal(std::string_view dosPath);
  void recover();
  void journalDone();

  platform::Descriptor file_;
  platform::Descriptor journal_;
  int64_t repaired_ = 0;
  std::string path_;
  std::vector<uint8_t> buffer_;  // the journal record, then the packet being written
  std::vector<Span> own_;        // where this run's packets landed since the commit point
  bool failed_ = false;
  std::string errorText_;
  std::function<void()> listener_;
};

}  // namespace karv
