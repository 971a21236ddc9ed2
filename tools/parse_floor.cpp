// A plain C parser of the list files, for bench/compare.sh: what a load must at least do
// beyond reading the bytes. It reads each file in 1 MiB page-aligned blocks, splits the lines
// at their line feeds and takes the tokens with a simple byte loop into a fixed table of nodes
// and per-node connection arrays. It does no DOS translation, no table memory accounting and
// no checks beyond the token forms, so it is a floor, not a second reader.
//
//   parse_floor [--nodes FILE]... [--connections FILE]... [--read FILE]...
//
// --nodes parses FILE as a node list, --connections as a connection list, --read reads it
// only (the callout file). Prints nothing; exits 1 when a file cannot be opened.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Node {
  uint16_t number;
  uint32_t rate;
  uint16_t flags;
  int32_t registration;
  uint16_t phone[3];
  uint8_t region;
  char name[40];
  char alias[9];
  uint16_t count;
  uint16_t capacity;
  uint16_t* targets;
  int16_t* costs;
};

Node* gNodes;  // 65536 entries, by number

constexpr size_t kBlock = size_t{1} << 20;
char* gBuffer;

bool isBreak(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A decimal number from p (optional sign), modulo 2^32; p moves past it.
uint32_t number(const char*& p, const char* e) {
  bool negative = false;
  if (p < e && (*p == '-' || *p == '+')) negative = *p++ == '-';
  uint32_t v = 0;
  while (p < e && *p >= '0' && *p <= '9') v = v * 10 + static_cast<uint32_t>(*p++ - '0');
  return negative ? 0u - v : v;
}

const char* skipToBreak(const char* p, const char* e) {
  while (p < e && !isBreak(*p)) ++p;
  return p;
}

uint16_t flagOf(char c) {
  const char* kFlags = "\\|<>^!$=%&/+?_~-";
  const char* at = std::strchr(kFlags, c);
  return at != nullptr && c != '\0' ? static_cast<uint16_t>(1u << (at - kFlags)) : 0;
}

Node* gCurrent;

void nodeLine(const char* p, const char* e) {
  while (p < e) {
    char c = *p;
    if (c == '@') {
      ++p;
      auto n = static_cast<uint16_t>(number(p, e));
      gCurrent = n != 0 ? &gNodes[n] : nullptr;
      if (gCurrent != nullptr) gCurrent->number = n;
      p = skipToBreak(p, e);
      if (p < e) ++p;
    } else if (c == '*' || c == '#' || c == '[' || c == ':' || (c == '~' && !gCurrent)) {
      ++p;
      const char* q = p;
      uint32_t v = number(q, e);
      if (gCurrent != nullptr) {
        if (c == '*') {
          gCurrent->phone[0] = static_cast<uint16_t>(v);
          if (q < e && *q == '-') gCurrent->phone[1] = static_cast<uint16_t>(number(++q, e));
          if (q < e && *q == '-') gCurrent->phone[2] = static_cast<uint16_t>(number(++q, e));
        } else if (c == '#') {
          gCurrent->rate = v;
        } else if (c == '[') {
          gCurrent->registration = static_cast<int32_t>(v);
        } else {
          gCurrent->region = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
      }
      p = skipToBreak(q, e);
      if (p < e) ++p;
    } else if (c == '"' || c == '\'') {
      const char* close = static_cast<const char*>(std::memchr(p + 1, c, static_cast<size_t>(e - p - 1)));
      const char* end = close != nullptr ? close : e;
      if (gCurrent != nullptr) {
        size_t max = c == '"' ? 39 : 8;
        size_t n = static_cast<size_t>(end - p - 1);
        if (n > max) n = max;
        char* field = c == '"' ? gCurrent->name : gCurrent->alias;
        std::memcpy(field, p + 1, n);
        field[n] = '\0';
      }
      p = close != nullptr ? close + 1 : e;
    } else if (uint16_t bit = flagOf(c)) {
      if (gCurrent != nullptr) gCurrent->flags |= bit;
      ++p;
    } else {
      ++p;
      while (p < e && (isBreak(*p) || *p == '\v' || *p == '\f')) ++p;
    }
  }
}

void connectionLine(const char* p, const char* e) {
  while (p < e) {
    while (p < e && isBreak(*p)) ++p;
    if (p >= e) break;
    if (*p == '@') {
      ++p;
      auto n = static_cast<uint16_t>(number(p, e));
      gCurrent = n != 0 ? &gNodes[n] : nullptr;
      if (gCurrent != nullptr) gCurrent->number = n;
    } else if (*p == '~') {
      ++p;
      number(p, e);
    } else if (gCurrent != nullptr) {
      auto target = static_cast<uint16_t>(number(p, e));
      int32_t cents = 0;
      if (p < e && *p == '=') {
        ++p;
        cents = static_cast<int32_t>(number(p, e)) * 100;
        if (p < e && *p == '.') {
          ++p;
          const char* start = p;
          uint32_t fraction = number(p, e);
          cents += static_cast<int32_t>(p - start == 1 ? fraction * 10 : fraction);
        }
      }
      if (target != 0 && gNodes[target].number != 0) {
        Node& a = *gCurrent;
        if (a.count == a.capacity) {
          a.capacity = static_cast<uint16_t>(a.capacity == 0 ? 8 : a.capacity * 2);
          a.targets = static_cast<uint16_t*>(std::realloc(a.targets, a.capacity * 2u));
          a.costs = static_cast<int16_t*>(std::realloc(a.costs, a.capacity * 2u));
          if (a.targets == nullptr || a.costs == nullptr) std::exit(1);
        }
        a.targets[a.count] = target;
        a.costs[a.count] = static_cast<int16_t>(cents > 32767 ? 32767 : cents);
        ++a.count;
      }
    }
    p = skipToBreak(p, e);
  }
}

// Reads path block by block and hands each line (without its line feed) to line.
void eachLine(const char* path, void (*line)(const char*, const char*)) {
  int fd = ::open(path, O_RDONLY);
  if (fd < 0) {
    std::perror(path);
    std::exit(1);
  }
  gCurrent = nullptr;
  size_t have = 0;
  while (true) {
    ssize_t got = ::read(fd, gBuffer + have, kBlock - have);
    if (got < 0) std::exit(1);
    size_t end = have + static_cast<size_t>(got);
    size_t start = 0;
    while (start < end) {
      auto* lf = static_cast<char*>(std::memchr(gBuffer + start, '\n', end - start));
      if (lf == nullptr) break;
      if (line != nullptr) line(gBuffer + start, lf);
      start = static_cast<size_t>(lf - gBuffer) + 1;
    }
    if (got == 0) {
      if (start < end && line != nullptr) line(gBuffer + start, gBuffer + end);
      break;
    }
    std::memmove(gBuffer, gBuffer + start, end - start);
    have = end - start;
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  gBuffer = static_cast<char*>(std::aligned_alloc(4096, kBlock));
  gNodes = static_cast<Node*>(std::calloc(65536, sizeof(Node)));
  if (gBuffer == nullptr || gNodes == nullptr) return 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--nodes") == 0) {
      eachLine(argv[i + 1], nodeLine);
    } else if (std::strcmp(argv[i], "--connections") == 0) {
      eachLine(argv[i + 1], connectionLine);
    } else if (std::strcmp(argv[i], "--read") == 0) {
      eachLine(argv[i + 1], nullptr);
    } else {
      std::fprintf(stderr, "usage: parse_floor [--nodes FILE]... [--connections FILE]... "
                           "[--read FILE]...\n");
      return 2;
    }
  }
  return 0;
}
