#include "editor/core/files.h"

#include <string>

#include "editor/core/console.h"
#include "editor/core/state.h"
#include "platform/disk.h"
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

void noteAppended(EditorState& state, std::string_view path) {
  for (const std::string& known : state.unsynced) {
    if (known == path) return;
  }
  state.unsynced.emplace_back(path);
}

bool syncAppended(EditorState& state, std::string* failedPath, std::string* reason) {
  while (!state.unsynced.empty()) {
    const std::string& path = state.unsynced.back();
    // A file that is gone (taken away by the network software, or never made) has nothing of
    // ours left to lose here.
    platform::Descriptor file;
    if (platform::Result opened = file.open(path, platform::Descriptor::How::Read); opened) {
      // The file's directory entry, when the append created it, is made durable by this
      // fsync on the journaling file systems the programs run on (ext4, xfs, btrfs commit the
      // creating transaction with the file's data); no directory sync is needed for it.
      if (platform::Result synced = file.sync(); !synced) {
        if (failedPath != nullptr) *failedPath = path;
        if (reason != nullptr) *reason = synced.text();
        return false;
      }
    }
    state.unsynced.pop_back();
  }
  return true;
}

void reportUnwritten(EditorState& state, std::string_view path, std::string_view reason) {
  std::string shownPath(path);
  std::string shownReason = reason.empty() ? std::string("write failed") : std::string(reason);
  state.out().print("\aUnable to write file:  %s (%s)\n", shownPath.c_str(), shownReason.c_str());
}

}  // namespace karv::editor
