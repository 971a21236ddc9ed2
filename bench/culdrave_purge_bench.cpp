// Purging a DEAD.NET of 100,000 mixed packets (mail, mail by name, posts, directives, void
// packets, packets from unknown nodes, young packets that go back to the queue) against a
// node index of 10,000 nodes, compared with copying the same file: read it, append it to the
// outbound pending file, push that to the disk and delete the input, which is the least any
// purge must do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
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

constexpr int kPackets = 100000;
constexpr int kNodes = 10000;

// The inputs the benchmarks share. A round uses up DEAD.NET, so the whole image stays in memory
// and is written out again before the next round.
struct World {
  karv::testing::TempDir dir;
  std::vector<uint16_t> nodes;
  std::string pending;  // the DEAD.NET image
  uint32_t now = 0;
};

// The bytes are title, NUL, sender, CR LF, date, CR LF, text, NUL. The zero bytes are added as the
// character '\0', because the string literal "\0" would append nothing.
std::string messageBody(const std::string& title, const std::string& sender,
                        const std::string& date, const std::string& text) {
  return title + '\0' + sender + "\r\n" + date + "\r\n" + text + '\0';
}

// Writes header, destination list and body in that order. The header comes by value and its
// list_len and length are overwritten here, so the caller need not set them. length counts the
// body alone: three destinations give list_len 3 and 6 bytes of list that length leaves out.
void appendPacket(std::string& file, PacketHeader h, const std::vector<uint16_t>& list,
                  const std::string& body) {
  h.list_len = static_cast<uint16_t>(list.size());
  h.length = static_cast<uint32_t>(body.size());
  uint8_t raw[PacketHeader::kSize];
  h.encode(raw);
  file.append(reinterpret_cast<const char*>(raw), sizeof raw);
  for (uint16_t node : list) {
    uint8_t entry[2];
    putU16(entry, node);
    file.append(reinterpret_cast<const char*>(entry), 2);
  }
  file += body;
}

// Each line has 4 to 13 words and ends in CR LF. The draws come from the caller's generator, so a
// change here shifts the packets built afterwards.
std::string text(std::mt19937& rng, size_t lines) {
  static const char* const kWords[] = {"network", "mail", "node", "route", "the", "packet",
                                       "sysop",   "of",   "a",    "call",  "to",  "list"};
  std::string t;
  for (size_t l = 0; l < lines; ++l) {
    size_t words = 4 + rng() % 10;
    for (size_t w = 0; w < words; ++w) {
      if (w) t += ' ';
      t += kWords[rng() % 12];
    }
    t += "\r\n";
  }
  return t;
}

// Built on the first call and shared from then on. Seed 42 is fixed, so the draws repeat from run
// to run, while the dates follow the clock and keep the packets' ages the same.
World& world() {
  static World* w = [] {
    auto* made = new World;
    time_init();
    made->now = time_now();
    // The numbers run 1, 7, 13 up to 59995, which still fits 16 bits. All leave remainder 1 when
    // divided by 6, and the unknown-node case below relies on that.
    for (int i = 0; i < kNodes; ++i) made->nodes.push_back(static_cast<uint16_t>(1 + i * 6));
    made->dir.write("SUBS.LST", "GENERAL 7\r\nSYSOPS 13\r\nCHAT 19\r\n");
    std::mt19937 rng(42);
    auto known = [&] { return made->nodes[rng() % kNodes]; };
    for (int i = 0; i < kPackets; ++i) {
      // Ten days old, past the 7-day limit that BM_Purge sets.
      uint32_t old = made->now - 10 * 86400;
      std::string message = messageBody("Re: packet " + std::to_string(i),
                                        "Some User #12 @" + std::to_string(known()),
                                        "Mon Apr 15 14:03:22 1996 EST", text(rng, 2 + rng() % 30));
      PacketHeader h;
      h.main_type = 2;
      h.from_node = known();
      h.from_user = static_cast<uint16_t>(1 + rng() % 200);
      h.to_node = known();
      h.to_user = static_cast<uint16_t>(1 + rng() % 200);
      h.date = old;
      std::vector<uint16_t> list;
      // The number of case labels sets the mix: mail has seven of twenty, about 35,000 packets,
      // and the young packets take the two values left over, 18 and 19, about 10,000.
      switch (rng() % 20) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:  // mail
          break;
        case 7:  // mail by name
          h.main_type = 7;
          h.to_user = 0;
          message = "Mary Smith" + std::string(1, '\0') + message;
          break;
        case 8:
        case 9:  // posts to a few destinations
          h.main_type = 26;
          h.to_node = 0;
          for (int d = 0; d < 3; ++d) list.push_back(known());
          // GENERAL is named in SUBS.LST and ELSEWHERE is not, so about half of the posts carry a
          // listed name.
          message = (rng() % 2 ? "GENERAL" : "ELSEWHERE") + std::string(1, '\0') + message;
          break;
        case 10:
          h.main_type = 3;
          h.minor_type = static_cast<uint16_t>(rng() % 5);
          break;
        case 11:  // a named directive
          h.main_type = 8;
          // Replaces the message built above with 200 to 2199 plain bytes, without title, sender
          // or NUL.
          message = std::string(200 + rng() % 2000, 'u');
          break;
        case 12:  // a directive message
          h.main_type = 8;
          h.minor_type = 10;
          break;
        case 13:  // a directive without an answer
          h.main_type = 8;
          h.minor_type = 1;
          break;
        case 14:
        case 15:  // void
          h.main_type = 65535;
          break;
        case 16:
        case 17:  // from a node the index does not know
          // Gives 2, 8, 14 up to 59996: remainder 2 when divided by 6, so it cannot match a number
          // in the index.
          h.from_node = static_cast<uint16_t>(2 + 6 * (rng() % kNodes));
          break;
        default:  // young: goes back to the queue
          h.date = made->now - 3600;
          break;
      }
      appendPacket(made->pending, h, list, message);
    }
    return made;
  }();
  return *w;
}

