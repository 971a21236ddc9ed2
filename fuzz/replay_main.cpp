// Driver for the fuzz harnesses when they are built without libFuzzer: feeds each harness
// the files named on the command line, then a run of seeded pseudo-random inputs of mixed
// shapes (empty, short, long, mostly printable, mostly binary).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  unsigned long runs = 1000;
  unsigned long seed = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0) {
      runs = std::strtoul(argv[i] + 7, nullptr, 10);
    } else if (std::strncmp(argv[i], "--seed=", 7) == 0) {
      seed = std::strtoul(argv[i] + 7, nullptr, 10);
    } else {
      std::ifstream in(argv[i], std::ios::binary);
      std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
  }
  std::mt19937_64 rng(seed);
  static const char kText[] =
      "0123456789 @:~-.,$#*\t\r\n\x1a\x04\x03"
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::vector<uint8_t> input;
  for (unsigned long r = 0; r < runs; ++r) {
    size_t size;
    switch (rng() % 4) {
      case 0:
        size = rng() % 8;
        break;
      case 1:
        size = rng() % 64;
        break;
      case 2:
        size = rng() % 1024;
        break;
      default:
        size = rng() % 16384;
        break;
    }
    input.resize(size);
    bool text = rng() % 2 == 0;
    for (auto& b : input) {
      b = text && rng() % 16 != 0 ? static_cast<uint8_t>(kText[rng() % (sizeof kText - 1)])
                                  : static_cast<uint8_t>(rng());
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("%lu inputs run\n", runs);
  return 0;
}
