/*
 * Judges a typed name purely by its characters, without touching the disk, and tells the sysop
 * when a name is refused.
 */
#include "editor/core/typed_name.h"

#include <string>

#include "editor/core/console.h"
#include "editor/core/state.h"

namespace karv::editor {

bool isTypedNameInside(std::string_view name) {
  if (name.empty()) return false;
  if (name.front() == '\\' || name.front() == '/') return false;
  size_t start = 0;
  // i runs one past the last character so that the final component is tested too: for "A\.." the
  // comparison happens at i = 4 with start = 2. Only a whole component counts, so "A..B" passes.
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

bool acceptTypedName(EditorState& state, std::string_view name) {
  if (name.empty()) return false;
  if (isTypedNameInside(name)) return true;
  std::string shown(name);
  for (char& c : shown) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  state.out().print("\aFile name refused:  %s (outside the BBS directory)\n", shown.c_str());
  return false;
}

}  // namespace karv::editor
