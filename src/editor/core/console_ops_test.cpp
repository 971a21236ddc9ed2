/*
 * Runs the console operations against a scripted console: each test queues keys, calls one
 * operation, then compares its result, the recorded output and often the keys left unplayed. Help
 * and region files are written into the test world's directory first, except for the demo help
 * file, which is read from the source tree. A script must hold enough keys, because running out
 * ends the call with an EditorExit exception, as one test checks on purpose.
 */
#include "editor/core/console_ops.h"

#include <gtest/gtest.h>

#include <string>

#include "editor/core/abort.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::World;

// One readLine call: the keys, its arguments, then the returned line and the echo. The last two
// are kept apart because they differ: 21 keys at limit 20 return 20 characters but echo 21.
struct LineCase {
  const char* name;
  std::string keys;
  unsigned limit;
  bool upperCase;
  bool mask;
  std::string result;
  std::string echo;
};

TEST(ReadLine, EditsAndEchoesAsTyped) {
  // In the masked row the limit of 3 keeps "SEC" while all six keys echo "#". In the backspace
  // row, b is stored, then popped and blanked on screen, and c takes its place.
  const LineCase cases[] = {
      {"plain", "abc\r", 20, false, false, "abc", "abc\n"},
      {"upper-cased", "aBc\r", 20, true, false, "ABC", "ABC\n"},
      {"LF ends too", "ab\n", 20, false, false, "ab", "ab\n"},
      {"21st key echoed, not stored", std::string(21, 'x') + "\r", 20, false, false,
       std::string(20, 'x'), std::string(21, 'x') + "\n"},
      {"masked, also beyond the limit", "secret\r", 3, true, true, "SEC", "######\n"},
      {"limit above 80 is 80", std::string(90, 'y') + "\r", 100, false, false, std::string(80, 'y'),
       std::string(90, 'y') + "\n"},
      {"backspace erases", "ab\bc\r", 20, false, false, "ac", "ab\b \bc\n"},
      {"backspace at an empty line rings", "\b\ba\r", 20, false, false, "a", "\a\aa\n"},
      {"bell echoed, not stored", "a\ab\r", 20, false, false, "ab", "a\ab\n"},
      {"tab is stored", "a\tb\r", 20, false, false, "a\tb", "a\tb\n"},
      {"masked backspace still erases", "ab\b\r", 20, false, true, "a", "##\b \b\n"},
  };
  // A new World for each row, since the console accumulates output and keeps unplayed keys.
  for (const LineCase& c : cases) {
    World world;
    world.console.addKeys(c.keys);
    EXPECT_EQ(readLine(world.state, c.limit, c.upperCase, c.mask), c.result) << c.name;
    EXPECT_EQ(world.console.output(), c.echo) << c.name;
  }
}

// The returned count is of characters in the line, not digits: " 5" gives 2 with value 5. A
// refused line gives 0.
struct NumberCase {
  const char* name;
  std::string keys;
  uint32_t minimum, maximum;
  unsigned returned;
  uint32_t value;  // starts as 77
};

