/*
 * Checks the packet byte layout, the reader's path through whole, cut and oversized packets,
 * marking a packet void, and the coder round trip. The reader cases write queue files in a
 * temporary directory, reopen them and walk them with PacketReader. File names are relative and
 * land in that directory, so the TempDir is made before a file is opened. header() fills the
 * fields that a case does not choose with fixed values.
 */
#include "common/packet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "common/filenames.h"
#include "tests/fixture/tempdir.h"

namespace karv {
namespace {

using karv::testing::TempDir;
using platform::File;
using platform::Mode;

// The fixed date is 0x3172572A, four different bytes, so a wrong byte order shows in the layout
// test.
PacketHeader header(uint16_t to, uint16_t main, uint32_t length, uint16_t listLen = 0) {
  PacketHeader h;
  h.to_node = to;
  h.to_user = 1;
  h.from_node = 77;
  h.from_user = 2;
  h.main_type = main;
  h.minor_type = 4;
  h.list_len = listLen;
  h.date = 829577002u;
  h.length = length;
  h.method = 0;
  return h;
}

TEST(Packet, HeaderLayoutIsLittleEndianTwentyFourBytes) {
  PacketHeader h = header(0x0102, 8, 0x0A0B0C0D);
  h.method = 0x0506;
  uint8_t raw[24];
  h.encode(raw);
  // to_node at offset 0, length at 18 and method at 22 have bytes that all differ within the
  // field; the low byte comes first, so 0x0102 becomes 02 01.
  const uint8_t expected[24] = {0x02, 0x01, 1,    0,    77,   0,    2,    0,    8,    0,    4, 0,
                                0,    0,    0x2A, 0x57, 0x72, 0x31, 0x0D, 0x0C, 0x0B, 0x0A, 6, 5};
  EXPECT_EQ(0, std::memcmp(raw, expected, 24));
  PacketHeader back = PacketHeader::decode(raw);
  EXPECT_EQ(back.to_node, h.to_node);
  EXPECT_EQ(back.date, h.date);
  EXPECT_EQ(back.length, h.length);
  EXPECT_EQ(back.method, h.method);
}

TEST(Packet, WritesAndReadsBackASequence) {
  TempDir dir;
  {
    File out;
    ASSERT_TRUE(out.open("P1.NET", Mode::Append));
    uint16_t list[3] = {5, 6, 7};
    ASSERT_TRUE(writePacket(out, header(0, 2, 5, 3), list, "hello"));
    ASSERT_TRUE(writePacket(out, header(9, 8, 0), nullptr, nullptr));
    ASSERT_TRUE(writePacket(out, header(9, 3, 3), nullptr, "abc"));
    ASSERT_TRUE(out.close());
  }
  // The packets take 35, 24 and 27 bytes, 86 in all, so nothing lies between them.
  EXPECT_EQ(dir.read("P1.NET").size(), 24u + 6 + 5 + 24 + 24 + 3);
  File in;
  ASSERT_TRUE(in.open("P1.NET", Mode::Read));
  PacketReader reader(in);
  PacketHeader h;
  ASSERT_TRUE(reader.next(h));
  std::vector<uint16_t> list;
  ASSERT_TRUE(reader.readList(list));
  EXPECT_EQ(list, (std::vector<uint16_t>{5, 6, 7}));
  uint8_t body[16];
  EXPECT_EQ(reader.readBody(body, sizeof body), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(body), 5), "hello");
  ASSERT_TRUE(reader.next(h));
  EXPECT_EQ(h.main_type, 8);
  ASSERT_TRUE(reader.next(h));  // the body of the previous one was empty, this one is unread
  EXPECT_EQ(h.main_type, 3);
  EXPECT_FALSE(reader.next(h));  // the unread body is skipped; then the end
}

TEST(Packet, BodyLongerThanTheBufferIsCutAndTheRestSkipped) {
  TempDir dir;
  // 70000 bytes exceed the 65534-byte buffer, so readBody() stops with 4466 left, and next() must
  // skip those to reach the second packet.
  std::string big(70000, 'b');
  {
    File out;
    ASSERT_TRUE(out.open("DEAD.NET", Mode::Append));
    uint16_t list[2] = {1, 2};
    ASSERT_TRUE(
        writePacket(out, header(0, 2, static_cast<uint32_t>(big.size()), 2), list, big.data()));
    ASSERT_TRUE(writePacket(out, header(4, 7, 2), nullptr, "xy"));
  }
  File in;
  ASSERT_TRUE(in.open("DEAD.NET", Mode::Read));
  PacketReader reader(in);
  PacketHeader h;
  std::vector<uint8_t> buffer(65534);
  ASSERT_TRUE(reader.next(h));
  // Reading the body without the list skips the list first.
  EXPECT_EQ(reader.readBody(buffer.data(), buffer.size()), 65534u);
  EXPECT_EQ(reader.bodyLeft(), 70000u - 65534u);
  ASSERT_TRUE(reader.next(h));
  EXPECT_EQ(h.to_node, 4);
  EXPECT_EQ(reader.readBody(buffer.data(), buffer.size()), 2u);
  // A body cut by the buffer does not count as truncated; the flag is for a file that ends early.
  EXPECT_FALSE(reader.truncated());
}

TEST(Packet, PartialHeaderEndsTheSequenceAndShortBodiesAreTruncated) {
  TempDir dir;
  uint8_t raw[24];
  header(3, 2, 100).encode(raw);
  std::string bytes(reinterpret_cast<char*>(raw), 24);
  dir.write("A.NET", bytes + "only-part");  // body claims 100 bytes, has 9
  dir.write("B.NET", bytes.substr(0, 23));  // a partial header
  dir.write("C.NET", "");
  File in;
  ASSERT_TRUE(in.open("A.NET", Mode::Read));
  PacketReader reader(in);
  PacketHeader h;
  ASSERT_TRUE(reader.next(h));
  uint8_t body[200];
  EXPECT_EQ(reader.readBody(body, sizeof body), 9u);
  EXPECT_TRUE(reader.truncated());
  // The short read set the body count to zero, so next() does not seek; it finds no bytes at the
  // end and returns false.
  EXPECT_FALSE(reader.next(h));
  for (const char* name : {"B.NET", "C.NET"}) {
    File f;
    ASSERT_TRUE(f.open(name, Mode::Read));
    PacketReader r(f);
    EXPECT_FALSE(r.next(h)) << name;
  }
  // A list that claims more entries than the file holds.
  header(0, 2, 0, 60000).encode(raw);
  // Three bytes follow the header: 01 00 makes the entry 1, and the lone 02 is half an entry and
  // is dropped.
  dir.write("D.NET",
            std::string(reinterpret_cast<char*>(raw), 24) + std::string("\x01\x00\x02", 3));
  File d;
  ASSERT_TRUE(d.open("D.NET", Mode::Read));
  PacketReader rd(d);
  ASSERT_TRUE(rd.next(h));
  std::vector<uint16_t> list;
  EXPECT_FALSE(rd.readList(list));
  EXPECT_EQ(list, std::vector<uint16_t>{1});
  EXPECT_TRUE(rd.truncated());
  EXPECT_FALSE(rd.next(h));
}

TEST(Packet, MarkVoidRewritesTheHeaderInPlaceAndReadersSkipIt) {
  TempDir dir;
  {
    File out;
    ASSERT_TRUE(out.open("MERIDOX.DAT", Mode::Append));
    writePacket(out, header(5, 8, 3), nullptr, "one");
    writePacket(out, header(5, 8, 3), nullptr, "two");
  }
  {
    File io;
    // ReadWrite, because markVoid() writes into the file that is being read.
    ASSERT_TRUE(io.open("MERIDOX.DAT", Mode::ReadWrite));
    PacketReader reader(io);
    PacketHeader h;
    ASSERT_TRUE(reader.next(h));
    ASSERT_TRUE(reader.markVoid());
    uint8_t body[8];
    // markVoid() has put the position back behind the header, so the body reads as usual.
    EXPECT_EQ(reader.readBody(body, sizeof body), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(body), 3), "one");
    ASSERT_TRUE(reader.next(h));
    EXPECT_EQ(h.main_type, 8);
  }
  std::string bytes = dir.read("MERIDOX.DAT");
  EXPECT_EQ(static_cast<uint8_t>(bytes[8]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(bytes[9]), 0xFF);
  // The second packet starts at offset 27, so its main_type is at 35 and must be untouched.
  EXPECT_EQ(static_cast<uint8_t>(bytes[24 + 3 + 8]), 8);
}

TEST(Packet, QueueFileNames) {
  // Node 0 gives the plain P1.NET; node 3 gets its number in the name.
  EXPECT_EQ(outboundPath("C:\\NET\\", 0), "C:\\NET\\P1.NET");
  EXPECT_EQ(outboundPath("C:\\NET\\", 3), "C:\\NET\\P1-P-3.NET");
}

TEST(Coder, BodyGoesThroughTheProgramAndTheFileIsRemoved) {
  TempDir dir;
  // The script records each argument followed by a bar, then turns the file to upper case by way
  // of a second file, because redirecting onto its own input would empty it before tr reads it.
  dir.write("DE5.EXE",
            "#!/bin/sh\nprintf '%s|' \"$@\" > args.txt\ntr a-z A-Z < \"$1\" > \"$1.x\" && mv "
            "\"$1.x\" \"$1\"\n");
  ::chmod((dir / "DE5.EXE").c_str(), 0755);
  uint8_t out[4];
  const uint8_t body[] = "hello";
  CoderResult r =
      runCoder(dir / "DE5.EXE", {dir / "TEMPDE.XXX"}, "TEMPDE.XXX", body, 5, out, sizeof out);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.length, 4u);  // cut to the buffer
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "HELL");
  EXPECT_EQ(dir.read("args.txt"), dir / "TEMPDE.XXX|");
  EXPECT_FALSE(dir.exists("TEMPDE.XXX"));

  // The temporary file is written before the program is tried, so it has to be removed even when
  // the program cannot start.
  r = runCoder(dir / "NOPE", {}, "TEMPDE.XXX", body, 5, out, sizeof out);
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(dir.exists("TEMPDE.XXX"));
}

}  // namespace
}  // namespace karv
