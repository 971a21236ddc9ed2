/*
 * Checks the record classes against literal byte offsets, so a changed constant in the
 * implementation fails here instead of agreeing with itself. Images start as repeatable random
 * bytes, fields are set through the accessors, and the remaining bytes are compared with the
 * originals. Other cases cover short, overlong and unterminated input, a load from disk, splitting
 * a networks image, and how directory strings become path prefixes.
 */
#include "common/records.h"

#include <gtest/gtest.h>

#include <random>

#include "common/filenames.h"
#include "tests/fixture/tempdir.h"

namespace karv {
namespace {

// The fixed seed gives the same bytes on each run. Noise exposes a stray write that an all-zero
// image could hide.
std::vector<uint8_t> noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

TEST(ConfigRecord, FieldsAtTheirOffsetsAndEveryOtherByteKept) {
  // The 40 extra bytes stand for a file longer than its record.
  std::vector<uint8_t> bytes = noise(ConfigRecord::kSize + 40, 1);
  const char dir[] = "C:\\BBS\\DATA\\";
  // sizeof includes the NUL, which is needed here: without it the string would run on into the
  // noise.
  std::copy(dir, dir + sizeof dir, bytes.begin() + 204);
  // Low byte first, so 0x34, 0x12 must read as 0x1234.
  bytes[954] = 0x34;
  bytes[955] = 0x12;
  ConfigRecord c(bytes);
  EXPECT_EQ(c.dataDirectory(), "C:\\BBS\\DATA\\");
  EXPECT_EQ(c.ownNodeNumber(), 0x1234);

  // The two values differ and need both bytes (1439 is 0x059F), so swapped fields or a lost high
  // byte would show.
  c.setWindowOpens(1439);
  c.setWindowCloses(1440);
  std::vector<uint8_t> out = c.recordBytes();
  ASSERT_EQ(out.size(), ConfigRecord::kSize);
  for (size_t i = 0; i < ConfigRecord::kSize; ++i) {
    // Skips the two 16-bit fields just set, bytes 4702 to 4705.
    if (i >= 4702 && i < 4706) continue;
    ASSERT_EQ(out[i], bytes[i]) << "byte " << i;
  }
  EXPECT_EQ(out[4702] | (out[4703] << 8), 1439);
  EXPECT_EQ(out[4704] | (out[4705] << 8), 1440);
  EXPECT_EQ(c.image().size(), ConfigRecord::kSize + 40);

  // A short file is padded, and a string without a NUL stops at the end of the image.
  ConfigRecord shortOne(std::vector<uint8_t>(10, 'A'));
  // The 10 bytes end before the first text field at 21, so both values come from the zero padding.
  EXPECT_EQ(shortOne.ownNodeNumber(), 0);
  EXPECT_EQ(shortOne.systemPassword(), "");
  std::vector<uint8_t> allA(ConfigRecord::kSize, 'A');
  EXPECT_EQ(ConfigRecord(allA).sysopName().size(), ConfigRecord::kSize - 836);
}

TEST(ConfigRecord, LoadsAWholeFile) {
  karv::testing::TempDir dir;
  EXPECT_FALSE(ConfigRecord().load("CONFIG.DAT"));
  ConfigRecord c;
  c.setTempDirectory("TEMP\\");
  c.setSystemPhone("212-555-0142");
  std::vector<uint8_t> b = c.recordBytes();
  // Written in lower case and loaded in upper case, so the test also relies on file names being
  // found regardless of case.
  dir.write("config.dat", std::string(b.begin(), b.end()));
  ConfigRecord loaded;
  ASSERT_TRUE(loaded.load("CONFIG.DAT"));
  EXPECT_EQ(loaded.tempDirectory(), "TEMP\\");
  EXPECT_EQ(loaded.systemPhone(), "212-555-0142");
}

TEST(StatusRecord, FieldsRoundTripAndOtherBytesStay) {
  std::vector<uint8_t> bytes = noise(StatusRecord::kSize, 2);
  StatusRecord s(bytes);
  s.setConnectionBias(0.25f);
  s.setDiskSpaceRatio(4.0f);
  s.setConnectUpdateTime(0xA1B2C3D4u);
  s.setNodeListUpdateTime(7u);
  s.setEditorVersion(154);
  EXPECT_FLOAT_EQ(s.connectionBias(), 0.25f);
  EXPECT_FLOAT_EQ(s.diskSpaceRatio(), 4.0f);
  EXPECT_EQ(s.connectUpdateTime(), 0xA1B2C3D4u);
  EXPECT_EQ(s.nodeListUpdateTime(), 7u);
  EXPECT_EQ(s.editorVersion(), 154);
  // This field was never set, so it must still show the noise at bytes 100 and 101.
  EXPECT_EQ(s.bbsVersion(), bytes[100] | (bytes[101] << 8));
  for (size_t i = 0; i < StatusRecord::kSize; ++i) {
    // The editor version takes bytes 98 and 99; the four 4-byte fields run from 104 to 119.
    bool touched = (i >= 98 && i < 100) || (i >= 104 && i < 120);
    if (!touched) {
      ASSERT_EQ(s.image()[i], bytes[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(s.image()[104], 0x00);  // 0.25f = 0x3E800000, little-endian
  EXPECT_EQ(s.image()[107], 0x3E);
}

TEST(NetworkRecord, WholeRecordsOnlyAndTheEditorsDirectoryCut) {
  // Room for two records and half of a third, which must not be counted.
  std::vector<uint8_t> bytes(250, 0);
  NetworkRecord a;
  a.setType(0);
  a.setName("KARVNET");
  // 68 characters leave one byte of the 69-byte field for the NUL.
  a.setDirectory(std::string(68, 'D'));
  a.setNodeNumber(1234);
  std::copy(a.image().begin(), a.image().end(), bytes.begin());
  // Byte 100 is the type of the second record.
  bytes[100] = 1;
  std::vector<NetworkRecord> nets = parseNetworks(bytes);
  ASSERT_EQ(nets.size(), 2u);
  EXPECT_EQ(nets[0].name(), "KARVNET");
  EXPECT_EQ(nets[0].nodeNumber(), 1234);
  EXPECT_EQ(nets[0].directory().size(), 69u);  // 68 characters and the separator
  EXPECT_EQ(nets[1].type(), 1);
  nets[0].cutDirectory();
  // Cut after 62 characters; read as a directory, so a separator follows.
  EXPECT_EQ(nets[0].directory(), std::string(62, 'D') + "\\");
  EXPECT_TRUE(parseNetworks({}).empty());
  EXPECT_TRUE(parseNetworks(std::vector<uint8_t>(99, 1)).empty());
}

TEST(Paths, BuiltFromDirectoryNameAndExtensionOrNumber) {
  // The directories bring their own separator, and an empty one yields a bare file name; a number
  // serves as the extension.
  EXPECT_EQ(buildPath("C:\\BBS\\DATA\\", "STATUS", "DAT"), "C:\\BBS\\DATA\\STATUS.DAT");
  EXPECT_EQ(buildPath("TEMP\\", "BBSLIST", 3u), "TEMP\\BBSLIST.3");
  EXPECT_EQ(buildPath("", "MXQ1234", 0u), "MXQ1234.0");
}

TEST(Paths, ADirectoryWithoutItsSeparatorIsReadAsIfItHadOne) {
  // Pairs of stored and returned text. A path written with slashes still gets a backslash, the one
  // separator asDirectory appends.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/bbs/data", "/home/bbs/data\\"}, {"DATA", "DATA\\"},
      {"DATA\\", "DATA\\"},                 {"/home/bbs/data/", "/home/bbs/data/"},
      {"C:", "C:"},                          {"", ""},
  };
  for (const auto& [written, read] : cases) {
    ConfigRecord config;
    config.setDataDirectory(written);
    config.setTempDirectory(written);
    config.setTextDirectory(written);
    EXPECT_EQ(config.dataDirectory(), read) << written;
    EXPECT_EQ(config.tempDirectory(), read) << written;
    EXPECT_EQ(config.textDirectory(), read) << written;
    NetworkRecord net;
    // The network record has its own getter, so its use of asDirectory is checked separately.
    net.setDirectory(written);
    EXPECT_EQ(net.directory(), read) << written;
  }
}

}  // namespace
}  // namespace karv
