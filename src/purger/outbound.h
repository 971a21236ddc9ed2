// The outbound pending file (P1.NET or P1-P-n.NET): everything the purger keeps or writes is
// appended to it. Mail must never be lost, so the file is flushed to disk before an input
// file is deleted (commit), and when a write fails the packets appended since the last commit
// are taken off again (rollBack): the input file stays, and a re-run appends them once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/packet.h"
#include "platform/file.h"

namespace karv::purger {

class Outbound {
 public:
  // Opens dosPath for binary append, creating it; marks the first commit point.
  bool open(std::string_view dosPath);
  const std::string& path() const { return path_; }

  // Appends one packet. False on a write error (and from then on).
  bool append(const PacketHeader& header, const uint16_t* list, const void* body);
  // Appends raw bytes that continue the packet being written.
  bool appendRaw(const void* data, size_t size);
  // The file as it is open, for copying a body through from an input file.
  platform::File& file() { return file_; }
  // Counts bytes written to file() directly, so that a roll-back takes them off too.
  void noteCopied(uint64_t size) { pending_ += size; }

  // Pushes everything appended to the disk and marks a new commit point. False on error.
  bool commit();
  // After a failure: closes the file and cuts it back to the last commit point.
  void rollBack();
  // Closes the file. False when anything written since the last commit did not reach it.
  bool close();

  bool failed() const { return failed_ || file_.failed(); }
  // The system's reason for the first failure, for the message.
  std::string errorText() const;

 private:
  platform::File file_;
  std::string path_;
  void noteFailure();

  int64_t committed_ = -1;  // length at the last commit point; -1: unknown
  uint64_t pending_ = 0;    // bytes handed to the file since the last commit point
  bool failed_ = false;
  std::string errorText_;
};

}  // namespace karv::purger
