// Any bytes as a recovery set's RECOVER.INF: reading must either refuse it or give fields that
// read back the same from their own text.
#include <cstdint>
#include <string>
#include <string_view>

#include "editor/nodedb/list_files.h"
#include "fuzz/check.h"

namespace {

// Half the inputs are put into the file's frame, one input line per field, so that the
// reader's later steps are reached as often as its first.
std::string framed(std::string_view input) {
  static constexpr const char* kFields[] = {"network ", "name ", "directory ", "time "};
  std::string text = "MERIDOX recovery set\n";
  for (const char* field : kFields) {
    size_t end = input.find('\n');
    text += field;
    text += input.substr(0, end);
    text += '\n';
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  return text + "list files\n" + std::string(input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string text = size > 0 && (data[0] & 1) != 0 ? framed(raw.substr(1)) : raw;
  karv::editor::RecoveryInfo info;
  if (!karv::editor::parseRecoveryInfo(text, info)) {
    check(info.name.empty() && info.time == 0 && !info.snapshot.taken,
          "a refused text changed the fields");
    return 0;
  }
  check(info.name.find_first_of("\r\n") == std::string::npos, "a line end inside the name");
  karv::editor::RecoveryInfo again;
  check(karv::editor::parseRecoveryInfo(karv::editor::recoveryInfoText(info), again),
        "its own text is refused");
  check(again.net == info.net && again.name == info.name && again.directory == info.directory &&
            again.time == info.time && karv::editor::sameListFiles(again.snapshot, info.snapshot),
        "its own text reads back different");
  return 0;
}