// Called with the clock paused. Removing P1.NET matters for the copy, which opens it for appending
// and would otherwise add to the last round's output.
void writePending(const World& w) {
  platform::File file;
  file.open("DEAD.NET", platform::Mode::Write);
  file.write(w.pending.data(), w.pending.size());
  file.close();
  (void)platform::removeFile("P1.NET");  // missing before the first round
}

// Index, list and body buffer are made once before the loop, so the timed part runs from opening
// P1.NET to closing it.
void BM_Purge(benchmark::State& state) {
  World& w = world();
  PurgeSettings settings;
  settings.networkDirectory = "";
  settings.dataDirectory = "";
  settings.ownNode = w.nodes[0];
  settings.networkName = "BENCHNET";
  settings.networkSuffix = ".BENCHNET";
  settings.ageLimitDays = 7;
  settings.traceLine = buildTraceLine(settings);
  NodeIndex nodes;
  nodes.assign(w.nodes.data(), w.nodes.size());
  std::vector<uint16_t> list;
  list.reserve(nodes.count());
  std::vector<uint8_t> body(kBodyCapacity + 1);
  NullConsole console;
  int64_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    writePending(w);
    state.ResumeTiming();
    PacketAppender out;
    if (!out.open("P1.NET")) {
      state.SkipWithError("P1.NET does not open");
      break;
    }
    // A new Purger for each round, so the counters below show one pass and not a running total.
    Purger purger(settings, nodes, out, console, body.data(), list);
    // close() is reached only after a finished purge, and it lies inside the timed part so that
    // its cost counts.
    if (purger.purgeFile("DEAD.NET") != FileResult::Done || !out.close()) {
      state.SkipWithError("purge failed");
      break;
    }
    state.PauseTiming();
    written = platform::fileSize("P1.NET");
    state.counters["requeued"] = static_cast<double>(purger.stats().requeued);
    state.counters["answered"] = static_cast<double>(purger.stats().answered);
    state.counters["discarded"] = static_cast<double>(purger.stats().discarded);
    state.ResumeTiming();
  }
  state.counters["in_MB"] = static_cast<double>(w.pending.size()) / 1e6;
  state.counters["out_MB"] = static_cast<double>(written) / 1e6;
  // The rate is taken on the input size here and in the copy, so the two can be compared even
  // though their outputs differ.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.pending.size()));
}
BENCHMARK(BM_Purge)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_CopyFloor(benchmark::State& state) {
  World& w = world();
  std::vector<uint8_t> chunk(64 * 1024);
  for (auto _ : state) {
    state.PauseTiming();
    writePending(w);
    state.ResumeTiming();
    platform::File in, out;
    in.open("DEAD.NET", platform::Mode::ReadWrite);
    out.open("P1.NET", platform::Mode::Append);
    while (size_t n = in.read(chunk.data(), chunk.size())) out.write(chunk.data(), n);
    // One sync after the last chunk, with the clock still running.
    out.sync();
    out.close();
    in.close();
    (void)platform::removeFile("DEAD.NET");  // written anew before the next round
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.pending.size()));
}
BENCHMARK(BM_CopyFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The membership test of the source-node rule: a linear search of the index, as the node
// index was once searched, against the 65,536-bit set.
void BM_SourceCheckLinear(benchmark::State& state) {
  World& w = world();
  std::mt19937 rng(1);
  // 4096 is a power of two, so i & 4095 wraps from 4095 back to 0. Only 10,000 of the 65,536
  // possible numbers are in the index, so about 85% of the probes miss, and a miss walks the whole
  // vector.
  std::vector<uint16_t> probes(4096);
  for (auto& p : probes) p = static_cast<uint16_t>(rng());
  size_t i = 0;
  for (auto _ : state) {
    uint16_t node = probes[i++ & 4095];
    benchmark::DoNotOptimize(std::find(w.nodes.begin(), w.nodes.end(), node) != w.nodes.end());
  }
}
BENCHMARK(BM_SourceCheckLinear);

// Seed 1 gives the same probes as the linear search, so only the lookup differs.
void BM_SourceCheckSet(benchmark::State& state) {
  World& w = world();
  NodeIndex nodes;
  nodes.assign(w.nodes.data(), w.nodes.size());
  std::mt19937 rng(1);
  std::vector<uint16_t> probes(4096);
  for (auto& p : probes) p = static_cast<uint16_t>(rng());
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(nodes.contains(probes[i++ & 4095]));
}
BENCHMARK(BM_SourceCheckSet);

}  // namespace

BENCHMARK_MAIN();
