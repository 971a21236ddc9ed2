#include "editor/exchange/store.h"

#include "common/appender.h"
#include "editor/core/console.h"
#include "editor/core/state.h"
#include "platform/disk.h"
#include "platform/file.h"

namespace karv::editor {

void reportWriteFailure(EditorState& state, std::string_view path, std::string_view reason) {
  std::string shownPath(path);
  std::string shownReason = reason.empty() ? std::string("write failed") : std::string(reason);
  state.out().print("\aUnable to write file:  %s (%s)\n", shownPath.c_str(), shownReason.c_str());
}

AppendResult appendWhole(EditorState& state, std::string_view path, std::string_view bytes) {
  platform::Descriptor file;
  if (!file.open(path, platform::Descriptor::How::Append)) return AppendResult::OpenFailed;
  // The lock keeps other programs that lock the file (CULDRAVE, another MERIDOX) from
  // writing between our bytes, and from appending between a failed write and its cut.
  platform::Result locked = file.lock();
  int64_t start = file.length();
  platform::Result written = locked ? file.write(bytes.data(), bytes.size()) : locked;
  if (written) return AppendResult::Written;
  if (start >= 0) file.truncate(start);
  file.close();
  reportWriteFailure(state, path, written.text());
  return AppendResult::WriteFailed;
}

AppendResult appendPacket(EditorState& state, std::string_view path, const PacketHeader& header,
                          const uint16_t* list, std::string_view body) {
  PacketAppender out;
  if (!out.open(path)) return AppendResult::OpenFailed;
  // One packet, then closed without a sync: the queue files are appended one packet at a
  // time all through a run, and the network software takes them from the system's cache.
  if (out.append(header, list, body.data())) return AppendResult::Written;
  reportWriteFailure(state, path, out.errorText());
  return AppendResult::WriteFailed;
}

}  // namespace karv::editor
