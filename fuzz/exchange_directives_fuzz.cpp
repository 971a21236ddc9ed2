// Fuzzes the start-up directive pass: the input becomes MERIDOX.DAT (as raw bytes, or as a
// run of packets whose headers take any values, with bodies that mostly fit), and the pending
// updates it leaves (or the input itself as BBSLIST.UPD and CONNECT.UPD) are applied. No
// crash, no hang, no read outside a buffer; the queue is consumed (only an incomplete tail is
// kept, in the quarantine file); a store journal made of the input cuts nothing and is gone
// afterwards; and every directive is acted on exactly once: the replies in the outbound file
// are those the complete directives ask for, one each.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/packet.h"
#include "editor/app/services.h"
#include "editor/core/abort.h"
#include "editor/core/console.h"
#include "editor/core/state.h"
#include "editor/exchange/directives.h"
#include "editor/exchange/send.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "platform/file.h"

namespace {

using namespace karv;
using namespace karv::editor;

constexpr const char* kBaseList =
    "@100 & *206-555-0100 #9600 \"Coordinator\"\r\n"
    "@200   *206-555-0200 #9600 \"Own\"\r\n"
    "@300 % *503-555-0300 #2400 \"Region\"\r\n";
constexpr const char* kAliases = "@200.FUZZ\r\n";
constexpr const char* kBaseConnections = "@100 200=1.00\r\n@200 100=1.00 300=2.00\r\n";

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "directive pass: %s\n", what);
    std::abort();
  }
}

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const char* path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct World {
  World() : state(console, meridoxServices()) {
    // Applying updates saves the lists, and every saved file is flushed to the disk: in
    // memory (/dev/shm) that costs nothing, so the campaign measures the code, not the disk.
    std::error_code ec;
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec) &&
                                         ::access("/dev/shm", W_OK) == 0
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    std::string pattern = (base / "karv-fuzz-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) std::abort();
    root = made;
    std::filesystem::current_path(root);
    for (const char* d : {"NET", "TEMP", "TEXT", "DATA"}) std::filesystem::create_directories(d);
    state.configuration.setTempDirectory("TEMP\\");
    state.configuration.setTextDirectory("TEXT\\");
    state.configuration.setDataDirectory("DATA\\");
    state.configurationRead = true;
    NetworkRecord record;
    record.setName("FUZZ");
    record.setDirectory("NET\\");
    record.setNodeNumber(200);
    state.networks.push_back(record);
    state.states.resize(1);
  }
  ~World() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // A fresh network from the base lists, and no files left by the last run.
  void reset() {
    releaseNetwork(state, 0, false);
    state.states[0] = NetworkState();
    std::error_code ec;
    for (const char* d : {"NET", "TEMP", "TEXT", "DATA"}) {
      std::filesystem::remove_all(d, ec);
      std::filesystem::create_directories(d);
    }
    writeFile("NET/BBSLIST.NET", kBaseList);
    writeFile("NET/CONNECT.NET", kBaseConnections);
    writeFile("DATA/ALIASES.NET", kAliases);
    loadNetwork(state, 0, false);
    state.network(0).editNode = findRecord(state.network(0).nodes, 200);
    console.clearOutput();
  }
  ScriptedConsole console;
  EditorState state;
  std::string root;
};

// The queue built from the input: packets with the header fields taken from the input and the
// length mostly cut to what is left, so that most packets are whole.
std::string structuredQueue(const uint8_t* data, size_t size) {
  std::string queue;
  size_t i = 0;
  while (i + 8 <= size) {
    PacketHeader h;
    uint8_t shape = data[i];
    h.to_node = 200;
    h.from_node = (shape & 1) != 0 ? 100 : getU16(data + i + 1);
    h.from_user = data[i + 3];
    h.main_type = (shape & 2) != 0 ? MainType::Directive : getU16(data + i + 4);
    h.minor_type = (shape & 4) != 0 ? static_cast<uint16_t>(data[i + 6] % 17) : getU16(data + i + 5);
    h.list_len = (shape & 8) != 0 ? static_cast<uint16_t>(data[i + 7] % 3) : 0;
    h.method = (shape & 16) != 0 ? data[i + 7] % 3 : 0;
    h.date = getU16(data + i + 6) * 40000u;
    i += 8;
    size_t left = size - i;
    size_t want = data[i - 1];
    if ((shape & 32) != 0) want = want * 300;  // now and then a long body
    h.length = static_cast<uint32_t>(want);
    size_t take = (shape & 64) != 0 ? want : std::min(want, left);
    if ((shape & 64) == 0) h.length = static_cast<uint32_t>(take);
    uint8_t raw[PacketHeader::kSize];
    h.encode(raw);
    queue.append(reinterpret_cast<const char*>(raw), sizeof raw);
    queue.append(2u * h.list_len, '\x01');
    size_t have = std::min(take, left);
    queue.append(reinterpret_cast<const char*>(data + i), have);
    i += have;
  }
  return queue;
}

