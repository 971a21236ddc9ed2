// The pending-file scan: every packet of a pending file goes back to the queue unchanged, is
// discarded, or is answered (an undeliverable-mail notice to its sender, or message-base
// notices for a post), and what is kept or written is appended to the outbound pending file.
#pragma once

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/appender.h"
#include "common/packet.h"
#include "common/queuemark.h"
#include "platform/file.h"
#include "purger/console.h"
#include "purger/msgbase.h"
#include "purger/nodeindex.h"
#include "purger/settings.h"
#include "purger/window.h"

namespace karv::purger {

struct ScanStats {
  unsigned long packets = 0;  // read and done with (requeued, discarded or answered)
  unsigned long requeued = 0;
  unsigned long discarded = 0;
  unsigned long answered = 0;
  unsigned long noticesWritten = 0;  // notice and message-base packets appended
  unsigned long incomplete = 0;      // incomplete packets kept in quarantine files
};

enum class [[nodiscard]] FileResult {
  Done,         // read to its end and deleted
  NotOpened,    // skipped
  Compressed,   // a compressed data file, left untouched
  NotTaken,     // it exists but could not be opened or taken (a message said why); left
  ReadFailed,   // the file could not be read to its end; left in place
  Corrupt,      // a destination list longer than the node index: the program ends (7)
  WriteFailed,  // the outbound pending file could not be written: the program ends (8)
  Interrupted,  // a stop was asked for: what is done is committed and marked (10)
  NotDecoded,   // the decoder's temporary file could not be written (tempFailure()): what is
                // done is committed and marked, the packet and the rest stay (12)
};

class Purger {
 public:
  // body must hold kBodyCapacity + 1 bytes; list must have room (capacity) for as many
  // entries as the node index has, up to 65,535.
  Purger(const PurgeSettings& settings, const NodeIndex& nodes, PacketAppender& out, Console& console,
         uint8_t* body, std::vector<uint16_t>& list);
  ~Purger();
  Purger(const Purger&) = delete;
  Purger& operator=(const Purger&) = delete;

  // Purges one pending file (a DOS path). The file is taken by renaming it to its work file
  // (queueWorkPath, common/queuetake.h) first, and only the work file is read and deleted; a work file left by a
  // stopped run is finished before. A packet that stays incomplete at the end of the file is
  // kept in a quarantine file BASE.Qnn beside it (named in a message), never purged. A work
  // file that is not done with (compressed, unreadable, corrupt, a write failure) goes back
  // under the pending file's name when that is free, else it stays for the next run.
  FileResult purgeFile(const std::string& dosPath);

  const ScanStats& stats() const { return stats_; }
  // How long an incomplete packet at the end of a pending file is given to be finished by a
  // writer that does not lock the file (default 200 ms).
  void setTailGrace(int milliseconds) { tailGraceMs_ = milliseconds; }
  // After FileResult::NotDecoded: the DOS path of the decoder's temporary file and the errno
  // of the failure to write it.
  const std::string& tempPath() const { return tempPath_; }
  int tempError() const { return tempError_; }

 private:
  enum class [[nodiscard]] Fate { Requeued, Discarded, Answered, Corrupt, WriteFailed, Interrupted, NotDecoded };

  enum class Walk { Clean, Compressed, ReadFailed };

  // Walks the headers of the file being read from offset from on, for the compressed-data
  // marker; notes in walked_ where the walk stopped and in onBoundary_ whether boundary (when
  // not negative) is where a packet starts or the file ends.
  Walk walkHeaders(int64_t from, int64_t boundary = -1);
  // The walk, turned into the result of a file that must not be purged (compressed data,
  // said so naming the file, or a failed read); empty when the file is clean.
  std::optional<FileResult> refuseUnclean(int64_t from, int64_t boundary, const std::string& name);
  void markProgress();
  bool commitIfDue();
  FileResult purgeWork(const std::string& work, const std::string& pending, bool taken);
  FileResult readWork(const std::string& work, const std::string& pending, bool taken);
  bool readAt(uint8_t* into, size_t size, int64_t offset);
  bool quarantine(int64_t at, int64_t length, const std::string& pending);
  Fate purgePacket(const uint8_t* packet, size_t bodyInWindow, int64_t at, PacketHeader header);
  Fate requeue(const uint8_t* body, size_t bodyHeld, int64_t at, PacketHeader header);
  Fate dispatch(PacketHeader& header, uint32_t date);
  Fate notice(PacketHeader& header, uint16_t minorType);
  Fate namedNotice(PacketHeader& header, const char* name, uint32_t date);
  Fate messageBaseNotices(PacketHeader& header);
  void buildSummary(const PacketHeader& header);

  const PurgeSettings& settings_;
  const NodeIndex& nodes_;
  PacketAppender& out_;
  Console& console_;
  uint8_t* body_;
  std::vector<uint16_t>& list_;
  MessageBaseLookup lookup_;
  uint32_t counter_ = 0;
  uint16_t firstDestination_ = 0;
  std::string toText_;
  std::string typeText_;
  std::string summary_;
  std::string progress_;  // the progress line being printed
  std::string noticeBody_;
  std::string senderLines_;  // the notices' sender lines for senderDate_
  uint32_t senderDate_ = 0;
  std::vector<uint8_t> rest_;  // a requeued body beyond what a window holds
  // The pending file being read (from the marker check on, through its rename to the work
  // file), read in windows; where the marker check's walk got to.
  platform::Descriptor in_;
  FileWindow window_;
  int64_t walked_ = 0;
  bool onBoundary_ = false;
  bool readFailed_ = false;  // a body read on from the file came short
  ScanStats stats_;
  int tailGraceMs_ = 200;
  std::string tempPath_;
  int tempError_ = 0;
  // The work file being read, its progress mark and how far it is done with.
  std::unique_ptr<ProgressMark> mark_;
  platform::FileIdentity workIdentity_;
  WorkMark done_;
  unsigned sinceCommit_ = 0;  // packets done with since the last commit point
  std::chrono::steady_clock::time_point lastCommit_;
};

}  // namespace karv::purger
