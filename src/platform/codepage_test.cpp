/*
 * Checks the code page tables, the parsing of the setting, the locale test and the terminal output
 * that combines them. The environment and the chosen screen page are shared by the whole process,
 * so tests that change them do it under a guard object that restores both at the end of its scope.
 * Most tests walk a table of cases and print the case when it fails.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/terminal.h"

namespace karv::platform {
namespace {

// Sets the three locale variables for one test (nullptr: unset) and puts them back after it.
class Locale {
 public:
  Locale(const char* all, const char* ctype, const char* lang) {
    const char* values[3] = {all, ctype, lang};
    for (int k = 0; k < 3; ++k) {
      // The old value is copied into a string before the variable is changed, because a pointer
      // from getenv may not survive setenv.
      if (const char* old = std::getenv(kNames[k])) saved_[k] = old;
      if (values[k] != nullptr) {
        ::setenv(kNames[k], values[k], 1);
      } else {
        ::unsetenv(kNames[k]);
      }
    }
  }
  ~Locale() {
    for (int k = 0; k < 3; ++k) {
      // An empty optional means the variable was unset before, which is different from set but
      // empty, so it is unset again.
      if (saved_[k]) {
        ::setenv(kNames[k], saved_[k]->c_str(), 1);
      } else {
        ::unsetenv(kNames[k]);
      }
    }
    // Puts back the default page rather than the previous one, so a test that chose another leaves
    // no trace.
    setScreenCodePage(findCodePage(437));
  }

 private:
  // In the same order as the constructor's parameters, since one index serves names, values and
  // saved texts.
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::optional<std::string> saved_[3];
};

TEST(CodePage, TheLocaleDecidesInItsOrderOfPrecedence) {
  struct Case {
    const char *all, *ctype, *lang;
    bool utf8;
  } cases[] = {
      {nullptr, nullptr, "C.UTF-8", true},
      {nullptr, nullptr, "de_DE.utf8", true},
      {nullptr, nullptr, "en_US.UTF-8@euro", true},
      {nullptr, nullptr, "de_DE.ISO-8859-1", false},
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, nullptr, false},
      {"C", nullptr, "C.UTF-8", false},          // LC_ALL first
      {"", "C.UTF-8", "C", true},                // an empty variable does not count
      {nullptr, "POSIX", "en_US.UTF-8", false},  // then LC_CTYPE
      {"C.UTF-8", "C", "C", true},
  };
  for (const Case& c : cases) {
    Locale locale(c.all, c.ctype, c.lang);
    EXPECT_EQ(localeIsUtf8(), c.utf8) << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-")
                                      << " " << (c.lang ? c.lang : "-");
    // The default page 437 is in force here, so a null result can only come from the locale.
    EXPECT_EQ(screenCodePage() != nullptr, c.utf8);
  }
}

TEST(CodePage, SettingTextsNameAPageOrNone) {
  struct Case {
    const char* text;
    bool valid;
    unsigned number;  // 0: none
  } cases[] = {
      {"437", true, 437},        {"cp850", true, 850}, {"CP866", true, 866}, {"852", true, 852},
      {"865", true, 865},        {"none", true, 0},    {"NONE", true, 0},    {"", false, 0},
      {"1252", false, 0},        {"cp", false, 0},     {"437 ", false, 0},   {"utf-8", false, 0},
      {"99999999437", false, 0},
  };
  for (const Case& c : cases) {
    // Starts from a known page, so that a refused text can be shown to leave it alone.
    const CodePage* page = findCodePage(437);
    EXPECT_EQ(parseCodePage(c.text, page), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(page == nullptr ? 0u : page->number, c.number) << c.text;
    } else {
      EXPECT_EQ(page, findCodePage(437)) << c.text;
    }
  }
}

TEST(CodePage, BytesAndCharactersMapBothWays) {
  const CodePage& cp437 = *findCodePage(437);
  // The table begins at byte 0x80, so 0x82 is found at index 2.
  EXPECT_EQ(cp437.high[0x82 - 0x80], u'é');
  EXPECT_EQ(cp437.high[0xC9 - 0x80], u'╔');
  EXPECT_EQ(cp437.high[0xE1 - 0x80], u'ß');
  EXPECT_EQ(byteOf(cp437, U'é'), 0x82);
  EXPECT_EQ(byteOf(cp437, U'═'), 0xCD);
  EXPECT_EQ(byteOf(cp437, U'A'), 'A');
  EXPECT_EQ(byteOf(cp437, U'€'), -1);
  EXPECT_EQ(byteOf(cp437, U'Ж'), -1);
  EXPECT_EQ(byteOf(*findCodePage(866), U'Ж'), 0x86);
  // Every page is one to one, so a byte typed back is the byte shown.
  for (unsigned n : {437u, 850u, 852u, 865u, 866u}) {
    const CodePage& page = *findCodePage(n);
    // The counter is an int because an unsigned char could never pass 0xFF and the loop would not
    // end.
    for (int b = 0x80; b <= 0xFF; ++b) EXPECT_EQ(byteOf(page, page.high[b - 0x80]), b) << n;
  }
  std::string out;
  // One character for each UTF-8 length, from 1 to 4 bytes, 10 bytes in all.
  for (char32_t ch : {U'A', U'é', U'═', U'😀'}) appendUtf8(out, ch);
  EXPECT_EQ(out, "A\xc3\xa9\xe2\x95\x90\xf0\x9f\x98\x80");
}

TEST(CodePage, AUtf8TerminalShowsTheBytesAsTheirCharacters) {
  // The literal is split after \x82 because a hex escape takes every hex digit that follows, and
  // the d of "dle" is one.
  const std::string text =
      "Space N\x82\x82"
      "dle M\x81nchen \xc9\xcd\xbb\x01";
  struct Case {
    const char* lang;
    const CodePage* page;
    std::string shown;
  } cases[] = {
      {"C.UTF-8", findCodePage(437), "Space Néédle München ╔═╗^A"},
      {"C.UTF-8", findCodePage(850), "Space Néédle München ╔═╗^A"},
      {"C.UTF-8", findCodePage(866), "Space NВВdle MБnchen ╔═╗^A"},
      {"C.UTF-8", nullptr,
       "Space N\x82\x82"
       "dle M\x81nchen \xc9\xcd\xbb^A"},
      {"C", findCodePage(437),
       "Space N\x82\x82"
       "dle M\x81nchen \xc9\xcd\xbb^A"},
  };
  // The control byte 0x01 becomes ^A in every case, while the high bytes change only with both a
  // page and a UTF-8 locale. Page 866 shows 0x82 as a Cyrillic letter but shares the box
  // characters with 437.
  for (const Case& c : cases) {
    Locale locale(nullptr, nullptr, c.lang);
    setScreenCodePage(c.page);
    TerminalText t;
    EXPECT_EQ(t.filter(text), c.shown) << c.lang << " " << (c.page ? c.page->number : 0);
  }
}

}  // namespace
}  // namespace karv::platform
