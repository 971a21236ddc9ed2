#include "common/appender.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "tests/fixture/tempdir.h"

namespace karv {
namespace {

using karv::testing::TempDir;
using platform::DiskOp;
using platform::ScopedDiskFaults;

PacketHeader header(uint16_t toNode, size_t bodySize, uint16_t listLen = 0) {
  PacketHeader h;
  h.to_node = toNode;
  h.from_node = 7;
  h.main_type = MainType::Mail;
  h.list_len = listLen;
  h.length = static_cast<uint32_t>(bodySize);
  return h;
}

// The bytes of one packet as a reader finds them.
std::string packet(uint16_t toNode, const std::string& body) {
  uint8_t raw[PacketHeader::kSize];
  header(toNode, body.size()).encode(raw);
  return std::string(reinterpret_cast<char*>(raw), sizeof raw) + body;
}

bool append(PacketAppender& out, uint16_t toNode, const std::string& body) {
  return out.append(header(toNode, body.size()), nullptr, body.data());
}

// One packet as a batch of its own: appended and written at once.
bool appendNow(PacketAppender& out, uint16_t toNode, const std::string& body) {
  return append(out, toNode, body) && out.flush();
}

// Fails the next call of this kind on the queue file P1.NET (not on its journal P1.JNL).
platform::DiskFaultHook failOnQueue(DiskOp which, int error) {
  auto armed = std::make_shared<bool>(true);
  return [=](DiskOp op, const std::string& path) {
    if (op != which || !path.ends_with("P1.NET") || !*armed) return 0;
    *armed = false;
    return error;
  };
}

// Another program's packet, appended behind the appender's back.
void appendForeign(const TempDir& dir, const std::string& bytes) {
  std::ofstream f(dir / "P1.NET", std::ios::binary | std::ios::app);
  f << bytes;
}

TEST(PacketAppender, ABatchIsOneLockedWriteOfWholePackets) {
  TempDir dir;
  dir.write("P1.NET", packet(5, "old"));
  std::vector<DiskOp> ops;
  ScopedDiskFaults faults([&](DiskOp op, const std::string& path) {
    if (path.ends_with("P1.NET")) ops.push_back(op);
    return 0;
  });
  PacketAppender out;
  ASSERT_TRUE(out.open("p1.net"));
  const uint16_t list[] = {300, 301};
  ASSERT_TRUE(out.append(header(0, 4, 2), list, "body"));
  ASSERT_TRUE(out.append(header(9, 6), nullptr, "he", 2, "llo!", 4));
  EXPECT_EQ(dir.read("P1.NET"), packet(5, "old"));  // gathered, not yet written
  EXPECT_TRUE(out.close());
  // The lock at open() looks for a torn batch of an earlier run; then one lock and one write
  // for the batch, and the sync of close().
  EXPECT_EQ(ops, (std::vector<DiskOp>{DiskOp::Lock, DiskOp::Lock, DiskOp::Write, DiskOp::Sync}));
  uint8_t raw[PacketHeader::kSize];
  header(0, 4, 2).encode(raw);
  std::string first(reinterpret_cast<char*>(raw), sizeof raw);
  first += std::string("\x2c\x01\x2d\x01", 4) + "body";
  EXPECT_EQ(dir.read("P1.NET"), packet(5, "old") + first + packet(9, "hello!"));
}

// A batch goes out by itself once the next packet would take it past 256 KiB, at a commit
// point, when the caller flushes and when the appender goes; never a part of a packet.
TEST(PacketAppender, ABatchIsWrittenAtItsSizeAtACommitAndAtTheEnd) {
  TempDir dir;
  const std::string big(100 * 1024, 'x');
  {
    PacketAppender out;
    ASSERT_TRUE(out.open("P1.NET"));
    ASSERT_TRUE(append(out, 1, big));
    ASSERT_TRUE(append(out, 2, big));
    EXPECT_EQ(dir.read("P1.NET"), "");
    ASSERT_TRUE(append(out, 3, big));  // does not fit: the first two are written
    EXPECT_EQ(dir.read("P1.NET"), packet(1, big) + packet(2, big));
    ASSERT_TRUE(append(out, 4, "small"));
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(dir.read("P1.NET"), packet(1, big) + packet(2, big) + packet(3, big) +
                                      packet(4, "small"));
    ASSERT_TRUE(append(out, 5, std::string(300 * 1024, 'y')));  // larger than a batch: alone
    EXPECT_EQ(dir.read("P1.NET").size(), 5 * PacketHeader::kSize + 300 * 1024 + 5 + 300 * 1024);
    ASSERT_TRUE(append(out, 6, "left for the end"));
  }
  EXPECT_TRUE(dir.read("P1.NET").ends_with(packet(6, "left for the end")));
}

// A write that fails part-way (the seam puts half a packet there, as a full disk does) is cut
// off at once: the file ends in whole packets, and every later call fails with the reason.
TEST(PacketAppender, AWriteThatFailsPartWayLeavesNothingOfThePacket) {
  TempDir dir;
  PacketAppender out;
  ASSERT_TRUE(out.open("P1.NET"));
  ASSERT_TRUE(appendNow(out, 1, "first"));
  ScopedDiskFaults faults([&](DiskOp op, const std::string& path) {
    if (op != DiskOp::Write || !path.ends_with("P1.NET")) return 0;
    appendForeign(dir, packet(2, "second").substr(0, 10));
    return ENOSPC;
  });
  EXPECT_FALSE(appendNow(out, 2, "second"));
  EXPECT_EQ(out.errorText(), "No space left on device");
  EXPECT_FALSE(append(out, 3, "third"));
  EXPECT_FALSE(out.commit());
  EXPECT_FALSE(out.close());
  EXPECT_EQ(dir.read("P1.NET"), packet(1, "first"));
}

// The roll-back takes off only this run's packets since the commit point: the run of them
// that ends the file. Bytes another program appended are never cut, and a packet of ours
// before them stays (it comes again when the work is repeated).
TEST(PacketAppender, RollBackCutsOnlyItsOwnPacketsAtTheEnd) {
  const std::string foreign = packet(99, "network software");
  struct Case {
    const char* name;
    int foreignAfter;  // the foreign packet lands after this many of our later packets
    std::string expected;
  };
  const std::string a = packet(1, "committed");
  const std::string b = packet(2, "bee");
  const std::string c = packet(3, "sea");
  const Case cases[] = {
      {"nobody else appended", -1, a},
      {"another program appended before ours", 0, a + foreign},
      {"another program appended between ours", 1, a + b + foreign},
      {"another program appended after ours", 2, a + b + c + foreign},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    PacketAppender out;
    ASSERT_TRUE(out.open("P1.NET"));
    ASSERT_TRUE(append(out, 1, "committed"));
    ASSERT_TRUE(out.commit());
    if (k.foreignAfter == 0) appendForeign(dir, foreign);
    ASSERT_TRUE(appendNow(out, 2, "bee"));
    if (k.foreignAfter == 1) appendForeign(dir, foreign);
    ASSERT_TRUE(appendNow(out, 3, "sea"));
    if (k.foreignAfter == 2) appendForeign(dir, foreign);
    {
      ScopedDiskFaults faults(failOnQueue(DiskOp::Write, EFBIG));
      EXPECT_FALSE(appendNow(out, 4, "fails"));
    }
    out.rollBack();
    EXPECT_FALSE(out.isOpen());
    EXPECT_EQ(out.errorText(), "File too large");
    EXPECT_EQ(dir.read("P1.NET"), k.expected);
  }
}

// A packet still in the batch at a roll-back was never written and never will be.
TEST(PacketAppender, RollBackForgetsTheBatchNotYetWritten) {
  TempDir dir;
  PacketAppender out;
  ASSERT_TRUE(out.open("P1.NET"));
  ASSERT_TRUE(append(out, 1, "committed"));
  ASSERT_TRUE(out.commit());
  ASSERT_TRUE(append(out, 2, "gathered"));
  out.rollBack();
  EXPECT_FALSE(out.close());
  EXPECT_EQ(dir.read("P1.NET"), packet(1, "committed"));
}

TEST(PacketAppender, FailuresOfTheLockTheSyncAndTheOpenAreReported) {
  TempDir dir;
  {
    PacketAppender out;
    ASSERT_TRUE(out.open("P1.NET"));
    ScopedDiskFaults faults(failOnQueue(DiskOp::Lock, ENOLCK));
    EXPECT_FALSE(appendNow(out, 1, "x"));
    EXPECT_EQ(out.errorText(), "No locks available");
    EXPECT_EQ(dir.read("P1.NET"), "");
  }
  {
    PacketAppender out;
    ASSERT_TRUE(out.open("P1.NET"));
    ASSERT_TRUE(append(out, 1, "x"));
    ScopedDiskFaults faults(failOnQueue(DiskOp::Sync, EIO));
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(out.errorText(), "Input/output error");
  }
  PacketAppender out;
  platform::Result r = out.open("NODIR\\P1.NET");
  EXPECT_FALSE(r);
  EXPECT_EQ(out.errorText(), "No such file or directory");
  EXPECT_FALSE(append(out, 1, "x"));
}

// A run that stops in the middle of a batch's write: a child process appends the batches
// (each a list of bodies, the packets numbered 1, 2, ... across them); during batch n's write
// it puts the first `written` bytes of it in the file and ends at once, as a kill -9 would.
std::string batchBytes(const std::vector<std::vector<std::string>>& batches, size_t n) {
  uint16_t number = 1;
  for (size_t b = 0; b < n; ++b) number = static_cast<uint16_t>(number + batches[b].size());
  std::string bytes;
  for (const std::string& body : batches[n]) bytes += packet(number++, body);
  return bytes;
}

void stopDuringBatch(unsigned n, size_t written,
                     const std::vector<std::vector<std::string>>& batches) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    unsigned writes = 0;
    ScopedDiskFaults faults([&](DiskOp op, const std::string& path) {
      if (op != DiskOp::Write || !path.ends_with("P1.NET") || ++writes < n) return 0;
      std::ofstream f("P1.NET", std::ios::binary | std::ios::app);
      f << batchBytes(batches, n - 1).substr(0, written);
      f.close();
      _exit(0);
    });
    PacketAppender out;
    if (!out.open("P1.NET")) _exit(2);
    uint16_t number = 1;
    for (const auto& batch : batches) {
      for (const std::string& body : batch) append(out, number++, body);
      (void)out.flush();  // the stop comes inside one of these
    }
    _exit(3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
}

// The headers of the file's packets; *whole is false when it does not end in a whole one.
std::vector<PacketHeader> headers(const std::string& bytes, bool* whole) {
  std::vector<PacketHeader> out;
  size_t at = 0;
  *whole = true;
  while (at < bytes.size()) {
    if (bytes.size() - at < PacketHeader::kSize) {
      *whole = false;
      break;
    }
    PacketHeader h = PacketHeader::decode(reinterpret_cast<const uint8_t*>(bytes.data() + at));
    size_t end = at + PacketHeader::kSize + 2u * h.list_len + h.length;
    if (end > bytes.size()) {
      *whole = false;
      break;
    }
    out.push_back(h);
    at = end;
  }
  return out;
}

// After a stop in the middle of a write the next open() leaves the file a sequence of whole
// packets: a torn batch of ours at the end is cut off; one that another program's packet
// already follows becomes a void packet in place, or is cut out when less than a header of
// it is there. The other program's bytes are never touched, also when they begin like ours.
TEST(PacketAppender, TheNextOpenRepairsABatchTornByAStop) {
  struct Case {
    const char* name;
    size_t before;   // bytes of the file before batch 2: batch 2 starts there
    size_t written;  // of batch 2 when the stop came (a torn write ends on a page boundary)
    bool foreignAfter;
    bool twoPackets;  // batch 2 holds packets 2 and 3 (else packet 2 alone)
  };
  const Case cases[] = {
      {"torn at the end", 4096 - 100, 100, false, false},
      {"torn, another program's packet after it", 4096 - 100, 100, true, false},
      {"less than a header torn, another program's packet after it", 4096 - 10, 10, true, false},
      {"stopped before the write, another program's packet after", 4096 - 100, 0, true, false},
      {"a batch torn inside its second packet, at the end", 4096 - 600, 600, false, true},
      {"a batch torn inside its second packet, another's after", 4096 - 600, 600, true, true},
      {"a batch torn two pages in, another's after", 4096 - 600, 600 + 4096, true, true},
  };
  // The other program's packet begins with the same 18 header bytes as packet 2.
  const std::string foreign = packet(2, "from the network software");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    const std::string firstBody(k.before - PacketHeader::kSize, 'a');
    std::vector<std::vector<std::string>> batches = {{firstBody}, {std::string(500, 'b')}, {"last"}};
    if (k.twoPackets) batches[1].push_back(std::string(5000, 'c'));
    const std::string first = packet(1, firstBody);
    stopDuringBatch(2, k.written, batches);
    ASSERT_EQ(dir.read("P1.NET"), first + batchBytes(batches, 1).substr(0, k.written));
    if (k.foreignAfter) appendForeign(dir, foreign);

    PacketAppender out;
    ASSERT_TRUE(out.open("P1.NET"));
    EXPECT_EQ(out.repaired(), static_cast<int64_t>(k.written));
    ASSERT_TRUE(append(out, 9, "after"));
    EXPECT_TRUE(out.close());

    const std::string bytes = dir.read("P1.NET");
    bool whole = false;
    std::vector<PacketHeader> got = headers(bytes, &whole);
    EXPECT_TRUE(whole);
    std::string expected = first;
    if (k.foreignAfter && k.written >= PacketHeader::kSize) {
      // The batch's torn bytes stay as a void packet of exactly their length.
      ASSERT_EQ(got.size(), 4u);
      EXPECT_EQ(got[1].main_type, MainType::Void);
      EXPECT_EQ(got[1].length, k.written - PacketHeader::kSize);
      EXPECT_EQ(got[1].list_len, 0);
      expected = bytes.substr(0, first.size() + k.written);
    }
    if (k.foreignAfter) expected += foreign;
    expected += packet(9, "after");
    EXPECT_EQ(bytes, expected);
  }
}

// A write that fails part-way and whose cut fails too: the torn batch stays named in flight in
// the journal, so the next open mends it even when another program appended after it (here
// the torn bytes end on a page boundary, where a torn write of ours is told from theirs).
TEST(PacketAppender, ATornBatchThatCannotBeCutIsMendedByTheNextOpen) {
  TempDir dir;
  const std::string first = packet(1, std::string(4096 - 100 - PacketHeader::kSize, 'a'));
  const std::string second = packet(2, std::string(500, 'b'));
  {
    PacketAppender out;
    ASSERT_TRUE(out.open("P1.NET"));
    ASSERT_TRUE(appendNow(out, 1, std::string(4096 - 100 - PacketHeader::kSize, 'a')));
    ScopedDiskFaults faults([&](DiskOp op, const std::string& path) {
      if (!path.ends_with("P1.NET")) return 0;
      if (op == DiskOp::Write) {
        appendForeign(dir, second.substr(0, 100));
        return ENOSPC;
      }
      return op == DiskOp::Truncate ? EIO : 0;
    });
    EXPECT_FALSE(appendNow(out, 2, std::string(500, 'b')));
  }
  const std::string foreign = packet(99, "network software");
  appendForeign(dir, foreign);

  PacketAppender out;
  ASSERT_TRUE(out.open("P1.NET"));
  EXPECT_EQ(out.repaired(), 100);
  EXPECT_TRUE(out.close());
  const std::string bytes = dir.read("P1.NET");
  bool whole = false;
  std::vector<PacketHeader> got = headers(bytes, &whole);
  EXPECT_TRUE(whole);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].main_type, MainType::Void);
  EXPECT_TRUE(bytes.ends_with(foreign));
}

