#include "editor/core/files.h"

#include <string>

#include "editor/core/console.h"
#include "editor/core/state.h"
#include "platform/file.h"

namespace karv::editor {

bool fileExists(std::string_view path) {
  return platform::isReadableFile(path);
}

std::optional<std::string> readWholeFile(EditorState& state, std::string_view path, bool verbose) {
  platform::File file;
  if (!file.open(path, platform::Mode::Read)) return std::nullopt;
  if (verbose) {
    std::string text(path);
    state.out().print("Reading file:  %s\t\r", text.c_str());
  }
  std::string bytes;
  int64_t length = file.length();
  if (length > 0) bytes.reserve(static_cast<size_t>(length));
  char buffer[1 << 14];
  for (;;) {
    size_t n = file.read(buffer, sizeof buffer);
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  // A read error would leave a cut image that looks whole; report the file as unreadable.
  if (file.failed()) return std::nullopt;
  return bytes;
}

}  // namespace karv::editor
