// Appending to the files the exchange writes: queue files (packets) and the stores the
// directive pass fills (BBSLIST.UPD, CONNECT.UPD, the .REQ files, MERIDOX.LOG, ALIASES.NET).
// Every append is one piece: it is written whole, or the file is cut back to where it was.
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

// The bytes of one packet: header, destination list (list_len entries), body.
std::string packetImage(const PacketHeader& header, const uint16_t* list, std::string_view body);

// Reports a file that could not be written: "\aUnable to write file:  %s (%s)\n".
void reportWriteFailure(EditorState& state, std::string_view path, std::string_view reason);

}  // namespace karv::editor
