/*
 * Runs the feedback writers and the exit routine against a World, which gives each test a state,
 * files on disk and a console whose output can be compared. The tests write lines for a node, then
 * read the resulting MXQ file back, so they check the exact bytes a node would receive. Failures
 * are provoked by a missing directory or an injected disk fault, and what is left on disk
 * afterwards matters as much as the message. FeedbackFiles is tested against outside changes made
 * between two writes through the same object.
 */
#include "editor/core/feedback.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cctype>
#include <filesystem>
#include <functional>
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
  // The explicit length 29 counts the 28 title characters plus the NUL; without it the string
  // would end before the NUL. The second text brings its own newline, which is stored as CR LF and
  // followed by the one writeFeedback adds, hence the blank line at the end.
  EXPECT_EQ(world.dir.read("TEMP/MXQ1234.0"),
            std::string("MERIDOX Transaction Feedback\0", 29) + "Network Editor @77.NET0\r\n" +
                date + "\r\nPhone changed\r\nIssued network update\r\n\r\n");
  EXPECT_EQ(world.console.output(), "");
}

TEST(WriteFeedback, EachNetworkHasItsOwnFileAndEmptyTextWritesNothing) {
  World world(2);
  writeFeedback(world.state, 1, 1234, "");
  // Has to be checked before "b" is written below, since that write creates this very file.
  EXPECT_FALSE(world.exists("TEMP/MXQ1234.1"));
  writeFeedback(world.state, 0, 1234, "a");
  writeFeedback(world.state, 1, 1234, "b");
  EXPECT_NE(world.dir.read("TEMP/MXQ1234.0").find("NET0\r\n"), std::string::npos);
  EXPECT_NE(world.dir.read("TEMP/MXQ1234.1").find("NET1\r\n"), std::string::npos);
}

TEST(WriteFeedback, AFileThatCannotBeCreatedIsReportedAndTheTextDropped) {
  World world;
  // The directory does not exist yet, so the file can be neither opened nor created.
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
    // The fault is armed anew for each call. Node 5 already has a file, which must come back
    // unchanged; node 6 has none and must end up without one.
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
  // "third" follows directly on "first", which shows that no part of "second" stayed behind.
  EXPECT_EQ(world.dir.read("TEMP/MXQ5.0"), before + "third\r\n");
}

// The feedback files of one command are found from what the temporary directory was seen to
// hold; another program changing it between two lines must not make a line go to a second
// file, nor the message differ from the file.
TEST(FeedbackFiles, ChangesFromOutsideBetweenTwoLinesAreSeen) {
  // Each case changes the directory after files has written node 20's first line, so whatever it
  // remembers from that write is out of date when the second line comes.
  struct Case {
    const char* what;
    std::function<void(World&)> change;  // after the first line for node 20
    // Node 30 differs from the node written first: its file appears only after the first write,
    // and under a lower-case name.
    uint16_t node;                       // whose second line is written
    const char* file;                    // the file that line must go to
  } cases[] = {
      {"a file made in another case", [](World& w) { w.dir.write("TEMP/mxq30.0", "old\r\n"); },
       30, "TEMP/mxq30.0"},
      {"the file removed", [](World& w) { std::filesystem::remove(w.dir / "TEMP/MXQ20.0"); }, 20,
       "TEMP/MXQ20.0"},
      {"the file appended to",
       [](World& w) { w.dir.write("TEMP/MXQ20.0", w.dir.read("TEMP/MXQ20.0") + "x\r\n"); }, 20,
       "TEMP/MXQ20.0"},
      {"the file renamed to another case",
       [](World& w) {
         std::filesystem::rename(w.dir / "TEMP/MXQ20.0", w.dir / "TEMP/Mxq20.0");
       },
       20, "TEMP/Mxq20.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh World and FeedbackFiles for each case keep one case's remembered names and contents
    // out of the next.
    World world(1, 77);
    FeedbackFiles files(world.state, 0);
    FeedbackFailures failures;
    ASSERT_NE(files.write(20, "first", failures), nullptr);
    c.change(world);
    const std::string* body = files.write(c.node, "second", failures);
    ASSERT_NE(body, nullptr);
    // The returned body has to match the disk, including the "x" line that the appending case put
    // there behind the object's back.
    EXPECT_EQ(*body, world.dir.read(c.file));
    EXPECT_TRUE(body->ends_with("second\r\n"));
    unsigned named = 0;
    for (const auto& e : std::filesystem::directory_iterator(world.dir / "TEMP")) {
      std::string name = e.path().filename().string();
      // Names are compared without regard to case, so a second file such as MXQ30.0 beside mxq30.0
      // raises the count to 2. The cast to unsigned char is needed because toupper is undefined
      // for negative values other than EOF.
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      named += name == "MXQ" + std::to_string(c.node) + ".0";
    }
    EXPECT_EQ(named, 1u);
    EXPECT_EQ(failures.count, 0u);
  }
}

TEST(AbortEditor, RemovesFeedbackAndSpillFilesAndPrintsOnlyForNonzeroCodes) {
  World world(2);
  writeFeedback(world.state, 0, 5, "x");
  writeFeedback(world.state, 1, 6, "y");
  world.dir.write("TEMP/BBSLIST.1", "@6\n");
  world.dir.write("TEMP/CONNECT.0", "@5 6\n");
  // Shares the MXQ5 prefix but has no network number as its extension, so the clean-up must leave
  // it alone.
  world.dir.write("TEMP/MXQ5.NET", "not a feedback file");
  try {
    abortEditor(world.state, kNormalEndCode, "");
  } catch (const EditorExit& exit) {
    // abortEditor ends by throwing EditorExit, which lets the test look at the code and the files
    // afterwards.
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
  // The normal end printed nothing, so the whole console output belongs to this second call.
  EXPECT_EQ(world.console.output(),
            "This system is not listed in NET0.\n\nMERIDOX Aborted! (RC=9)\n");
}

}  // namespace
}  // namespace karv::editor
