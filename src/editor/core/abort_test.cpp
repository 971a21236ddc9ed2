/*
 * Checks how abortEditor ends a run: the code it throws, the text it prints and what it leaves in
 * memory and in the TEMP directory. exitCode turns the EditorExit exception into a plain number,
 * so each test can go on to inspect the world afterwards. The cases are a normal end, an abort
 * with loaded networks and an abort before the configuration was read.
 */
#include "editor/core/abort.h"

#include <gtest/gtest.h>

#include "editor/nodedb/network_tables.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::World;

unsigned exitCode(EditorState& state, ReturnCode code, std::string_view message) {
  try {
    abortEditor(state, code, message);
  } catch (const EditorExit& exit) {
    return exit.code;
  }
  // Reached only if no exception came; 9999 matches none of the codes expected below.
  ADD_FAILURE() << "abortEditor returned";
  return 9999;
}

TEST(AbortEditor, CodeZeroPrintsNothing) {
  World w;
  EXPECT_EQ(exitCode(w.state, kNormalEndCode, ""), 0u);
  EXPECT_EQ(w.console.output(), "");
}

TEST(AbortEditor, ReleasesNetworksRemovesTemporaryFilesAndPrintsTheCode) {
  bool aliasesCleared = false;
  EditorServices services = meridoxServices();
  // Replaces just this service and keeps the others, so the networks are released by the real
  // code. The assignment's own value, true, is what the lambda returns.
  services.clearAliases = [&](EditorState&) { return aliasesCleared = true; };
  World w(services, 2);
  for (unsigned n = 0; n < 2; ++n) {
    addNode(w.state, n, 5);
    w.net(n).status = NetStatus::Loaded | NetStatus::Modified;
    w.dir.write("TEMP/BBSLIST." + std::to_string(n), "@5");
    w.dir.write("TEMP/CONNECT." + std::to_string(n), "@5");
    w.dir.write("TEMP/MXQ5." + std::to_string(n), "feedback");
  }
  w.dir.write("TEMP/BBSLIST.NET", "a change file stays");

  EXPECT_EQ(exitCode(w.state, kOwnNodeNotListedCode, "This system is not listed in NET0."), 9u);
  EXPECT_EQ(w.console.output(), "This system is not listed in NET0.\n\nMERIDOX Aborted! (RC=9)\n");
  EXPECT_TRUE(aliasesCleared);
  EXPECT_EQ(w.state.tableMemory, 0u);
  for (unsigned n = 0; n < 2; ++n) {
    EXPECT_TRUE(w.net(n).nodes.empty());
    EXPECT_FALSE(w.net(n).has(NetStatus::Loaded));
    for (const char* name : {"TEMP/BBSLIST.", "TEMP/CONNECT.", "TEMP/MXQ5."}) {
      EXPECT_FALSE(w.exists(name + std::to_string(n))) << name << n;
    }
  }
  EXPECT_TRUE(w.exists("TEMP/BBSLIST.NET"));
}

TEST(AbortEditor, BeforeTheConfigurationIsReadNoFileIsTouched) {
  World w;
  // Skips the first release, the one called with true, while the last one, called with false,
  // still runs. That is why the table memory drops to 0 although the file in TEMP stays.
  w.state.configurationRead = false;
  addNode(w.state, 0, 5);
  w.dir.write("TEMP/BBSLIST.0", "@5");
  EXPECT_EQ(exitCode(w.state, kNoConfigCode, "Cannot load CONFIG.DAT"), 2u);
  EXPECT_EQ(w.console.output(), "Cannot load CONFIG.DAT\n\nMERIDOX Aborted! (RC=2)\n");
  EXPECT_TRUE(w.exists("TEMP/BBSLIST.0"));
  EXPECT_EQ(w.state.tableMemory, 0u);
}

}  // namespace
}  // namespace karv::editor
