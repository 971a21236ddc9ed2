#include "common/appender.h"

#include <gtest/gtest.h>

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

TEST(PacketAppender, EachPacketIsOneLockedWriteOfHeaderListAndBody) {
  TempDir dir;
  dir.write("P1.NET", "old");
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
  EXPECT_TRUE(out.close());
  // The lock at open() looks for a torn packet of an earlier run; then one lock and one write
  // per packet.
  EXPECT_EQ(ops, (std::vector<DiskOp>{DiskOp::Lock, DiskOp::Lock, DiskOp::Write, DiskOp::Lock,
                                      DiskOp::Write, DiskOp::Sync}));
  uint8_t raw[PacketHeader::kSize];
  header(0, 4, 2).encode(raw);
  std::string first(reinterpret_cast<char*>(raw), sizeof raw);
  first += std::string("\x2c\x01\x2d\x01", 4) + "body";
  EXPECT_EQ(dir.read("P1.NET"), "old" + first + packet(9, "hello!"));
}

// A write that fails part-way (the seam puts half a packet there, as a full disk does) is cut
// off at once: the file ends in whole packets, and every later call fails with the reason.
TEST(PacketAppender, AWriteThatFailsPartWayLeavesNothingOfThePacket) {
  TempDir dir;
  PacketAppender out;
  ASSERT_TRUE(out.open("P1.NET"));
  ASSERT_TRUE(append(out, 1, "first"));
  ScopedDiskFaults faults([&](DiskOp op, const std::string& path) {
    if (op != DiskOp::Write || !path.ends_with("P1.NET")) return 0;
    appendForeign(dir, packet(2, "second").substr(0, 10));
    return ENOSPC;
  });
  EXPECT_FALSE(append(out, 2, "second"));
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
    ASSERT_TRUE(append(out, 2, "bee"));
    if (k.foreignAfter == 1) appendForeign(dir, foreign);
    ASSERT_TRUE(append(out, 3, "sea"));
    if (k.foreignAfter == 2) appendForeign(dir, foreign);
    {
      ScopedDiskFaults faults(failOnQueue(DiskOp::Write, EFBIG));
      EXPECT_FALSE(append(out, 4, "fails"));
    }
    out.rollBack();
    EXPECT_FALSE(out.isOpen());
    EXPECT_EQ(out.errorText(), "File too large");
    EXPECT_EQ(dir.read("P1.NET"), k.expected);
  }
}

TEST(PacketAppender, FailuresOfTheLockTheSyncAndTheOpenAreReported) {
  TempDir dir;
  {
    PacketAppender out;
    ASSERT_TRUE(out.open("P1.NET"));
    ScopedDiskFaults faults(failOnQueue(DiskOp::Lock, ENOLCK));
    EXPECT_FALSE(append(out, 1, "x"));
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

}  // namespace
}  // namespace karv
