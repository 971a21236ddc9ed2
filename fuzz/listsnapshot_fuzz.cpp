// Any bytes as a kept list-file snapshot: reading must either refuse it or give a snapshot of
// list files only that reads back the same from its own text.
#include <cstdint>
#include <string>
#include <string_view>

#include "editor/nodedb/list_files.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  karv::editor::ListSnapshot snapshot;
  if (!karv::editor::parseListSnapshot(text, snapshot)) {
    check(!snapshot.taken, "a refused text left a snapshot");
    return 0;
  }
  for (const auto& f : snapshot.files) {
    check(karv::editor::isListFileName(f.name), "a name that is no list file");
  }
  karv::editor::ListSnapshot again;
  check(karv::editor::parseListSnapshot(karv::editor::listSnapshotText(snapshot), again),
        "its own text is refused");
  check(karv::editor::sameListFiles(snapshot, again), "its own text reads back different");
  return 0;
}