// What the pass must answer: one reply packet per complete directive of a replying kind, and
// the byte offset where the complete packets end.
struct Expected {
  size_t replies = 0;
  size_t complete = 0;
};

Expected expect(const std::string& queue, std::string aliases) {
  Expected e;
  size_t pos = 0;
  while (queue.size() - pos >= PacketHeader::kSize) {
    PacketHeader h = PacketHeader::decode(reinterpret_cast<const uint8_t*>(queue.data()) + pos);
    uint64_t next = pos + PacketHeader::kSize + 2ull * h.list_len + h.length;
    if (next > queue.size()) break;
    if (h.main_type == MainType::Directive && h.list_len == 0) {
      switch (h.minor_type) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 9:
        case 10:
        case 11:
          break;
        case 15:
          aliases.append(queue, pos + PacketHeader::kSize, std::min<size_t>(h.length, 65535));
          break;
        case 13:
          e.replies += splitAtLines(aliases, kDirectiveBodyLimit).size();
          break;
        default:
          ++e.replies;  // 8, 12, 13, 14 and the unknown ones
      }
    }
    pos = static_cast<size_t>(next);
  }
  e.complete = pos;
  return e;
}

size_t countPackets(const std::string& bytes) {
  size_t count = 0, pos = 0;
  while (bytes.size() - pos >= PacketHeader::kSize) {
    PacketHeader h = PacketHeader::decode(reinterpret_cast<const uint8_t*>(bytes.data()) + pos);
    uint64_t next = pos + PacketHeader::kSize + 2ull * h.list_len + h.length;
    check(next <= bytes.size(), "a torn packet in the outbound file");
    pos = static_cast<size_t>(next);
    ++count;
  }
  check(pos == bytes.size(), "a torn header in the outbound file");
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World();
  World& w = *world;
  if (size < 2) return 0;
  w.reset();
  uint8_t mode = data[0];
  w.state.settings.options = static_cast<uint16_t>(data[1] << 5) & ~UpdatesToOutFiles;
  w.state.settings.defaultMethod = 0;
  data += 2;
  size -= 2;
  std::string queue = (mode & 1) != 0 ? structuredQueue(data, size)
                                       : std::string(reinterpret_cast<const char*>(data), size);
  writeFile("NET/MERIDOX.DAT", queue);
  if ((mode & 2) != 0) {
    writeFile("NET/BBSLIST.UPD", std::string_view(reinterpret_cast<const char*>(data), size));
    writeFile("NET/CONNECT.UPD", std::string_view(reinterpret_cast<const char*>(data), size));
  }
  if ((mode & 4) != 0) {
    // The input as a store journal a stopped run left: whatever it says, it cuts nothing of
    // ours and is gone after the pass.
    writeFile("NET/MERIDOX.JNL", std::string_view(reinterpret_cast<const char*>(data), size));
  }
  Expected expected = expect(queue, kAliases);
  try {
    bool pending = processDirectives(w.state);
    if (pending || (mode & 2) != 0) applyUpdates(w.state);
  } catch (const EditorExit&) {
    check(false, "the pass ended the program");
  }
  check(!std::filesystem::exists("NET/MERIDOX.DAT"), "queue left");
  check(!std::filesystem::exists("NET/MERIDOX.WRK"), "work file left");
  std::string tail = readFile("NET/MERIDOX.BAD");
  check(tail == queue.substr(expected.complete), "quarantine holds other bytes than the tail");
  check(countPackets(readFile("NET/P1.NET")) == expected.replies, "replies not one per directive");
  check(!std::filesystem::exists("NET/BBSLIST.UPD"), "node updates left after applying");
  if ((mode & 2) == 0) {
    // Only updates other nodes sent were applied: none may delete the own node or cut it off.
    const NodeRecord* own = findRecord(w.state.states[0].nodes, 200);
    check(own != nullptr && !own->isDeleted() && own->name[0] != '\0' && own->phone[0] != 0,
          "an update deleted the own node or took its name or phone");
  }
  check(!std::filesystem::exists("NET/MERIDOX.JNL"), "store journal left");
  check(readFile("DATA/ALIASES.NET").compare(0, std::strlen(kAliases), kAliases) == 0,
        "a store journal cut the alias file");
  return 0;
}
