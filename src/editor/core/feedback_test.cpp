#include "editor/core/feedback.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "common/timeservice.h"
#include "editor/core/abort.h"
#include "platform/disk.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::World;

TEST(WriteFeedback, FirstLineCreatesTheMessageBodySecondOnlyAppends) {
  World world(2, 77);
  time_init();
  std::string date = time_text_local(time_now());
  writeFeedback(world.state, 0, 1234, "Phone changed");
  writeFeedback(world.state, 0, 1234, "Issued network update\n");
  EXPECT_EQ(world.dir.read("TEMP/MXQ1234.0"),
            std::string("MERIDOX Transaction Feedback\0", 29) + "Network Editor @77.NET0\r\n" +
                date + "\r\nPhone changed\r\nIssued network update\r\n\r\n");
  EXPECT_EQ(world.console.output(), "");
}

TEST(WriteFeedback, EachNetworkHasItsOwnFileAndEmptyTextWritesNothing) {
  World world(2);
  writeFeedback(world.state, 1, 1234, "");
  EXPECT_FALSE(world.exists("TEMP/MXQ1234.1"));
  writeFeedback(world.state, 0, 1234, "a");
  writeFeedback(world.state, 1, 1234, "b");
  EXPECT_NE(world.dir.read("TEMP/MXQ1234.0").find("NET0\r\n"), std::string::npos);
  EXPECT_NE(world.dir.read("TEMP/MXQ1234.1").find("NET1\r\n"), std::string::npos);
}

TEST(WriteFeedback, AFileThatCannotBeCreatedIsReportedAndTheTextDropped) {
  World world;
  world.state.configuration.setTempDirectory("MISSING\\");
  writeFeedback(world.state, 0, 9, "lost");
  EXPECT_EQ(world.console.output(), "Unable to open Logfile MISSING\\MXQ9.0.\nLogging Disabled\n");
  // The next call tries again.
  std::filesystem::create_directories(world.dir / "MISSING");
  writeFeedback(world.state, 0, 9, "kept");
  EXPECT_NE(world.dir.read("MISSING/MXQ9.0").find("kept\r\n"), std::string::npos);
}

// A full disk while a line is appended: the file is left as it was (a file the call would
// have created is not left half made), the failure is said, and the next call tries again.
TEST(WriteFeedback, AFullDiskTakesTheWholeLineBack) {
  World world(1, 77);
  writeFeedback(world.state, 0, 5, "first");
  const std::string before = world.dir.read("TEMP/MXQ5.0");
  {
    platform::ScopedDiskFaults faults;
    platform::failNext(platform::DiskOp::Write, ENOSPC);
    writeFeedback(world.state, 0, 5, "second");
    platform::failNext(platform::DiskOp::Write, ENOSPC);
    writeFeedback(world.state, 0, 6, "other node");
  }
  EXPECT_EQ(world.console.output(),
            "Unable to write Logfile TEMP\\MXQ5.0 (No space left on device).\nLogging Disabled\n"
            "Unable to write Logfile TEMP\\MXQ6.0 (No space left on device).\nLogging Disabled\n");
  EXPECT_EQ(world.dir.read("TEMP/MXQ5.0"), before);
  EXPECT_FALSE(world.exists("TEMP/MXQ6.0"));
  writeFeedback(world.state, 0, 5, "third");
  EXPECT_EQ(world.dir.read("TEMP/MXQ5.0"), before + "third\r\n");
}

TEST(AbortEditor, RemovesFeedbackAndSpillFilesAndPrintsOnlyForNonzeroCodes) {
  World world(2);
  writeFeedback(world.state, 0, 5, "x");
  writeFeedback(world.state, 1, 6, "y");
  world.dir.write("TEMP/BBSLIST.1", "@6\n");
  world.dir.write("TEMP/CONNECT.0", "@5 6\n");
  world.dir.write("TEMP/MXQ5.NET", "not a feedback file");
  try {
    abortEditor(world.state, kNormalEndCode, "");
  } catch (const EditorExit& exit) {
    EXPECT_EQ(exit.code, 0u);
  }
  EXPECT_EQ(world.console.output(), "");
  for (const char* gone : {"TEMP/MXQ5.0", "TEMP/MXQ6.1", "TEMP/BBSLIST.1", "TEMP/CONNECT.0"}) {
    EXPECT_FALSE(world.exists(gone)) << gone;
  }
  EXPECT_TRUE(world.exists("TEMP/MXQ5.NET"));

  try {
    abortEditor(world.state, kOwnNodeNotListedCode, "This system is not listed in NET0.");
  } catch (const EditorExit& exit) {
    EXPECT_EQ(exit.code, 9u);
  }
  EXPECT_EQ(world.console.output(),
            "This system is not listed in NET0.\n\nMERIDOX Aborted! (RC=9)\n");
}

}  // namespace
}  // namespace karv::editor
