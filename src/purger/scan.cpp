#include "purger/scan.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "common/bytes.h"
#include "common/format.h"
#include "common/queuetake.h"
#include "common/timeservice.h"
#include "platform/disk.h"
#include "platform/environment.h"
#include "platform/stoprequest.h"
#include "purger/decoder.h"
#include "purger/notice.h"
#include "purger/progress.h"

namespace karv::purger {
namespace {

constexpr uint32_t kSecondsPerDay = 86400;
constexpr size_t kSummaryRoom = 41;  // entries are added while the summary is shorter
constexpr size_t kSummaryLongest = 43;
constexpr size_t kSummaryCut = 40;
constexpr size_t kLongestName = 40;  // of an addressee, in the To text
// Packets up to this size are taken from the window whole; of a longer one the window holds
// the header, the list and what the body buffer takes of the body.
constexpr uint64_t kWholeInWindow = FileWindow::kCapacity - 4096;
constexpr unsigned kCommitPackets = 4096;
constexpr std::chrono::milliseconds kCommitInterval{1000};

// Main types whose packets may carry a minor type other than 0.
bool isMinorTypeFree(uint16_t type) {
  return type == MainType::Post || type == MainType::SubKindMessage ||
         type == MainType::Directive || type == MainType::ExtraData || type == MainType::NamedPost;
}

// Main types whose encoded bodies are decoded; other encoded packets are discarded.
bool isDecodable(uint16_t type) {
  switch (type) {
    case MainType::NetworkFile:
    case MainType::Mail:
    case MainType::MailByName:
    case MainType::Directive:
    case MainType::MessageBaseListUpdate:
    case MainType::NetworkUpdate:
    case MainType::Type14:
    case MainType::MessageBaseListRequest:
      return true;
    default:
      return false;
  }
}

// "%u" of a number, appended.
void appendNumber(std::string& text, unsigned number) {
  char digits[12];
  auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  text.append(digits, end);
}

size_t stringLength(const uint8_t* body, size_t length) {
  size_t n = 0;
  while (n < length && body[n] != 0) ++n;
  return n;
}

}  // namespace

Purger::Purger(const PurgeSettings& settings, const NodeIndex& nodes, PacketAppender& out,
               Console& console, uint8_t* body, std::vector<uint16_t>& list)
    : settings_(settings),
      nodes_(nodes),
      out_(out),
      console_(console),
      body_(body),
      list_(list),
      lookup_(settings.networkDirectory, settings.dataDirectory) {
  // Whoever makes a commit point of the output, the progress mark follows it.
  out_.setCommitListener([this] { markProgress(); });
}

Purger::~Purger() {
  out_.setCommitListener({});
}

// At a commit point: everything that came of the packets before done_.offset is on the disk.
// A mark that cannot be written only falls behind (duplicates at the next run, never a loss).
void Purger::markProgress() {
  if (mark_ && workIdentity_.exists) (void)mark_->write(workIdentity_, done_);
  sinceCommit_ = 0;
  lastCommit_ = std::chrono::steady_clock::now();
}

// A commit point at least every kCommitPackets packets and every kCommitInterval, so that
// after a kill -9 the next run answers again at most that much.
bool Purger::commitIfDue() {
  if (++sinceCommit_ < kCommitPackets &&
      std::chrono::steady_clock::now() - lastCommit_ < kCommitInterval) {
    return true;
  }
  return out_.commit();
}

// A compressed data file is recognised by any of its headers, before anything of it is
// written: such a file is left wholly untouched.
Purger::Walk Purger::walkHeaders(int64_t from, int64_t boundary) {
  int64_t offset = from;
  onBoundary_ = false;
  for (;;) {
    if (offset == boundary) onBoundary_ = true;
    const uint8_t* raw = window_.hold(offset, PacketHeader::kSize);
    if (raw == nullptr) break;
    PacketHeader header = PacketHeader::decode(raw);
    if (header.to_user == kCompressedDataUser) return Walk::Compressed;
    offset += static_cast<int64_t>(PacketHeader::kSize + size_t{header.list_len} * 2) +
              int64_t{header.length};
  }
  walked_ = offset;
  return window_.failed() ? Walk::ReadFailed : Walk::Clean;
}

std::optional<FileResult> Purger::refuseUnclean(int64_t from, int64_t boundary,
                                                const std::string& name) {
  switch (walkHeaders(from, boundary)) {
    case Walk::Compressed:
      console_.print("Cannot process compressed data file %s\n.", name.c_str());
      return FileResult::Compressed;
    case Walk::ReadFailed:
      return FileResult::ReadFailed;
    case Walk::Clean:
      break;
  }
  return std::nullopt;
}

FileResult Purger::purgeFile(const std::string& dosPath) {
  // The outbound pending file is never purged into itself: it would grow while it is read
  // and then be deleted with everything in it. The same file is found by its identity,
  // through links and any spelling of the path.
  const platform::FileIdentity outbound = out_.identity();
  if (platform::fileIdentity(dosPath) == outbound) return FileResult::NotOpened;
  const std::string work = queueWorkPath(dosPath);
  if (platform::fileIdentity(work) == outbound) return FileResult::NotOpened;

  // A work file left by a stopped run is finished first.
  if (platform::fileSize(work) >= 0) {
    FileResult left = purgeWork(work, dosPath, /*taken=*/false);
    if (left != FileResult::Done) return left;
    if (platform::stopRequested() != 0) return FileResult::Interrupted;
  }
  // The pending file is opened once: checked for the marker, taken, and read on through the
  // same descriptor as the work file.
  if (platform::Result opened = in_.open(dosPath, platform::Descriptor::How::ReadWrite);
      !opened) {
    // No such file is nothing to do; one that is there but does not open is mail left.
    if (opened.error == ENOENT) return FileResult::NotOpened;
    console_.print("\nUnable to open pending file %s (%s); it is left in place.\n",
                   dosPath.c_str(), opened.text().c_str());
    return FileResult::NotTaken;
  }
  window_.attach(in_);
  if (std::optional<FileResult> refused = refuseUnclean(0, -1, dosPath)) {
    in_.close();
    return *refused;
  }
  // The queue is taken by a rename: what the network software appends from now on goes to a
  // new file of the old name, which this run leaves alone.
  if (platform::Result taken = takeQueue(dosPath, work); !taken) {
    in_.close();
    console_.print("\nUnable to rename pending file %s to %s (%s); it is left in place.\n",
                   dosPath.c_str(), work.c_str(), taken.text().c_str());
    return FileResult::NotTaken;
  }
  return purgeWork(work, dosPath, /*taken=*/true);
}

FileResult Purger::purgeWork(const std::string& work, const std::string& pending, bool taken) {
  mark_ = std::make_unique<ProgressMark>(pending);
  FileResult result = readWork(work, pending, taken);
  in_.close();
  workIdentity_ = {};
  // A work file that is not done with goes back under its old name when that name is free and
  // no part of it is marked done; otherwise it stays to be finished by the next run.
  if (result != FileResult::Done && result != FileResult::Interrupted && !mark_->exists()) {
    returnWorkFile(work, pending);
  }
  mark_.reset();
  return result;
}

FileResult Purger::readWork(const std::string& work, const std::string& pending, bool taken) {
  done_ = {};
  if (taken && in_.isOpen() && platform::fileIdentity(work) == in_.identity()) {
    // Just taken: the check goes on over what came into the file before the rename. A mark
    // that names this inode was left by an earlier file of it, never by this one; it is read
    // only so that the marks written now count on from it.
    workIdentity_ = in_.identity();
    (void)mark_->read(workIdentity_);
    if (std::optional<FileResult> refused = refuseUnclean(walked_, -1, work)) return *refused;
  } else {
    if (platform::Result opened = in_.open(work, platform::Descriptor::How::ReadWrite); !opened) {
      if (opened.error == ENOENT) return FileResult::NotOpened;
      console_.print("\nUnable to open pending file %s (%s); it is left in place.\n",
                     work.c_str(), opened.text().c_str());
      return FileResult::NotTaken;
    }
    window_.attach(in_);
    workIdentity_ = in_.identity();
    std::optional<WorkMark> left = mark_->read(workIdentity_);
    if (std::optional<FileResult> refused = refuseUnclean(0, left ? left->offset : -1, work)) {
      return *refused;
    }
    // A mark is taken only where a packet of this file starts; any other is not this file's.
    if (left && onBoundary_ && left->offset > 0) {
      done_ = *left;
      console_.print("\nResuming %s after packet %llu, where an earlier run stopped.\n",
                     work.c_str(), static_cast<unsigned long long>(done_.packets));
    }
  }
  sinceCommit_ = 0;
  lastCommit_ = std::chrono::steady_clock::now();
  readFailed_ = false;

  // Packets are worked while they come: a writer that had the file open before the rename may
  // still finish its packet into it. At the end the file is locked, which waits for a writer
  // that locks it; then what came meanwhile is worked too, and only then is the file done.
  platform::Descriptor lock;
  bool waited = false;
  int64_t at = done_.offset;
  for (;;) {
    // A stop asked for between two packets: what is done is committed and marked.
    if (platform::stopRequested() != 0) {
      if (!out_.commit()) return FileResult::WriteFailed;
      return FileResult::Interrupted;
    }
    // A packet is worked once all of it is in the file; of a body longer than the body
    // buffer, the window holds what is read of it.
    const uint8_t* packet = nullptr;
    size_t bodyInWindow = 0;
    PacketHeader header;
    if (const uint8_t* raw = window_.hold(at, PacketHeader::kSize)) {
      header = PacketHeader::decode(raw);
      const size_t head = PacketHeader::kSize + size_t{header.list_len} * 2;
      const uint64_t size = head + uint64_t{header.length};
      if (size <= kWholeInWindow) {
        packet = window_.hold(at, static_cast<size_t>(size));
        bodyInWindow = header.length;
      } else if (in_.length() >= at + static_cast<int64_t>(size)) {
        packet = window_.hold(at, head + kBodyCapacity);
        bodyInWindow = kBodyCapacity;
      }
    }
    if (window_.failed()) return FileResult::ReadFailed;
    if (packet != nullptr) {
      switch (purgePacket(packet, bodyInWindow, at, header)) {
        case Fate::Requeued:
          ++stats_.requeued;
          break;
        case Fate::Discarded:
          ++stats_.discarded;
          break;
        case Fate::Answered:
          ++stats_.answered;
          break;
        case Fate::Corrupt:
          --stats_.packets;  // read, never done with
          return FileResult::Corrupt;
        case Fate::WriteFailed:
          return FileResult::WriteFailed;
        case Fate::Interrupted:
          // The packet in hand could not be finished (its decoder was stopped with us): it
          // is not done with, and comes first at the next run.
          --stats_.packets;
          if (!out_.commit()) return FileResult::WriteFailed;
          return FileResult::Interrupted;
        case Fate::NotDecoded:
          // Nor is a packet that could not be handed to its decoder: it and the rest of the
          // file wait, marked, for a run that can.
          --stats_.packets;
          if (!out_.commit()) return FileResult::WriteFailed;
          return FileResult::NotDecoded;
      }
      if (readFailed_) return FileResult::ReadFailed;
      at += static_cast<int64_t>(PacketHeader::kSize + size_t{header.list_len} * 2) +
            int64_t{header.length};
      done_.offset = at;
      ++done_.packets;
      if (!commitIfDue()) return FileResult::WriteFailed;
      continue;
    }
    if (!waited) {
      waited = true;
      // The lock waits for a writer that locks the file to finish its packet. Without it (a
      // file system without locks, a signal ending the wait) the grace wait below is all the
      // waiting there is, and a stop is seen at the top of the loop.
      if (lock.open(work, platform::Descriptor::How::Read)) (void)lock.lock(true);
      if (in_.length() > at) platform::sleepMilliseconds(tailGraceMs_);
      continue;
    }
    break;
  }
  const int64_t length = in_.length();
  if (length < 0) return FileResult::ReadFailed;
  if (length > at) {
    if (!quarantine(at, length, pending)) return FileResult::ReadFailed;
    ++stats_.incomplete;
    done_.offset = length;
  }
  // What came of this file is on the disk before the file goes.
  if (!out_.commit()) return FileResult::WriteFailed;
  in_.close();
  // The mark goes first: a mark left behind must never name a later file of the same inode.
  workIdentity_ = {};
  if (platform::Result unmarked = mark_->remove(); !unmarked) {
    console_.print("\nUnable to delete pending file %s (%s).\n", mark_->path().c_str(),
                   unmarked.text().c_str());
    return FileResult::Done;
  }
  // A file that stays would be purged again by the next run, and every packet of it answered
  // twice: the sysop hears of it.
  if (platform::Result removed = platform::removeFile(work); !removed) {
    console_.print("\nUnable to delete pending file %s (%s).\n", work.c_str(),
                   removed.text().c_str());
  }
  return FileResult::Done;
}

// Reads size bytes at offset of the file being read; false when the file gives fewer.
bool Purger::readAt(uint8_t* into, size_t size, int64_t offset) {
  size_t got = 0;
  while (got < size) {
    const int64_t n = in_.readAt(into + got, size - got, offset + static_cast<int64_t>(got));
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// An incomplete packet at the end of a pending file is never purged and never deleted: its
// bytes are kept in the first free BASE.Qnn beside it, named in a message.
bool Purger::quarantine(int64_t at, int64_t length, const std::string& pending) {
  std::vector<uint8_t> tail(static_cast<size_t>(length - at));
  if (!readAt(tail.data(), tail.size(), at)) return false;
  std::string name;
  platform::Result kept = keepIncompleteTail(pending, tail.data(), tail.size(), &name);
  if (!kept) {
    console_.print("\nUnable to keep the incomplete packet at the end of %s in %s (%s).\n",
                   pending.c_str(), name.empty() ? "a quarantine file" : name.c_str(),
                   kept.text().c_str());
    return false;
  }
  console_.print("\nIncomplete packet at the end of %s (%lld bytes) kept in %s.\n",
                 pending.c_str(), static_cast<long long>(tail.size()), name.c_str());
  return true;
}

void Purger::buildSummary(const PacketHeader& header) {
  buildDestinationSummary(summary_, header, list_, kSummaryRoom, kSummaryLongest, kSummaryCut);
}

// packet holds the header, the list and bodyInWindow bytes of the body (all of it, or at least
// what the body buffer takes); at is where it lies in the file.
Purger::Fate Purger::purgePacket(const uint8_t* packet, size_t bodyInWindow, int64_t at,
                                 PacketHeader header) {
  ++counter_;
  ++stats_.packets;
  // Through a pipe the line goes out in its two parts, the first before the list is read; on
  // a terminal it goes out whole, fitted to the terminal's width.
  const int columns = console_.columns();
  progress_.clear();
  if (columns == 0) {
    appendPacketProgress(progress_, counter_, header);
    console_.write(progress_);
  }
  list_.clear();
  if (header.list_len != 0) {
    if (header.list_len > nodes_.count()) {
      if (columns != 0) {
        appendFittedProgress(progress_, counter_, header, "", static_cast<size_t>(columns));
        console_.write(progress_);
      }
      console_.print("Corrupted network pending file.\n\r");
      return Fate::Corrupt;
    }
    const uint8_t* entries = packet + PacketHeader::kSize;
    list_.resize(header.list_len);
    for (size_t i = 0; i < header.list_len; ++i) list_[i] = getU16(entries + 2 * i);
  }
  buildSummary(header);
  progress_.clear();
  if (columns == 0) {
    appendProgressSummary(progress_, summary_);
  } else {
    appendFittedProgress(progress_, counter_, header, summary_, static_cast<size_t>(columns));
  }
  console_.write(progress_);

  const uint8_t* body = packet + PacketHeader::kSize + size_t{header.list_len} * 2;
  const size_t bodyHeld = std::min<size_t>(header.length, kBodyCapacity);

  if (header.from_user == kVoidUser || header.main_type == MainType::Void) return Fate::Discarded;

  uint32_t now = time_now();
  if (settings_.ageLimitDays != 0 &&
      static_cast<uint32_t>(now - header.date) / kSecondsPerDay < settings_.ageLimitDays) {
    return requeue(body, bodyInWindow, at, header);
  }

  std::memcpy(body_, body, bodyHeld);
  body_[bodyHeld] = 0;
  header.length = static_cast<uint32_t>(bodyHeld);
  if (!isMinorTypeFree(header.main_type) && header.minor_type != 0) return Fate::Discarded;
  if (nodes_.count() != 0 && !nodes_.contains(header.from_node)) return Fate::Discarded;

  toText_.clear();
  if (header.to_user != 0) appendNumber(toText_, header.to_user);
  typeText_.clear();
  appendNumber(typeText_, header.main_type);
  typeText_ += '/';
  appendNumber(typeText_, header.minor_type);

  if (header.method != 0) {
    if (header.length == 0 || !isDecodable(header.main_type)) return Fate::Discarded;
    console_.flush();
    Decoded decoded = decodeBody(settings_, header.method, body_, header.length, kBodyCapacity);
    // Ctrl-C reaches the decoder too: what it left then is not its answer.
    if (platform::stopRequested() != 0) return Fate::Interrupted;
    // A temporary file that cannot be written is this system's fault, not the packet's.
    if (decoded.tempError != 0) {
      tempPath_ = decoded.tempPath;
      tempError_ = decoded.tempError;
      return Fate::NotDecoded;
    }
    if (decoded.length == 0) return Fate::Discarded;
    header.length = static_cast<uint32_t>(decoded.length);
    body_[decoded.length] = 0;
    header.method = 0;
  }

  // The answer goes back to the sender.
  firstDestination_ = list_.empty() ? header.to_node : list_[0];
  uint32_t date = header.date;
  header.date = now;
  header.to_node = header.from_node;
  header.to_user = header.from_user;

  // The trailer goes at limit - 28: a longer text is cut to limit - 1 characters ending in
  // the trailer, and one that ends right there (no NUL of its own before it) gets it too.
  size_t limit =
      std::clamp<size_t>(settings_.textSizeLimit, kTruncationTrailer.size() + 1, kBodyCapacity);
  size_t cutAt = limit - (kTruncationTrailer.size() + 1);
  if (header.length >= cutAt) {
    std::memcpy(body_ + cutAt, kTruncationTrailer.data(), kTruncationTrailer.size());
    body_[cutAt + kTruncationTrailer.size()] = 0;
    header.length = static_cast<uint32_t>(cutAt + kTruncationTrailer.size());
  }
  return dispatch(header, date);
}

// The packet goes back to the queue as it came: header, list and its whole body. body holds
// bodyHeld bytes of it (from the window); the rest of a longer body is read on from the file.
Purger::Fate Purger::requeue(const uint8_t* body, size_t bodyHeld, int64_t at,
                             PacketHeader header) {
  if (header.length == bodyHeld) {
    if (!out_.append(header, list_.data(), body)) return Fate::WriteFailed;
    return Fate::Requeued;
  }
  const int64_t restAt = at + static_cast<int64_t>(PacketHeader::kSize +
                                                   size_t{header.list_len} * 2 + bodyHeld);
  rest_.resize(header.length - bodyHeld);
  // Should the input fail to give what its length promised, the packet is filled up so that
  // the packets after it keep their places; the input is then not deleted.
  if (!readAt(rest_.data(), rest_.size(), restAt)) {
    std::fill(rest_.begin(), rest_.end(), 0);
    readFailed_ = true;
  }
  if (!out_.append(header, list_.data(), body, bodyHeld, rest_.data(), rest_.size())) {
    return Fate::WriteFailed;
  }
  return Fate::Requeued;
}

Purger::Fate Purger::dispatch(PacketHeader& header, uint32_t date) {
  bool mainNetwork = settings_.mainNetwork;
  switch (header.main_type) {
    case MainType::NetworkFile:
    case MainType::Type14:
      if (mainNetwork) return Fate::Discarded;
      return notice(header, kNoticeMinor);
    case MainType::Mail:
    case MainType::SubKindMessage:
      return notice(header, kNoticeMinor);
    case MainType::Post:
      header.length = 0;
      body_[0] = 0;
      [[fallthrough]];
    case MainType::NamedPost:
      if (settings_.postSwitch == 1) return Fate::Discarded;
      return messageBaseNotices(header);
    case MainType::MailByName: {
      size_t name = stringLength(body_, header.length);
      toText_.assign(reinterpret_cast<const char*>(body_), std::min(name, kLongestName));
      if (name < header.length) {
        size_t keep = header.length - name - 1;
        std::memmove(body_, body_ + name + 1, keep + 1);  // with the NUL after the body
        header.length = static_cast<uint32_t>(keep);
      } else {
        header.length = 0;
        body_[0] = 0;
      }
      return notice(header, kNoticeMinor);
    }
    case MainType::Directive:
      switch (header.minor_type) {
        case Directive::NodeListUpdate:
          return namedNotice(header, "Node List Update", date);
        case Directive::ConnectionUpdate:
          return namedNotice(header, "Connection Update", date);
        case Directive::VersionRequest:
          return namedNotice(header, "Software Version Request", date);
        case Directive::AliasFileRequest:
          return namedNotice(header, "Network Alias File Request", date);
        case Directive::AliasListRequest:
          return namedNotice(header, "Network Alias List Request", date);
        case Directive::BbsDirectoryData:
          return namedNotice(header, "BBS Directory Data", date);
        case Directive::SysopMessage:
          return notice(header, Directive::SysopMessage);
        default:
          return Fate::Discarded;
      }
    case MainType::MessageBaseListUpdate:
      if (mainNetwork) return Fate::Discarded;
      return namedNotice(header, "Message Base List Update", date);
    case MainType::ExtraData:
      if (header.minor_type != kLinkerPing) return Fate::Discarded;
      return namedNotice(header, "Linker Ping", date);
    case MainType::NetworkUpdate:
      if (mainNetwork) return Fate::Discarded;
      return namedNotice(header, "Network Update", date);
    case MainType::ExtendedRegions:
      return namedNotice(header, "Extended Regions Information", date);
    case MainType::MessageBaseListRequest:
      return namedNotice(header, "Message Base List Request", date);
    default:
      return Fate::Discarded;
  }
}

Purger::Fate Purger::notice(PacketHeader& header, uint16_t minorType) {
  header.minor_type = minorType;
  ReturnedPacket returned;
  returned.header = header;
  returned.body = body_;
  returned.length = header.length;
  returned.toText = toText_;
  returned.destinations = summary_;
  returned.typeText = typeText_;
  // The sender lines change only with the second they show.
  if (senderLines_.empty() || senderDate_ != header.date) {
    senderLines_ = autopurgerLines(settings_, header.date);
    senderDate_ = header.date;
  }
  returned.senderLines = senderLines_;
  PacketHeader noticeHeader;
  if (!buildNotice(returned, settings_, noticeHeader, noticeBody_)) return Fate::Discarded;
  if (!out_.append(noticeHeader, nullptr, noticeBody_.data())) return Fate::WriteFailed;
  ++stats_.noticesWritten;
  return Fate::Answered;
}

// The body becomes the type's name, a NUL, the sender line "1" and the packet's date as a
// universal-time text: a notice with an empty text.
Purger::Fate Purger::namedNotice(PacketHeader& header, const char* name, uint32_t date) {
  uint32_t local = date + static_cast<uint32_t>(time_zone().offset);
  std::string text = name;
  text.push_back('\0');
  text += format("1\r\n%s\r\n", time_text_utc(local));
  std::memcpy(body_, text.data(), text.size());
  body_[text.size()] = 0;
  header.length = static_cast<uint32_t>(text.size());
  return notice(header, kNoticeMinor);
}

Purger::Fate Purger::messageBaseNotices(PacketHeader& header) {
  UndeliveredPost post;
  post.header = header;
  post.body = body_;
  post.length = header.length;
  post.list = list_.data();
  post.firstDestination = firstDestination_;
  post.typeText = typeText_;
  for (const MessageBaseNotice& packet : buildMessageBaseNotices(post, lookup_)) {
    if (!out_.append(packet.header, nullptr, packet.body.data())) return Fate::WriteFailed;
    ++stats_.noticesWritten;
  }
  return Fate::Answered;
}

}  // namespace karv::purger
