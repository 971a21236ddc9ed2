// Appending to the files the exchange writes: queue files (packets, through the common packet
// appender) and the stores the directive pass fills (BBSLIST.UPD, CONNECT.UPD, the .REQ files,
// MERIDOX.LOG, ALIASES.NET, and the bodies of BBSLIST.OUT). Every append is one piece: it is
// written whole, or the file is cut back to where it was.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/packet.h"
#include "platform/disk.h"

namespace karv::editor {

struct EditorState;

// The result of an append.
enum class [[nodiscard]] AppendResult {
  Written,     // every byte is in the file
  OpenFailed,  // the file could not be opened (or created); nothing was written
  WriteFailed  // a write failed; the file was cut back to its old length
};

// A store the directive pass appends to, known by its fixed name (BBSLIST.UPD, MERIDOX.LOG,
// ...), and the path where this network keeps it.
struct StorePlace {
  std::string name;
  std::string path;
};

// The store journal of the directive pass (MERIDOX.JNL in the network directory). While an
// append to a store is under way it holds a record of it: the store's fixed name, its device
// and inode, where it ended before the append, and a copy of the bytes appended. A run stopped
// inside the append (a kill during a long write can leave part of it) is cut back at the next
// start instead of leaving a torn line for the list readers to apply. The journal is empty
// between appends and removed at the end of the pass; while the pass runs it is held locked,
// and a recovery finding it locked leaves it to its pass. Only the stores it was made with are
// ever journaled; a file of any other path is appended without a record.
//
// The file is "KSJ1" followed by records, each: the name (12 bytes, NUL-padded), device,
// inode, start and length (unsigned 64-bit little-endian each), then the length bytes.
class StoreJournal {
 public:
  StoreJournal(std::string dosPath, std::vector<StorePlace> stores)
      : path_(std::move(dosPath)), stores_(std::move(stores)) {}
  ~StoreJournal();
  StoreJournal(const StoreJournal&) = delete;
  StoreJournal& operator=(const StoreJournal&) = delete;
  // Records an append of bytes to the store at path, open in file, which ends at start (under
  // the store's lock). A path that is none of the stores is not recorded.
  void begin(std::string_view path, platform::Descriptor& file, int64_t start,
             std::string_view bytes);
  // The append ended (written or cut back): the journal is emptied.
  void end();

 private:
  bool openLocked();

  std::string path_;
  std::vector<StorePlace> stores_;
  platform::Descriptor journal_;
};

// What the recovery of a store journal did.
struct [[nodiscard]] JournalRecovery {
  std::string cut;      // the store whose unfinished end was cut off ("" when none)
  std::string ignored;  // the message for a journal that was not honoured ("" when none)
};

// Finishes the journal a stopped run left, then removes it. A record is honoured only when it
// names one of stores, the store at that path is the same file (device and inode, not through
// a symbolic link), and every byte from the recorded start to the store's end equals the
// start of the recorded copy while the store ends inside the append: then the store is cut
// back to where the append began. A store that another program changed or appended to since
// is never cut; such a journal, and one that is not a journal of ours, is ignored and said so
// once (the journal is removed).
JournalRecovery recoverStoreJournal(std::string_view journalPath,
                                    const std::vector<StorePlace>& stores);

// Appends bytes to the file at path (created when missing) as one write under the queue-file
// lock, recorded in journal when one is given. A failed write is cut back and reported on the
// screen naming the file; an open that fails is not reported (the callers decide).
AppendResult appendWhole(EditorState& state, std::string_view path, std::string_view bytes,
                         StoreJournal* journal = nullptr);

// Appends one packet (header, header.list_len entries of list, the body) to the queue file at
// path through the one packet appender (created when missing): one write under the advisory
// lock that CULDRAVE takes too. A failed write is cut back and reported as above.
AppendResult appendPacket(EditorState& state, std::string_view path, const PacketHeader& header,
                          const uint16_t* list, std::string_view body);

// Reports a file that could not be written: "\aUnable to write file:  %s (%s)\n".
void reportWriteFailure(EditorState& state, std::string_view path, std::string_view reason);

}  // namespace karv::editor
