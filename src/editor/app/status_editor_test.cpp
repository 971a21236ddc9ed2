/*
 * Drives the status editor with scripted keys and checks three things against each other: the
 * console output, the records in memory and the bytes on disk. StatusWorld seeds both records and
 * their files, run queues the keys and calls statusEditor, and screen builds the expected text.
 * File checks compare whole images, so a change to a byte outside the edited field fails as well.
 * The last test calls parseLimited directly for its limits.
 */
#include "editor/app/status_editor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/settings.h"
#include "common/timeservice.h"
#include "editor/core/abort.h"
#include "editor/nodedb/network_tables.h"
#include "platform/disk.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::World;

// A status editor world: CONFIG.DAT and DATA\STATUS.DAT on disk hold the same images as
// the state, every byte the editor does not own filled with a pattern.
struct StatusWorld : World {
  // Two networks, NET0 and NET1, with 4012 as the own node number that the registration lookup
  // searches for.
  StatusWorld() : World(2, 4012) {
    std::vector<uint8_t> configImage(ConfigRecord::kSize);
    for (size_t i = 0; i < configImage.size(); ++i)
      configImage[i] = static_cast<uint8_t>(i * 7 + 3);
    state.configuration = ConfigRecord(configImage);
    state.configuration.setDataDirectory("DATA\\");
    state.configuration.setTempDirectory("TEMP\\");
    state.configuration.setSystemName("Harbor Lights BBS");
    state.configuration.setSystemPhone("206-555-0142");
    state.configuration.setSysopName("Morgan Reyes");
    state.configuration.setWindowOpens(90);
    state.configuration.setWindowCloses(1440);
    std::vector<uint8_t> statusImage(StatusRecord::kSize);
    for (size_t i = 0; i < statusImage.size(); ++i)
      statusImage[i] = static_cast<uint8_t>(i * 5 + 1);
    state.status = StatusRecord(status);
    state.status.setBbsVersion(720);
    state.status.setNetVersion(34);
    state.status.setEditorVersion(154);
    state.status.setConnectionBias(0.25f);
    state.status.setDiskSpaceRatio(4.0f);
    state.status.setNodeListUpdateTime(828464400);
    state.status.setConnectUpdateTime(828468000);
    state.access = AccessLevel::Sysop;
    // Written after the last setter, so that file and memory start out equal.
    writeImage("CONFIG.DAT", state.configuration.image());
    writeImage("DATA/STATUS.DAT", state.status.image());
  }
  void writeImage(const char* rel, const std::vector<uint8_t>& image) {
    dir.write(rel, std::string(image.begin(), image.end()));
  }
  std::string image(const std::vector<uint8_t>& bytes) const {
    return std::string(bytes.begin(), bytes.end());
  }
  // At sysop access the keys must include a Q that is read as a command, because nothing else ends
  // the editor's loop normally.
  void run(std::string keys) {
    console.addKeys(keys);
    // The path is worked out at call time, so a test can redirect the file by changing the data
    // directory first.
    statusEditor(state, statusPath(state));
  }
};

// The phone line comes in complete with its newline because its form depends on whether a region
// was found. The version figures are fixed and match the 720, 34 and 154 set in StatusWorld.
std::string screen(const char* phoneLine, long registration, unsigned networks, const char* current,
                   const char* opens, const char* closes, uint32_t nodeTime, uint32_t connectTime,
                   const char* bias, const char* ratio) {
  std::string nodeText = time_text_local(nodeTime);
  std::string connectText = time_text_local(connectTime);
  return std::string("\n\f\rSystem:  Harbor Lights BBS\n") + phoneLine + "Sysop :  Morgan Reyes\n" +
         "KARV #:  " + std::to_string(registration) + "\n\n" +
         "KARV BBS Version #       :   7.20\n" + "Network Software Version :     34\n" +
         "Network Editor Version # :   1.54\n" +
         "\nCurrent # of Networks    :  " + std::to_string(networks) + "\n" +
         "Current Network Selection:  " + current + "\n" + "Network Window opens at  :  " + opens +
         "\n" + "Network Window closes at :  " + closes + "\n" +
         "Latest BBS Info Update   :  " + nodeText + "\n" +
         "Latest Connection Update :  " + connectText + "\n" +
         "Network Connection Bias $:  " + bias + "\n" + "Network Disk Space Ratio :  " + ratio +
         "\n\n";
}

