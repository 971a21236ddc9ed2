// The pending-file scan over any bytes as DEAD.NET, against a small node index: no crash, no
// hang, no read out of bounds; every packet read is re-queued, discarded or answered, and the
// outbound pending file is always a run of whole packets.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/packet.h"
#include "common/timeservice.h"
#include "platform/file.h"
#include "purger/console.h"
#include "purger/nodeindex.h"
#include "common/appender.h"
#include "purger/scan.h"
#include "purger/settings.h"
#include "tests/fixture/tempdir.h"

namespace {

using namespace karv;
using namespace karv::purger;

int64_t fixedClock() {
  return 1710072000;  // 2024-03-10 12:00:00 UTC
}

// Whole packets only, back to back.
// Removes what an earlier input left; one that stays would change this input's run.
void removeLeftover(const std::string& dosPath) {
  karv::platform::Result removed = karv::platform::removeFile(dosPath);
  if (!removed && removed.error != ENOENT) std::abort();
}

bool wellFormed(const std::vector<uint8_t>& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < PacketHeader::kSize) return false;
    PacketHeader h = PacketHeader::decode(bytes.data() + at);
    uint64_t size = PacketHeader::kSize + uint64_t{h.list_len} * 2 + h.length;
    if (bytes.size() - at < size) return false;
    at += static_cast<size_t>(size);
  }
  return true;
}

// Packets shaped from the input so that most of them get past the header checks: small
// lists and bodies, known types, known source nodes. The bodies are the input's bytes, and the
// last packet may be cut off by the end of the input.
std::vector<uint8_t> shapePackets(const uint8_t* data, size_t size, const uint16_t* known,
                                  size_t knownCount, uint32_t now) {
  static const uint16_t kTypes[] = {1, 2, 3, 5, 7, 8, 9, 10, 11, 12, 13, 14, 17, 20, 26, 65535};
  std::vector<uint8_t> bytes;
  size_t at = 0;
  while (size - at >= PacketHeader::kSize) {
    PacketHeader h = PacketHeader::decode(data + at);
    at += PacketHeader::kSize;
    h.list_len %= 4;
    h.length %= 400;
    if (h.main_type % 17 < 16) h.main_type = kTypes[h.main_type % 17];
    switch (h.minor_type & 3) {
      case 0:
        break;
      case 3:
        h.minor_type = (h.minor_type & 4) ? 513 : (h.minor_type >> 3) % 16;
        break;
      default:
        h.minor_type = 0;
    }
    if (h.date & 1) h.date = now - (h.date >> 1) % (60 * 86400);
    if (knownCount > 0 && (h.from_node & 1)) h.from_node = known[(h.from_node >> 1) % knownCount];
    if (h.method % 8 != 0) h.method = 0;
    if (h.to_user == 0xfffe && (h.from_user & 0xff) != 0) h.to_user = 3;  // rarely compressed
    uint8_t raw[PacketHeader::kSize];
    h.encode(raw);
    bytes.insert(bytes.end(), raw, raw + sizeof raw);
    size_t take = std::min<size_t>(size - at, size_t{h.list_len} * 2 + h.length);
    // "~" stands for NUL, so that texts have titles.
    for (size_t i = 0; i < take; ++i) bytes.push_back(data[at + i] == '~' ? 0 : data[at + i]);
    at += take;
  }
  bytes.insert(bytes.end(), data + at, data + size);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    // No decoder is ever found: the search stays in the empty directory.
    setenv("PATH", "", 1);
    time_set_clock(fixedClock);
    time_init();
    return true;
  }();
  static karv::testing::TempDir dir;  // the current directory while the harness runs
  (void)ready;
  static uint8_t body[kBodyCapacity + 1];

  // The first byte picks the settings, the rest is the pending file.
  uint8_t pick = size > 0 ? data[0] : 0;
  PurgeSettings settings;
  settings.networkDirectory = "";
  settings.dataDirectory = "";
  settings.ownNode = 1234;
  settings.networkName = "FUZZNET";
  settings.traceLine = buildTraceLine(settings);
  settings.ageLimitDays = (pick & 1) ? 30 : 0;
  settings.textSizeLimit = (pick & 2) ? 1024 : 65534;
  settings.lineLimit = (pick & 4) ? 2 : 10000;
  settings.postSwitch = (pick >> 3) & 1;
  settings.mainNetwork = (pick & 16) != 0;

  const uint16_t known[] = {1, 2, 3, 5, 77, 1234, 0x0202, 0x4141, 0xffff};
  NodeIndex nodes;
  nodes.assign(known, (pick & 32) ? 0 : sizeof known / sizeof known[0]);
  std::vector<uint16_t> list;
  list.reserve(nodes.count());

  const uint8_t* rest = size > 0 ? data + 1 : data;
  size_t restSize = size > 0 ? size - 1 : 0;
  std::vector<uint8_t> pending =
      (pick & 64) ? std::vector<uint8_t>(rest, rest + restSize)
                  : shapePackets(rest, restSize, known, nodes.count(), time_now());
  removeLeftover("P1.NET");
  // A work file and progress mark that a corrupt input left stay out of the next input's run.
  removeLeftover("DEAD.WRK");
  removeLeftover("DEAD.MRK");
  {
    platform::File file;
    if (!file.open("DEAD.NET", platform::Mode::Write) ||
        !file.write(pending.data(), pending.size()) || !file.close()) {
      std::abort();
    }
  }
  // With the top bit the input's bytes are also the message-base lists the posts look up.
  for (const char* listFile : {"NNALL.NET", "SUBS.XTR", "SUBS.LST", "SUBS.0"}) {
    if (pick & 128) {
      dir.write(listFile, std::string_view(reinterpret_cast<const char*>(rest), restSize));
    } else {
      removeLeftover(listFile);
    }
  }
  PacketAppender out;
  if (!out.open("P1.NET")) std::abort();
  NullConsole console;
  Purger purger(settings, nodes, out, console, body, list);
  purger.setTailGrace(0);
  for (const std::string& kept : platform::findFiles("DEAD.Q*")) removeLeftover(kept);
  FileResult result = purger.purgeFile("DEAD.NET");
  if (!out.close()) std::abort();

  const ScanStats& stats = purger.stats();
  unsigned long decided = stats.requeued + stats.discarded + stats.answered;
  switch (result) {
    case FileResult::Done:
      if (decided != stats.packets || platform::isReadableFile("DEAD.NET")) std::abort();
      break;
    case FileResult::Corrupt:  // the last packet read ended the scan; it is not counted
      if (decided != stats.packets ||
          !(platform::isReadableFile("DEAD.NET") || platform::isReadableFile("DEAD.WRK"))) {
        std::abort();
      }
      break;
    case FileResult::Compressed:
      if (stats.packets != 0 || !platform::isReadableFile("DEAD.NET")) std::abort();
      break;
    default:
      std::abort();
  }
  std::vector<uint8_t> written;
  if (!platform::readFileBytes("P1.NET", written) || !wellFormed(written)) std::abort();
  return 0;
}