TEST(ReadNumber, AcceptsOnlyNumbersInRange) {
  // A maximum of 1439 allows four keys. "14390" loses its last key and is accepted as 1439,
  // whereas "1440" fits whole and fails the range check.
  const NumberCase cases[] = {
      {"in range", "90\r", 0, 1439, 2, 90},
      {"upper bound", "1439\r", 0, 1439, 4, 1439},
      {"above the maximum", "1440\r", 0, 1439, 0, 77},
      {"fifth digit not stored", "14390\r", 0, 1439, 4, 1439},
      {"empty line", "\r", 0, 1439, 0, 77},
      {"not a number", "ab\r", 0, 1439, 0, 77},
      {"leading blank skipped", " 5\r", 0, 1439, 2, 5},
      {"leading digits taken", "12x\r", 0, 1439, 3, 12},
      {"below the minimum", "0\r", 1, 255, 0, 77},
      {"zero allowed", "0\r", 0, 1440, 1, 0},
      {"ten digits", "4294967295\r", 0, 4294967295u, 10, 4294967295u},
      {"single digit range", "7\r", 0, 9, 1, 7},
  };
  for (const NumberCase& c : cases) {
    World world;
    world.console.addKeys(c.keys);
    // A start value that no row types, so a refused call that stored anything would show.
    uint32_t value = 77;
    EXPECT_EQ(readNumber(world.state, c.minimum, c.maximum, value), c.returned) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
}

TEST(AskYesNo, AcceptsTheKeysItsOptionsAllow) {
  struct Case {
    std::string keys;
    unsigned options;
    YesNoAnswer answer;
    std::string left;  // keys not played
  };
  // In "cqn" with only Q allowed, c is swallowed, q answers and n stays queued. The x in the third
  // row shows that an unknown key is passed over as well.
  const Case cases[] = {
      {"y", 0, YesNoAnswer::Yes, ""},
      {"Nx", 0, YesNoAnswer::No, "x"},
      {"\rqcxy", 0, YesNoAnswer::Yes, ""},  // Enter, Q and C are ignored without options
      {"\ry", YesNo::Enter, YesNoAnswer::No, "y"},
      {"qy", YesNo::Q, YesNoAnswer::Quit, "y"},
      {"cy", YesNo::C, YesNoAnswer::Change, "y"},
      {"cqn", YesNo::Q, YesNoAnswer::Quit, "n"},
  };
  for (const Case& c : cases) {
    World world;
    world.console.addKeys(c.keys);
    EXPECT_EQ(askYesNo(world.state, c.options), c.answer) << c.keys;
    // What is left proves that the call stopped at the first accepted key and read nothing ahead.
    EXPECT_EQ(world.console.pendingKeys(), c.left) << c.keys;
    EXPECT_EQ(world.console.output(), "") << c.keys;  // nothing echoed
  }
}

TEST(AskYesNo, QuestionMarkShowsHelpSixAndKeepsWaiting) {
  World world;
  // The literals are split after \xFE because a hex escape takes in every hex digit that follows,
  // so the 6 would become part of it. The end mark is followed by 7, not 0, so there is no pause
  // and y is free to answer.
  world.dir.write("MERIDOX.MSG",
                  "\xFE"
                  "6Answer Y or N.\n\xFE"
                  "7other");
  world.console.addKeys("?y");
  EXPECT_EQ(askYesNo(world.state, 0), YesNoAnswer::Yes);
  EXPECT_EQ(world.console.output(), "\n\nAnswer Y or N.\n");
}

TEST(ReadKey, UpperCasesAndEchoesWithNewline) {
  World world;
  world.console.addKeys("q#");
  EXPECT_EQ(readKey(world.state), 'Q');
  EXPECT_EQ(readKey(world.state), '#');
  EXPECT_EQ(world.console.output(), "Q\n#\n");
}

TEST(EndOfInput, EndsTheEditorWithCode14) {
  World world;
  world.console.addKeys("ab");
  try {
    // After a and b the script is empty, so the third wait reports the end of input and control
    // leaves readLine by exception.
    readLine(world.state, 20, false, false);
    FAIL() << "readLine returned at the end of input";
  } catch (const EditorExit& exit) {
    EXPECT_EQ(exit.code, 14u);
  }
  // The echoed "ab" has no newline after it because Enter was never read; the message follows
  // directly.
  EXPECT_EQ(world.console.output(), "abEnd of input.\n\nMERIDOX Aborted! (RC=14)\n");
}

TEST(ShowHelp, ShowsOneSectionAndPausesWhenAsked) {
  // Section 2 pauses (its end mark is followed by "0"); section 3 is the last one.
  const std::string file =
      "preamble\xFE"
      "1\nfirst\n\xFE"
      "2\nsecond\n\xFE"
      "03\nthird\n";
  // waits tells whether the single queued key should be used up by the pause or still be there
  // afterwards.
  struct Case {
    unsigned section;
    std::string output;
    bool waits;
  };
  // Two of the leading newlines come from showHelp, the third from the line break after the
  // section number, or from the message itself. The mark "03" does double duty: its 0 makes
  // section 2 pause, and it still reads as section 3. The preamble has no mark, so it is not
  // section 0.
  const Case cases[] = {
      {1, "\n\n\nfirst\n", false},
      {2, "\n\n\nsecond\n[PAUSE]\r", true},
      {3, "\n\n\nthird\n", false},
      {4, "\n\n\nHelp not available.\n", false},
      {0, "\n\n\nHelp not available.\n", false},
  };
  for (const Case& c : cases) {
    World world;
    world.state.configuration.setTextDirectory("TEXT\\");
    world.writeText("TEXT/MERIDOX.MSG", file);  // CR LF on disk, read as LF
    world.console.addKeys("k");
    showHelp(world.state, c.section);
    EXPECT_EQ(world.console.output(), c.output) << c.section;
    EXPECT_EQ(world.console.pendingKeys(), c.waits ? "" : "k") << c.section;
  }
}

TEST(ShowHelp, TakesTheEditorDirectoryFirstAndReportsAMissingFile) {
  World world;
  world.state.configuration.setTextDirectory("TEXT\\");
  world.dir.write("TEXT/MERIDOX.MSG",
                  "\xFE"
                  "5text directory");
  // The Ctrl-Z cuts the text before the next mark, so section 5 runs to the end of the text and
  // section 6 does not exist.
  world.dir.write("HELP/MERIDOX.MSG",
                  "\xFE"
                  "5editor directory\x1a\xFE"
                  "6after ctrl-z");
  world.state.settings.editorDirectory = "HELP\\";
  showHelp(world.state, 5);
  showHelp(world.state, 6);  // the file ends at the Ctrl-Z
  EXPECT_EQ(world.console.output(), "\n\neditor directory\n\n\nHelp not available.\n");

  world.console.clearOutput();
  // A set editor directory is the only one tried: TEXT still holds a section 5, yet it is not
  // used. The message has one newline before it because showHelp returns before writing its usual
  // two.
  world.state.settings.editorDirectory = "NOWHERE\\";
  showHelp(world.state, 5);
  EXPECT_EQ(world.console.output(), "\nHelp not available.\n");
}

TEST(ShowHelp, TheDemoHelpFileHasEveryScreensSectionAndFitsTheScreen) {
  World world;
  world.state.settings.editorDirectory = std::string(KARV_SOURCE_DIR) + "/demo/TEXT/";
  for (unsigned section = 0; section <= 11; ++section) {
    world.console.clearOutput();
    // Gives a section that pauses a key to read; without one the wait would end in EditorExit.
    world.console.addKeys("k");
    showHelp(world.state, section);
    std::string out = world.console.output();
    EXPECT_EQ(out.find("Help not available"), std::string::npos) << section;
    EXPECT_GT(out.size(), 40u) << section;
    size_t lines = 0;
    // Splits at LF only, so "[PAUSE]\r" belongs to the last line. A final piece without LF counts
    // as a line, and the two newlines showHelp writes first count too.
    for (size_t at = 0, next; at < out.size(); at = next + 1, ++lines) {
      next = out.find('\n', at);
      if (next == std::string::npos) next = out.size();
      EXPECT_LE(next - at, 79u) << section << ": " << out.substr(at, next - at);
    }
    EXPECT_LE(lines, 26u) << section;
  }
}

TEST(LookupRegion, ExchangeFileFirstThenAreaCodes) {
  struct Case {
    const char* name;
    const char* exchanges;  // REGIONS.212, nullptr: missing
    const char* areaCodes;  // REGIONS.DAT, nullptr: missing
    const char* region;
  };
  // The phone below gives key 555 for the exchange file and 212 for the area codes. In the row
  // with the number before any name, 555 matches while no name is set, so the region is empty.
  const Case cases[] = {
      {"exchange listed", "Bronx\r\n718\r\nManhattan\r\n555\r\n", "New York\r\n212\r\n",
       "Manhattan"},
      {"exchange not listed", "Bronx\r\n718\r\n", "Jersey\r\n201\r\nNew York\r\n212\r\n",
       "New York"},
      {"no exchange file", nullptr, "New York\n212\n", "New York"},
      {"listed nowhere", "Bronx\n718\n", "Jersey\n201\n", ""},
      {"no files", nullptr, nullptr, ""},
      {"number before any name", "555\nManhattan\n", nullptr, ""},
      {"ctrl-z and CR separate lines",
       "Harlem\x1a"
       "555\r",
       nullptr, "Harlem"},
  };
  for (const Case& c : cases) {
    World world;
    // nullptr leaves the file out altogether, so the look-up has to go on without it.
    if (c.exchanges != nullptr) world.dir.write("REGIONS/REGIONS.212", c.exchanges);
    if (c.areaCodes != nullptr) world.dir.write("REGIONS/REGIONS.DAT", c.areaCodes);
    EXPECT_EQ(lookupRegion(world.state, "212-555-0142"), c.region) << c.name;
  }
}

TEST(LookupRegion, ShortOrEmptyPhonesFindNothing) {
  World world;
  // The "0" line is a trap: an empty phone gives key 0, but that line is taken as a name, so
  // nothing matches. "2" has no exchange part and is found by its area code alone.
  world.dir.write("REGIONS/REGIONS.DAT", "Somewhere\n0\n\nElsewhere\n2\n");
  EXPECT_EQ(lookupRegion(world.state, ""), "");
  EXPECT_EQ(lookupRegion(world.state, "21"), "");
  EXPECT_EQ(lookupRegion(world.state, "2"), "Elsewhere");
}

TEST(LeadingNumber, ReadsLikeAtol) {
  EXPECT_EQ(leadingNumber("  42abc"), 42);
  EXPECT_EQ(leadingNumber("-7"), -7);
  EXPECT_EQ(leadingNumber("+3"), 3);
  EXPECT_EQ(leadingNumber("x1"), 0);
  EXPECT_EQ(leadingNumber(""), 0);
  // Too large for a 32-bit or a 64-bit long, so the result is the limit on either.
  EXPECT_EQ(leadingNumber("99999999999999999999999"), LONG_MAX);
}

}  // namespace
}  // namespace karv::editor