TEST(StatusEditor, AtUserAccessTheScreenIsShownOnceWithRegionAndRegistration) {
  StatusWorld world;
  time_init();
  world.state.access = AccessLevel::User;
  world.state.currentNetwork = 1;
  // The file's suffix is the 206 of the phone number and its second line the 555 that follows,
  // which yields Seattle.
  world.dir.write("REGIONS/REGIONS.206", "Seattle\r\n555\r\n");
  NodeRecord* own = addNode(world.state, 1, 4012);
  own->registration = 12345;
  world.run("Q");
  EXPECT_EQ(world.console.output(),
            screen("Phone :  206-555-0142  (Seattle)\n", 12345, 2, "NET1", "01:30 (0090)",
                   "24:00 (1440)", 828464400, 828468000, "0.250", "4.000"));
  // The Q is still queued, which shows that no key is read at user access.
  EXPECT_EQ(world.console.pendingKeys(), "Q");
}

TEST(StatusEditor, SysopScreenEndsWithMemoryAndPromptAndReturnsOnQ) {
  StatusWorld world;
  // The x names no command and only causes a redraw; the lower-case q shows that keys reach the
  // switch in upper case.
  world.run("xq");
  const std::string& out = world.console.output();
  std::string first = screen("Phone :  206-555-0142\n", 0, 2, "NET0", "01:30 (0090)",
                             "24:00 (1440)", 828464400, 828468000, "0.250", "4.000");
  ASSERT_EQ(out.substr(0, first.size()), first);
  // Only the 27 characters of the label are compared, since the amount of free memory is not
  // fixed.
  EXPECT_EQ(out.substr(first.size(), 27), "Free memory remaining    : ");
  EXPECT_NE(out.find("\n\nNode Editor :X\n" + first), std::string::npos);  // shown again
  EXPECT_EQ(out.substr(out.size() - 17), "\n\nNode Editor :Q\n");
}

TEST(StatusEditor, BiasAndRatioAreParsedLimitedAndWritten) {
  struct Case {
    char key;
    std::string entry;
    float bias;  // after the entry
    float ratio;
  };
  // Bias is limited to 0..1 and ratio to 2..10, so 1.5 becomes 1.0 and 12 becomes 10.0. For ".5x"
  // the leading 0.5 counts, while "abc", "nan" and "zz" keep the old value.
  const Case cases[] = {
      {'B', "0.35", 0.35f, 4.0f}, {'B', "1.5", 1.0f, 4.0f},  {'B', "-3", 0.0f, 4.0f},
      {'B', "abc", 0.25f, 4.0f},  {'B', "nan", 0.25f, 4.0f}, {'B', ".5x", 0.5f, 4.0f},
      {'F', "1", 0.25f, 2.0f},    {'F', "12", 0.25f, 10.0f}, {'F', "4.5", 0.25f, 4.5f},
      {'F', "zz", 0.25f, 4.0f},
  };
  for (const Case& c : cases) {
    StatusWorld world;
    std::vector<uint8_t> before = world.state.status.image();
    world.run(std::string(1, c.key) + c.entry + "\rQ");
    EXPECT_EQ(world.state.status.connectionBias(), c.bias) << c.key << c.entry;
    EXPECT_EQ(world.state.status.diskSpaceRatio(), c.ratio) << c.key << c.entry;
    // The file holds the image, written even when the value did not change.
    std::vector<uint8_t> expected = before;
    // The bias lies at byte 104 of the image and the ratio at 116; the remaining bytes must equal
    // the image taken before the run.
    putF32(expected.data() + 104, c.bias);
    putF32(expected.data() + 116, c.ratio);
    EXPECT_EQ(world.dir.read("DATA/STATUS.DAT"), world.image(expected)) << c.key << c.entry;
    const char* prompt =
        c.key == 'B' ? "Network bias value ($/hop)? " : "Network Disk Space Ratio? ";
    EXPECT_NE(world.console.output().find(prompt + c.entry + "\n"), std::string::npos);
  }
}

