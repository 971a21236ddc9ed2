// Appending to the files the exchange writes: queue files (packets, through the common packet
// appender) and the stores the directive pass fills (BBSLIST.UPD, CONNECT.UPD, the .REQ files,
// MERIDOX.LOG, ALIASES.NET, and the bodies of BBSLIST.OUT). Every append is one piece: it is
// written whole, or the file is cut back to where it was.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "common/packet.h"
#include "platform/disk.h"

namespace karv::editor {

struct EditorState;

// The result of an append.
enum class AppendResult {
  Written,     // every byte is in the file
  OpenFailed,  // the file could not be opened (or created); nothing was written
  WriteFailed  // a write failed; the file was cut back to its old length
};

// The store journal of the directive pass (MERIDOX.JNL in the network directory). While an
// append to a stored file is under way it holds where that file ended before it, so that a run
// stopped inside the append (a kill during a long write can leave part of it) is cut back at
// the next start instead of leaving a torn line for the list readers to apply. The journal is
// empty between appends.
class StoreJournal {
 public:
  explicit StoreJournal(std::string dosPath) : path_(std::move(dosPath)) {}
  // At the end of the pass the journal, empty between appends, is removed.
  ~StoreJournal();
  StoreJournal(const StoreJournal&) = delete;
  StoreJournal& operator=(const StoreJournal&) = delete;
  // Records an append of size bytes to file, which ends at start (under the file's lock).
  void begin(std::string_view file, int64_t start, size_t size);
  // The append ended (written or cut back): the journal is emptied.
  void end();

 private:
  std::string path_;
  platform::Descriptor journal_;
};

// Finishes the journal a stopped run left: when the file it names ends inside the unfinished
// append, the file is cut back to where the append began. Nothing another program appended
// after our bytes is ever cut: a file longer than the append could have made it is left as
// it is. Returns the file that was cut back (empty when none) and empties the journal.
std::string recoverStoreJournal(std::string_view journalPath);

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
