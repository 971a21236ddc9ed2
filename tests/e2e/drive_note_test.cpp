// Start-up errors about a path on a DOS drive that no KARV_DRIVE_ variable maps: the program's
// own message stays the first line, and a second line names the variable to set.
#include <gtest/gtest.h>

#include <string>

#include "tests/fixture/world.h"

namespace karv::testing {
namespace {

const std::string kNote = "Drive Q: is not mapped: set KARV_DRIVE_Q to its directory.\n";

TEST(DriveNote, MeridoxSaysWhichVariableIsMissing) {
  World tree(World::meridox);
  tree.addNetwork("ALPHA");
  tree.config.setDataDirectory("Q:\\KARV-NO-SUCH\\DATA\\");
  tree.saveConfig();
  RunOutput r = tree.run({}, "q", {{"KARV_DRIVE_Q", std::nullopt}});
  EXPECT_EQ(r.exitCode, 3);
  const std::string tail = "Cannot load Q:\\KARV-NO-SUCH\\DATA\\STATUS.DAT\n" + kNote +
                           "\nMERIDOX Aborted! (RC=3)\n";
  ASSERT_GE(r.output.size(), tail.size());
  EXPECT_EQ(r.output.substr(r.output.size() - tail.size()), tail) << r.output;

  // Mapped, the same drive works; a relative data directory gets no note.
  World mapped(World::meridox);
  mapped.addNetwork("ALPHA");
  mapped.config.setDataDirectory("Q:\\DATA\\");
  mapped.saveConfig();
  r = mapped.run({}, "q", {{"KARV_DRIVE_Q", mapped.path()}});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("KARV_DRIVE"), std::string::npos);
}

TEST(DriveNote, CuldraveSaysWhichVariableIsMissing) {
  World tree(World::culdrave);
  tree.write("DATA/NETWORKS.DAT",
             std::string(reinterpret_cast<const char*>(
                             makeNetwork("TESTNET", "Q:\\KARV-NO-SUCH\\NET\\", 1234).image().data()),
                         NetworkRecord::kSize));
  RunOptions options;
  options.environment = {{"KARV_DRIVE_Q", std::nullopt}};
  RunOutput r = tree.run({}, options);
  EXPECT_EQ(r.exitCode, 6);
  const std::string tail = "Unable to open node index file.\nQ:\\KARV-NO-SUCH\\NET\\: No such file "
                           "or directory (the directory of TESTNET in DATA\\NETWORKS.DAT).\n" +
                           kNote + "\n";
  ASSERT_GE(r.output.size(), tail.size());
  EXPECT_EQ(r.output.substr(r.output.size() - tail.size()), tail) << r.output;
}

}  // namespace
}  // namespace karv::testing