// A STATUS.DAT longer than the record keeps its tail when the editor writes it back.
TEST(StatusEditor, AStatusFileLongerThanTheRecordKeepsItsTail) {
  StatusWorld world;
  std::vector<uint8_t> image = world.state.status.image();
  const std::string tail = "bytes of a newer BBS version";
  image.insert(image.end(), tail.begin(), tail.end());
  // Only the record in memory gets the tail; the file still holds the shorter image. The tail can
  // therefore reach the disk only through the editor's write.
  world.state.status = StatusRecord(image);
  world.run("B0.5\rQ");
  putF32(image.data() + 104, 0.5f);
  EXPECT_EQ(world.dir.read("DATA/STATUS.DAT"), world.image(image));
}

TEST(StatusEditor, EmptyEntriesWriteNothingAndNoCostAccountingLocksTheBias) {
  StatusWorld world;
  // This text is no record image, so a write of any kind would replace it and show up.
  world.dir.write("DATA/STATUS.DAT", "untouched");
  world.run("B\rF\rQ");
  EXPECT_EQ(world.dir.read("DATA/STATUS.DAT"), "untouched");

  StatusWorld locked;
  locked.state.settings.options = NoCostAccounting;
  locked.run("B0.9\rQ");
  EXPECT_EQ(locked.state.status.connectionBias(), 0.25f);
  EXPECT_EQ(locked.console.output().find("Network bias value"), std::string::npos);
  EXPECT_EQ(locked.console.pendingKeys(), "");  // "0.9\r" went to the screen as commands
}

TEST(StatusEditor, WindowTimesAreCheckedAndConfigKeepsEveryOtherByte) {
  struct Case {
    std::string keys;
    uint16_t opens, closes;
  };
  // 1440 is accepted for closing but refused for opening, whose maximum is 1439. A typed 0 is a
  // real value, unlike an empty or non-numeric entry, which keeps the old time. The entry 14390
  // ends up as 1439.
  const Case cases[] = {
      {"C1440\r", 90, 1440},    {"O1440\r", 90, 1440}, {"O0\r", 0, 1440},   {"C0\r", 90, 0},
      {"O14390\r", 1439, 1440}, {"C\r", 90, 1440},     {"Oab\r", 90, 1440},
  };
  for (const Case& c : cases) {
    StatusWorld world;
    std::vector<uint8_t> expected = world.state.configuration.image();
    world.run(c.keys + "Q");
    EXPECT_EQ(world.state.configuration.windowOpens(), c.opens) << c.keys;
    EXPECT_EQ(world.state.configuration.windowCloses(), c.closes) << c.keys;
    // The two times are adjacent 16-bit fields at bytes 4702 and 4704.
    putU16(expected.data() + 4702, c.opens);
    putU16(expected.data() + 4704, c.closes);
    EXPECT_EQ(world.dir.read("CONFIG.DAT"), world.image(expected)) << c.keys;
  }
}

TEST(StatusEditor, AWindowOfNinetyMinutesShowsAsOneThirty) {
  StatusWorld world;
  world.state.configuration.setWindowCloses(5);
  world.run("O90\rQ");
  EXPECT_NE(world.console.output().find("Network window opens at? 90\n"), std::string::npos);
  EXPECT_NE(world.console.output().find("Network Window opens at  :  01:30 (0090)\n"
                                        "Network Window closes at :  00:05 (0005)\n"),
            std::string::npos);
}

