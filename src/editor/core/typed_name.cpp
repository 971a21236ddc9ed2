/*
 * Scans the name once, refusing bad bytes and comparing every component between separators with
 * "..".
 */
#include "editor/core/typed_name.h"

namespace karv::editor {

bool isTypedNameInside(std::string_view name) {
  if (name.empty()) return false;
  if (name.front() == '\\' || name.front() == '/') return false;
  size_t start = 0;
  // Running i up to name.size() checks the last component too: in "NET0/.." it starts at 5 and
  // ends at i = 7.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size()) {
      auto c = static_cast<unsigned char>(name[i]);
      if (c < 0x20 || c == 0x7F || c == ':') return false;
      if (c != '\\' && c != '/') continue;
    }
    if (name.substr(start, i - start) == "..") return false;
    start = i + 1;
  }
  return true;
}

}  // namespace karv::editor