// The network software takes the queue file away (renames it) while the appender holds it
// open: what was written there stays there, and the next packet goes to the new file of the
// name.
TEST(PacketAppender, FollowsTheQueueFileByName) {
  TempDir dir;
  PacketAppender out;
  ASSERT_TRUE(out.open("P1.NET"));
  ASSERT_TRUE(appendNow(out, 1, "before"));
  ASSERT_TRUE(platform::renameFile("P1.NET", "SENT.NET"));
  ASSERT_TRUE(append(out, 2, "after"));
  EXPECT_TRUE(out.close());
  EXPECT_EQ(dir.read("SENT.NET"), packet(1, "before"));
  EXPECT_EQ(dir.read("P1.NET"), packet(2, "after"));
}

// A power loss can leave the queue file cut at a page boundary inside a packet, with no
// journal record of it (the record was not on the disk either): the next open() walks the
// headers from where the file was known whole and cuts the torn packet off. A journal that
// knows the file spares the walk over what it knows.
TEST(PacketAppender, APacketCutShortByAPowerLossIsCutOffAtTheNextOpen) {
  TempDir dir;
  const std::string first = packet(1, std::string(5000, 'a'));
  const std::string second = packet(2, std::string(5000, 'b'));
  {
    PacketAppender out;
    ASSERT_TRUE(out.open("P1.NET"));
    ASSERT_TRUE(appendNow(out, 1, std::string(5000, 'a')));
  }
  {
    // The second packet reaches the disk up to the page boundary at 8192 bytes; its journal
    // record never does.
    std::string journal = dir.read("P1.JNL");
    PacketAppender out;
    ASSERT_TRUE(out.open("P1.NET"));
    ASSERT_TRUE(appendNow(out, 2, std::string(5000, 'b')));
    out.rollBack();
    dir.write("P1.NET", (first + second).substr(0, 8192));
    dir.write("P1.JNL", journal);
  }
  PacketAppender out;
  ASSERT_TRUE(out.open("P1.NET"));
  EXPECT_EQ(out.repaired(), static_cast<int64_t>(8192 - first.size()));
  ASSERT_TRUE(append(out, 3, "after"));
  EXPECT_TRUE(out.close());
  EXPECT_EQ(dir.read("P1.NET"), first + packet(3, "after"));
  // Without a journal the walk starts at the file's beginning and finds the same.
  dir.write("P1.NET", first + second.substr(0, 100));
  dir.write("P1.JNL", "");
  PacketAppender again;
  ASSERT_TRUE(again.open("P1.NET"));
  EXPECT_EQ(again.repaired(), 100);
  EXPECT_TRUE(again.close());
  EXPECT_EQ(dir.read("P1.NET"), first);
}

