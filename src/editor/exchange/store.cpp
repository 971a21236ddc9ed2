#include "editor/exchange/store.h"

#include "common/bytes.h"
#include "editor/core/console.h"
#include "editor/core/state.h"
#include "platform/file.h"

namespace karv::editor {

void reportWriteFailure(EditorState& state, std::string_view path, std::string_view reason) {
  std::string shownPath(path);
  std::string shownReason = reason.empty() ? std::string("write failed") : std::string(reason);
  state.out().print("\aUnable to write file:  %s (%s)\n", shownPath.c_str(), shownReason.c_str());
}

AppendResult appendWhole(EditorState& state, std::string_view path, std::string_view bytes) {
  platform::File file;
  if (!file.open(path, platform::Mode::Append)) return AppendResult::OpenFailed;
  int64_t start = file.length();
  bool ok = file.write(bytes.data(), bytes.size());
  std::string reason = file.errorText();
  if (!file.close()) ok = false;
  if (ok) return AppendResult::Written;
  if (reason.empty()) reason = file.errorText();
  if (start >= 0) platform::truncateFile(path, start);
  reportWriteFailure(state, path, reason);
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
