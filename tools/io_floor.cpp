// The least any run over the same files must do, for bench/compare.sh: read files whole,
// write files of given sizes durably (a temporary file, fsync, rename; the directory synced
// once at the end), copy a file, append bytes to a file, make and remove scratch files,
// remove files.
//
//   io_floor [--read FILE]... [--write DIR SIZE]... [--copy SRC DST] [--append FILE SIZE]...
//            [--scratch DIR COUNT SIZE]... [--remove FILE]...
//   io_floor --bodies FILE MAIN MINOR   (prints "count total largest destinations" of those
//                                        packets)
//
// The written files are named floor.1, floor.2, ... in DIR; a copy is appended to DST and
// synced. --append writes SIZE bytes to the end of FILE (created when missing) and syncs it
// once at the end of the run, however often it is named. --scratch creates COUNT files of
// SIZE bytes in DIR, each with one write, and removes them at the end of the run (as the
// feedback files of "U" are made and removed at exit). Every buffer is page-aligned, so the
// floor is not slowed by a misaligned copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::perror(("io_floor: " + what).c_str());
  std::exit(1);
}

// 1 MiB, page-aligned: a buffer 16 bytes off a cache-line boundary copies several times
// slower on some CPUs, which would make the floor look slower than it is.
struct Buffer {
  static constexpr size_t kSize = size_t{1} << 20;
  char* bytes;
  Buffer() : bytes(static_cast<char*>(std::aligned_alloc(4096, kSize))) {
    if (bytes == nullptr) std::exit(1);
    std::memset(bytes, 'x', kSize);
  }
  ~Buffer() { std::free(bytes); }
  char* data() { return bytes; }
  size_t size() const { return kSize; }
} gBuffer;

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

// FILE, SIZE bytes at its end; the descriptor stays open to be synced once at the end.
void appendBytes(std::map<std::string, int>& open, const std::string& path, size_t size) {
  auto it = open.find(path);
  if (it == open.end()) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) fail(path);
    it = open.emplace(path, fd).first;
  }
  writeAll(it->second, size, path);
}

void scratchFiles(std::vector<std::string>& made, const std::string& dir, unsigned long count,
                  size_t size) {
  for (unsigned long n = 0; n < count; ++n) {
    std::string name = dir + "/scratch." + std::to_string(made.size());
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) fail(name);
    writeAll(fd, size, name);
    ::close(fd);
    made.push_back(name);
  }
}

uint32_t le(const unsigned char* at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}

// Counts the packets of FILE with this main and minor type: count, body bytes, largest body,
// and the number of different destinations.
int bodies(const std::string& path, unsigned main, unsigned minor) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) fail(path);
  unsigned long long count = 0, total = 0, largest = 0;
  std::set<uint32_t> destinations;
  unsigned char h[24];
  while (std::fread(h, 1, sizeof h, in) == sizeof h) {
    uint32_t length = le(h + 18, 4);
    if (le(h + 8, 2) == main && le(h + 10, 2) == minor) {
      ++count;
      total += length;
      if (length > largest) largest = length;
      destinations.insert(le(h, 2));
    }
    if (std::fseek(in, static_cast<long>(2 * le(h + 12, 2) + length), SEEK_CUR) != 0) break;
  }
  std::fclose(in);
  std::printf("%llu %llu %llu %zu\n", count, total, largest, destinations.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--bodies") {
    return bodies(argv[2], static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)),
                  static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
  }
  std::set<std::string> written;
  std::map<std::string, int> appended;
  std::vector<std::string> scratch;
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
    } else if (opt == "--append") {
      need(2);
      appendBytes(appended, argv[i + 1], std::strtoull(argv[i + 2], nullptr, 10));
      i += 2;
    } else if (opt == "--scratch") {
      need(3);
      scratchFiles(scratch, argv[i + 1], std::strtoul(argv[i + 2], nullptr, 10),
                   std::strtoull(argv[i + 3], nullptr, 10));
      i += 3;
    } else if (opt == "--remove") {
      need(1);
      ::unlink(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: io_floor [--read FILE]... [--write DIR SIZE]... [--copy SRC DST] "
                   "[--append FILE SIZE]... [--scratch DIR COUNT SIZE]... [--remove FILE]...\n");
      return 2;
    }
  }
  for (auto& [path, fd] : appended) {
    if (::fsync(fd) != 0) fail(path);
    ::close(fd);
  }
  for (const std::string& name : scratch) ::unlink(name.c_str());
  for (const std::string& dir : written) syncDirectory(dir);
  return 0;
}