// A file that cannot be written (a full disk, a directory in the way) is reported, and the
// screen goes on showing the value that is on disk, which the rest of the run uses too.
TEST(StatusEditor, FilesThatCannotBeWrittenAreReportedAndTheValueOnDiskStays) {
  StatusWorld world;
  // No such directory is created, so the write of STATUS.DAT fails.
  world.state.configuration.setDataDirectory("NODIR\\");
  world.state.configuration.setWindowOpens(10);
  // The file has to go first, because a directory of the same name cannot be created while it
  // exists.
  std::filesystem::remove(world.dir / "CONFIG.DAT");
  world.dir.write("CONFIG.DAT/blocker", "");  // CONFIG.DAT is a directory now
  world.run("B0.5\rO20\rQ");
  const std::string& out = world.console.output();
  EXPECT_NE(out.find("0.5\nCannot update NODIR\\STATUS.DAT\n"), std::string::npos);
  EXPECT_NE(out.find("20\nCannot update CONFIG.DAT\n"), std::string::npos);
  EXPECT_EQ(world.state.status.connectionBias(), 0.25f);
  EXPECT_EQ(world.state.configuration.windowOpens(), 10);
  // Neither refused value may appear on a later screen, so the old one must be back before the
  // next redraw.
  EXPECT_EQ(out.find("Network Connection Bias $:  0.500\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Network Window opens at  :  00:20 (0020)\n"), std::string::npos) << out;

  // A full disk while CONFIG.DAT is replaced: the old file and its value stay.
  StatusWorld full;
  {
    // Returning ENOSPC makes the matching write fail, and 0 lets the operation through. The world
    // is built before this scope and the file is read after it, so only the editor's run meets the
    // fault.
    platform::ScopedDiskFaults faults([](platform::DiskOp op, const std::string& path) {
      return op == platform::DiskOp::Write && path.find("CONFIG.DAT") != std::string::npos
                 ? ENOSPC
                 : 0;
    });
    full.run("O20\rQ");
  }
  EXPECT_NE(full.console.output().find("20\nCannot update CONFIG.DAT\n"), std::string::npos);
  EXPECT_EQ(full.state.configuration.windowOpens(), 90);
  EXPECT_EQ(full.read("CONFIG.DAT"), full.image(full.state.configuration.image()));
  EXPECT_EQ(full.console.output().find("(0020)"), std::string::npos);
}

TEST(StatusEditor, QuestionMarkShowsHelpFive) {
  StatusWorld world;
  world.state.configuration.setTextDirectory("TEXT\\");
  // The literal is split because a hex escape takes in all hex digits that follow: "\xFE5" would
  // be one escape instead of the byte FE and the character 5.
  world.dir.write("TEXT/MERIDOX.MSG",
                  "\xFE"
                  "5\nStatus help.\n\xFE"
                  "6");
  world.run("?Q");
  EXPECT_NE(world.console.output().find("Node Editor :?\n\n\n\nStatus help.\n\n\f\rSystem:"),
            std::string::npos);
}

// strtof skips leading blanks, so "  7" gives 7, and it reads "inf" as infinity, which the upper
// limit turns into 1. A lone "-" is no number and keeps 0.7.
TEST(ParseLimited, LimitsAndKeepsTheOldValueForNonNumbers) {
  EXPECT_EQ(parseLimited("0.35", 0.1f, 0.0f, 1.0f), 0.35f);
  EXPECT_EQ(parseLimited("  7", 0.1f, 2.0f, 10.0f), 7.0f);
  EXPECT_EQ(parseLimited("inf", 0.1f, 0.0f, 1.0f), 1.0f);
  EXPECT_EQ(parseLimited("-", 0.7f, 0.0f, 1.0f), 0.7f);
  EXPECT_EQ(parseLimited("x", 50.0f, 2.0f, 10.0f), 10.0f);  // an old value out of range too
}

}  // namespace
}  // namespace karv::editor
