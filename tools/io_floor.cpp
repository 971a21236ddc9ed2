// The least any run over the same files must do, for bench/compare.sh: read files whole,
// write files of given sizes durably (a temporary file, fsync, rename; the directory synced
// once at the end), copy a file, remove files.
//
//   io_floor [--read FILE]... [--write DIR SIZE]... [--copy SRC DST] [--remove FILE]...
//
// The written files are named floor.1, floor.2, ... in DIR; a copy is appended to DST and
// synced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::perror(("io_floor: " + what).c_str());
  std::exit(1);
}

std::vector<char> gBuffer(size_t{1} << 20, 'x');

void readWhole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) fail(path);
  while (::read(fd, gBuffer.data(), gBuffer.size()) > 0) {
  }
  ::close(fd);
}

void writeAll(int fd, size_t size, const std::string& what) {
  while (size > 0) {
    size_t chunk = size < gBuffer.size() ? size : gBuffer.size();
    ssize_t n = ::write(fd, gBuffer.data(), chunk);
    if (n <= 0) fail(what);
    size -= static_cast<size_t>(n);
  }
}

void durableWrite(const std::string& dir, size_t size, unsigned k) {
  std::string name = dir + "/floor." + std::to_string(k);
  std::string temp = dir + "/.floor." + std::to_string(k) + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail(temp);
  writeAll(fd, size, temp);
  if (::fsync(fd) != 0) fail(temp);
  ::close(fd);
  if (::rename(temp.c_str(), name.c_str()) != 0) fail(name);
}

void syncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) fail(dir);
  ::fsync(fd);
  ::close(fd);
}

void copyAppend(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY);
  if (in < 0) fail(from);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (out < 0) fail(to);
  ssize_t n;
  while ((n = ::read(in, gBuffer.data(), gBuffer.size())) > 0) {
    if (::write(out, gBuffer.data(), static_cast<size_t>(n)) != n) fail(to);
  }
  if (::fsync(out) != 0) fail(to);
  ::close(out);
  ::close(in);
}

}  // namespace

int main(int argc, char** argv) {
  std::set<std::string> written;
  unsigned k = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view opt = argv[i];
    auto need = [&](int n) {
      if (i + n >= argc) {
        std::fprintf(stderr, "io_floor: %s needs %d argument(s)\n", argv[i], n);
        std::exit(2);
      }
    };
    if (opt == "--read") {
      need(1);
      readWhole(argv[++i]);
    } else if (opt == "--write") {
      need(2);
      std::string dir = argv[i + 1];
      durableWrite(dir, std::strtoull(argv[i + 2], nullptr, 10), ++k);
      written.insert(dir);
      i += 2;
    } else if (opt == "--copy") {
      need(2);
      copyAppend(argv[i + 1], argv[i + 2]);
      i += 2;
    } else if (opt == "--remove") {
      need(1);
      ::unlink(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: io_floor [--read FILE]... [--write DIR SIZE]... [--copy SRC DST] "
                   "[--remove FILE]...\n");
      return 2;
    }
  }
  for (const std::string& dir : written) syncDirectory(dir);
  return 0;
}
