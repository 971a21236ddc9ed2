#include "editor/exchange/store.h"

#include "common/bytes.h"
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

std::string packetImage(const PacketHeader& header, const uint16_t* list, std::string_view body) {
  std::string image(PacketHeader::kSize + 2u * header.list_len, '\0');
  header.encode(reinterpret_cast<uint8_t*>(image.data()));
  for (size_t i = 0; i < header.list_len; ++i) {
    putU16(reinterpret_cast<uint8_t*>(image.data()) + PacketHeader::kSize + 2 * i, list[i]);
  }
  image.append(body);
  return image;
}

}  // namespace karv::editor
