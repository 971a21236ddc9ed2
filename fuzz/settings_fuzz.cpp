// Any bytes as MERIDOX.INI: parsing must end with sound settings and one message per bad line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> problems;
  karv::InstallSettings s = karv::parseSettings(text, "MERIDOX.INI", problems);
  size_t lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  if (problems.size() > lines) __builtin_trap();
  if (s.editorDirectory.size() > size) __builtin_trap();
  return 0;
}
