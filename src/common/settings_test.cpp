/*
 * Feeds settings text to the parser and compares both the resulting values and the exact messages,
 * then checks the file defaults and the choice of code page. The parser tests work on strings
 * alone, while the file test needs a temporary directory. The code page test changes environment
 * variables and the screen's code page, which belong to the whole process, so it sets them for
 * each case and puts the page back at the end.
 */
#include "common/settings.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include "platform/codepage.h"
#include "tests/fixture/tempdir.h"

namespace karv {
namespace {

TEST(Settings, ReadsEveryKeyIgnoringCaseAndComments) {
  std::vector<std::string> problems;
  // The input mixes CRLF and LF endings, a comma and a blank between options, and names with a
  // number; the bits add up to 0x1000 | 0x2000 | 0x0001 = 0x3001.
  InstallSettings s = parseSettings(
      "; MERIDOX settings\r\n"
      "# another comment\n"
      "\n"
      "Options = NoCostAccounting, routeafterupdate 0x0001\n"
      "DEFAULTMETHOD=7\n"
      "  editorDirectory =  C:\\KARV\\HELP\\  \n"
      "memorylimit = 4000000\n",
      "MERIDOX.INI", problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(s.options, NoCostAccounting | RouteAfterUpdate | AcceptMethod1UpdatesOnly);
  EXPECT_TRUE(s.has(NoCostAccounting));
  EXPECT_FALSE(s.has(NoAutoSort));
  EXPECT_EQ(s.defaultMethod, 7);
  EXPECT_EQ(s.editorDirectory, "C:\\KARV\\HELP\\");
  EXPECT_EQ(s.memoryLimit, 4000000u);
}

TEST(Settings, BadLinesAreReportedWithTheirNumberAndIgnored) {
  // Each line is broken in one way and paired with its full message.
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"colour = blue", "MERIDOX.INI line 2: unknown key \"colour\""},
      {"options = NoCost", "MERIDOX.INI line 2: unknown option name \"NoCost\""},
      {"options = 0x10000",
       "MERIDOX.INI line 2: option value \"0x10000\" is not a number from 0 to 0xFFFF"},
      {"defaultMethod = 65536",
       "MERIDOX.INI line 2: defaultMethod must be a number from 0 to 65535"},
      {"defaultMethod = -1", "MERIDOX.INI line 2: defaultMethod must be a number from 0 to 65535"},
      {"defaultMethod = 12abc",
       "MERIDOX.INI line 2: defaultMethod must be a number from 0 to 65535"},
      {"memoryLimit = lots", "MERIDOX.INI line 2: memoryLimit must be a number of bytes"},
      {"just words", "MERIDOX.INI line 2: expected \"key = value\""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> problems;
    InstallSettings s =
        parseSettings(std::string("defaultMethod = 3\n") + c.line + "\n", "MERIDOX.INI", problems);
    // Stops the test here, since the next check reads problems[0].
    ASSERT_EQ(problems.size(), 1u) << c.line;
    EXPECT_EQ(problems[0], c.message);
    EXPECT_EQ(s.defaultMethod, 3) << "a bad line must not change the settings: " << c.line;
    EXPECT_EQ(s.options, 0);
  }
  std::vector<std::string> problems;
  // 8192 is 0x2000, the same bit as the name RouteAfterUpdate.
  EXPECT_EQ(parseSettings("options = 8192\n", "X", problems).options, RouteAfterUpdate);
  // A leading zero does not mean octal, which would give 8.
  EXPECT_EQ(parseSettings("defaultMethod = 010\n", "X", problems).defaultMethod, 10);
}

TEST(Settings, MissingFileGivesTheDefaults) {
  // Must come before loadSettings, which looks for the file by a relative name and should find
  // none.
  karv::testing::TempDir dir;
  InstallSettings s = loadSettings();
  EXPECT_EQ(s.options, 0);
  EXPECT_EQ(s.defaultMethod, 0);
  EXPECT_EQ(s.editorDirectory, "");
  EXPECT_EQ(s.memoryLimit, 0u);
  // The lower-case name must be found through the default path, whatever its case.
  dir.write("meridox.ini", "options = NoAutoSort\n");
  EXPECT_EQ(loadSettings().options, NoAutoSort);
}

// The code page: KARV_CODEPAGE wins over MERIDOX.INI's codePage, which wins over 437; a bad
// codePage line is reported like any bad line, a bad KARV_CODEPAGE by chooseCodePage.
TEST(Settings, CodePageFromTheEnvironmentOrTheFile) {
  std::vector<std::string> problems;
  // The text is kept as typed, "cp" included, and not reduced to a number.
  EXPECT_EQ(parseSettings("codepage = cp850\n", "MERIDOX.INI", problems).codePage, "cp850");
  EXPECT_EQ(parseSettings("codePage = 1252\n", "MERIDOX.INI", problems).codePage, "");
  // One message for two calls shows that the cp850 line added none.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], "MERIDOX.INI line 1: codePage must be 437, 850, 852, 865, 866 or none");

  struct Case {
    const char* file;  // codePage of MERIDOX.INI
    const char* env;   // KARV_CODEPAGE, nullptr: unset
    unsigned page;     // 0: none
    const char* problem;
  } cases[] = {
      {"", nullptr, 437, ""},
      {"850", nullptr, 850, ""},
      {"none", nullptr, 0, ""},
      {"850", "866", 866, ""},
      {"none", "437", 437, ""},
      {"850", "none", 0, ""},
      {"850", "utf-8", 850,
       "KARV_CODEPAGE \"utf-8\" is not a code page (437, 850, 852, 865, 866 or none)\n"},
  };
  ::setenv("LANG", "C.UTF-8", 1);
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_CTYPE");
  // Sets or unsets the variable on every pass, so no case inherits the value of the one before.
  for (const Case& c : cases) {
    InstallSettings settings;
    settings.codePage = c.file;
    if (c.env != nullptr) {
      ::setenv("KARV_CODEPAGE", c.env, 1);
    } else {
      ::unsetenv("KARV_CODEPAGE");
    }
    // Has to run before the page is read back, because this call is what sets it. In the "utf-8"
    // case it returns a message and still applies 850 from the settings.
    EXPECT_EQ(chooseCodePage(settings), c.problem) << c.file << " " << (c.env ? c.env : "-");
    const platform::CodePage* page = platform::screenCodePage();
    // A null page stands for none and is compared as 0, which also avoids reading number through
    // it.
    EXPECT_EQ(page == nullptr ? 0u : page->number, c.page)
        << c.file << " " << (c.env ? c.env : "-");
  }
  ::unsetenv("KARV_CODEPAGE");
  // Puts 437 back so that later tests in the same process do not run with the last case's 850.
  platform::setScreenCodePage(platform::findCodePage(437));
}

}  // namespace
}  // namespace karv
