// Any bytes as a queue file: reading every packet (header, list, body into a buffer smaller
// than some bodies) must end, stay inside the buffer and never fail hard.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/packet.h"
#include "platform/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/karv-fuzz-packets-" + std::to_string(::getpid());
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  karv::platform::File file;
  if (!file.open(path, karv::platform::Mode::ReadWrite)) return 0;
  karv::PacketReader reader(file);
  karv::PacketHeader h;
  std::vector<uint16_t> list;
  std::vector<uint8_t> body(4096);
  size_t packets = 0;
  while (reader.next(h)) {
    if (++packets > size) __builtin_trap();  // every packet takes at least a header
    switch (h.minor_type % 3) {
      case 0:
        reader.readList(list);
        if (list.size() > h.list_len) __builtin_trap();
        break;
      case 1: {
        size_t n = reader.readBody(body.data(), body.size());
        if (n > body.size() || n > h.length) __builtin_trap();
        break;
      }
      default:
        if (h.main_type % 2 == 0) reader.markVoid();
        break;
    }
  }
  file.close();
  ::unlink(path.c_str());
  return 0;
}
