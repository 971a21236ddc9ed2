// Appending to the files the exchange writes: queue files (packets, through the common packet
// appender) and the stores the directive pass fills (BBSLIST.UPD, CONNECT.UPD, the .REQ files,
// MERIDOX.LOG, ALIASES.NET, and the bodies of BBSLIST.OUT). Every append is one piece: it is
// written whole, or the file is cut back to where it was.
#pragma once

#include <string>
#include <string_view>

#include "common/packet.h"

namespace karv::editor {

struct EditorState;

// The result of an append.
enum class AppendResult {
  Written,     // every byte is in the file
  OpenFailed,  // the file could not be opened (or created); nothing was written
  WriteFailed  // a write failed; the file was cut back to its old length
};

// Appends bytes to the file at path (created when missing) as one write under the queue-file
// lock. A failed write is cut back and reported on the screen naming the file; an open that
// fails is not reported (the callers decide).
AppendResult appendWhole(EditorState& state, std::string_view path, std::string_view bytes);

// Appends one packet (header, header.list_len entries of list, the body) to the queue file at
// path through the one packet appender (created when missing): one write under the advisory
// lock that CULDRAVE takes too. A failed write is cut back and reported as above.
AppendResult appendPacket(EditorState& state, std::string_view path, const PacketHeader& header,
                          const uint16_t* list, std::string_view body);

// Reports a file that could not be written: "\aUnable to write file:  %s (%s)\n".
void reportWriteFailure(EditorState& state, std::string_view path, std::string_view reason);

}  // namespace karv::editor
