// The one way both programs append packets to a queue file (the outbound pending file P1.NET
// or P1-P-n.NET, LOCAL.NET, ...), shared with the network software that also writes there.
//
//   PacketAppender out;
//   if (!out.open(path)) ... out.errorText()          // opened for appending, created
//   out.append(header, list, body);                   // one packet, all or nothing
//   out.commit();                                     // on the disk: a new commit point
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
// Once a call failed, every later append and commit fails too, with the first reason.
#pragma once

#include <cstddef>
#include <cstdint>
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
  // After a failure: takes off the packets appended since the last commit point, as far as
  // no other program's bytes follow them, and closes the file.
  void rollBack();
  // Syncs and closes. False when anything failed since open().
  bool close();

  bool failed() const { return failed_; }
  // The system's words for the first failure ("No space left on device"), for the message.
  std::string errorText() const;

 private:
  struct Span {
    int64_t start;
    int64_t end;
  };
  bool writeBuffer();
  bool fail(const platform::Result& result);

  platform::Descriptor file_;
  std::string path_;
  std::vector<uint8_t> buffer_;  // the packet being written
  std::vector<Span> own_;        // where this run's packets landed since the commit point
  bool failed_ = false;
  std::string errorText_;
};

}  // namespace karv
