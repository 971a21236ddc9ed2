#include "editor/nodedb/listfiles/listfile.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/fixture/tempdir.h"

namespace karv::editor {
namespace {

using Lines = std::vector<std::string>;

// The lines as the list readers see them through the file layer's own text mode.
Lines throughTextMode(const std::string& name, size_t capacity) {
  platform::File file;
  EXPECT_TRUE(file.open(name, platform::Mode::Read, true));
  LineSource source(file);
  Lines lines;
  std::string_view line;
  while (source.next(line, capacity)) lines.emplace_back(line);
  return lines;
}

// The lines with the reader doing the translation itself over binary blocks.
Lines throughBlocks(const std::string& name, size_t capacity) {
  platform::File file;
  EXPECT_TRUE(file.open(name, platform::Mode::Read));
  LineSource source(file, LineSource::Translation::Dos);
  Lines lines;
  std::string_view line;
  while (source.next(line, capacity)) lines.emplace_back(line);
  return lines;
}

// Files of every awkward shape: CR LF, lone CRs, CR CR LF, NULs, Ctrl-Z, lines longer than
// the buffer, and a CR at the very end of a read block (the reader reads 64 KiB at a time)
// followed by an LF, by another byte, by Ctrl-Z or by the end of the file.
TEST(LineSource, BlockTranslationGivesTheLinesOfTextMode) {
  karv::testing::TempDir dir;
  std::mt19937 rng(16);
  std::vector<std::string> files = {
      "", "\r", "\r\n", "\r\r\n", "a\rb\r\nc", "x\x1Ay\r\nz", "\r\x1A", "a\0b\r\nc\0\r\n",
      std::string(600, 'q') + "\r\n" + std::string(511, 'r') + "\r\n" + std::string(510, 's'),
  };
  constexpr size_t kBlock = size_t{1} << 16;
  for (const char* tail : {"\n rest\r\n", "x rest", "\x1A gone", ""}) {
    std::string f(kBlock - 1, 'b');
    for (size_t k = 70; k < f.size(); k += 71) f[k] = '\n';
    f += '\r';
    f += tail;
    files.push_back(f);
  }
  const char alphabet[] = {'a', 'b', ' ', '@', '\r', '\n', '\0', '\r', '\n', 'z'};
  for (int n = 0; n < 40; ++n) {
    size_t size = n < 30 ? rng() % 2000 : kBlock + rng() % 5000;
    std::string f(size, 'a');
    for (char& c : f) c = alphabet[rng() % sizeof alphabet];
    if (n % 7 == 0 && size > 0) f[rng() % size] = '\x1A';
    files.push_back(f);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    dir.write("LIST.TXT", files[i]);
    for (size_t capacity : {size_t{512}, size_t{81}, size_t{2}}) {
      ASSERT_EQ(throughBlocks("LIST.TXT", capacity), throughTextMode("LIST.TXT", capacity))
          << "file " << i << " capacity " << capacity;
    }
  }
}

}  // namespace
}  // namespace karv::editor
