// What a batch job sees in MERIDOX's return code: 0 only when the run ended as asked and every
// write it was asked to make was made; 16 when it ended as asked but a write failed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/fixture/world.h"

namespace karv::testing {
namespace {

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct Case {
  const char* name;
  const char* keys;
  // Makes the write fail; empty: nothing fails.
  std::function<void(World&)> fault;
  int64_t fileSizeLimit;
  int code;
  const char* said;  // a line the failure prints
};

TEST(ExitStatus, AFailedWriteTurnsANormalEndIntoCode16) {
  auto directoryAt = [](const char* rel) {
    return [rel](World& tree) { ::mkdir((tree.path() + "/" + rel).c_str(), 0755); };
  };
  const std::vector<Case> cases = {
      {"routing files written", "!QY", {}, -1, 0, "Writing ALPHA Routing Information..."},
      {"routing file cannot be made", "!QY", directoryAt("NET0/BBSDATA.IND"), -1, 16,
       "No routing file was written; the old ones are kept.\n"},
      {"saved", "SQY", {}, -1, 0, "Writing File:  NET0\\BBSLIST.NET"},
      {"save cannot be made", "SQY", directoryAt("NET0/CALLOUT.NET"), -1, 16,
       "Network not saved; its files stay as they were.\n"},
      {"save on a full disk", "SQY", {}, 64, 16, "Network not saved; its files stay as they were.\n"},
      {"list written with W", "WOUT.LST\r\r\rQY", directoryAt("OUT.LST"), -1, 16,
       "\aUnable to write file:  OUT.LST ("},
      {"edited, saved, then W fails", "E200\rDYQSWOUT.LST\r\r\rQY", directoryAt("OUT.LST"), -1, 16,
       "\aUnable to write file:  OUT.LST ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World tree{World::meridox};
    tree.addNetwork("ALPHA");
    if (c.fault) c.fault(tree);
    RunOptions options;
    options.directory = tree.path();
    options.environment = tree.environment();
    options.input = c.keys;
    options.fileSizeLimit = c.fileSizeLimit;
    RunOutput r = runProgram(tree.program(), {}, options);
    EXPECT_EQ(r.exitCode, c.code) << r.output;
    EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    if (c.code == 16) {
      EXPECT_TRUE(endsWith(r.output, "\nMERIDOX ended with 1 failed write (RC=16)\n")) << r.output;
    } else {
      EXPECT_EQ(r.output.find("RC="), std::string::npos) << r.output;
    }
  }
}

// The nightly recipe on a network directory the editor may not write: the code says so.
TEST(ExitStatus, RoutingFilesInAReadOnlyDirectoryEndWithCode16) {
  World tree{World::meridox};
  tree.addNetwork("ALPHA");
  std::string dir = tree.path() + "/NET0";
  ::chmod(dir.c_str(), 0555);
  if (::access(dir.c_str(), W_OK) == 0) {
    ::chmod(dir.c_str(), 0755);
    GTEST_SKIP() << "running with rights to write any directory";
  }
  RunOutput r = tree.run({}, "!QY");
  ::chmod(dir.c_str(), 0755);
  EXPECT_EQ(r.exitCode, 16) << r.output;
  EXPECT_NE(r.output.find("No routing file was written; the old ones are kept.\n"),
            std::string::npos)
      << r.output;
}

// Every failed write of the run is counted, not only the last.
TEST(ExitStatus, TheLastLineCountsEveryFailedWrite) {
  World tree{World::meridox};
  tree.addNetwork("ALPHA");
  ::mkdir((tree.path() + "/NET0/BBSDATA.NET").c_str(), 0755);
  ::mkdir((tree.path() + "/NET0/CONNECT.NET").c_str(), 0755);
  RunOutput r = tree.run({}, "!SQY");
  EXPECT_EQ(r.exitCode, 16) << r.output;
  EXPECT_TRUE(endsWith(r.output, "\nMERIDOX ended with 2 failed writes (RC=16)\n")) << r.output;
}

}  // namespace
}  // namespace karv::testing