// A journal an older appender left (a copy of its one packet in flight) is still repaired.
TEST(PacketAppender, AJournalWithACopyOfThePacketIsRepairedByteByByte) {
  TempDir dir;
  const std::string first = packet(1, std::string(4096 - 100 - PacketHeader::kSize, 'a'));
  const std::string torn = packet(2, std::string(500, 'b'));
  dir.write("P1.NET", first + torn.substr(0, 100));
  platform::FileIdentity id = platform::fileIdentity("P1.NET");
  std::string record(40, '\0');
  auto put = [&record](size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) record[at + i] = static_cast<char>(v >> (8 * i));
  };
  record.replace(0, 5, "KQJ1\x01");
  put(8, id.device);
  put(16, id.inode);
  put(24, first.size());
  put(32, torn.size());
  dir.write("P1.JNL", record + torn);
  PacketAppender out;
  ASSERT_TRUE(out.open("P1.NET"));
  EXPECT_EQ(out.repaired(), 100);
  EXPECT_TRUE(out.close());
  EXPECT_EQ(dir.read("P1.NET"), first);
}

// Whatever bytes the journal holds, the queue file is only appended to.
TEST(PacketAppender, AJournalOfAnyBytesChangesNothing) {
  for (const std::string& journal :
       {std::string("KQJ1\x01\0\0\0", 8), std::string("KQJ1\x01\0\0\0", 8) + std::string(32, '\xff'),
        std::string("KQJ2\x01\0\0\0", 8) + std::string(56, '\xff'),
        std::string("KQJ2\x01\0\0\0", 8) + std::string(56, '\0') + std::string(800, '\x07'),
        std::string(4000, '\x01'), std::string()}) {
    TempDir dir;
    dir.write("P1.NET", packet(1, "old"));
    dir.write("P1.JNL", journal);
    PacketAppender out;
    ASSERT_TRUE(out.open("P1.NET"));
    EXPECT_EQ(out.repaired(), 0);
    ASSERT_TRUE(append(out, 2, "new"));
    EXPECT_TRUE(out.close());
    EXPECT_EQ(dir.read("P1.NET"), packet(1, "old") + packet(2, "new"));
  }
}

}  // namespace
}  // namespace karv
