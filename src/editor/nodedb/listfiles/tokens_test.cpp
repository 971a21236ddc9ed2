#include "editor/nodedb/listfiles/tokens.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "editor/nodedb/tables/tableops.h"

namespace karv::editor {
namespace {

float slowDollars(const std::string& text) {
  float value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Amounts are read as single precision: the quick path for the usual "D.CC" forms must give
// the very float that reading the decimal text gives, so the stored cents never differ.
TEST(Tokens, DollarAmountsReadLikeDecimalText) {
  char buf[32];
  for (unsigned whole = 0; whole <= 99999; whole += whole < 1000 ? 1 : 97) {
    for (unsigned cents = 0; cents < 100; ++cents) {
      std::snprintf(buf, sizeof buf, "%u.%02u", whole, cents);
      ASSERT_EQ(tokens::leadingDollars(buf), slowDollars(buf)) << buf;
    }
    std::snprintf(buf, sizeof buf, "%u", whole);
    ASSERT_EQ(tokens::leadingDollars(buf), slowDollars(buf)) << buf;
    std::snprintf(buf, sizeof buf, "%u.5", whole);
    ASSERT_EQ(tokens::leadingDollars(buf), slowDollars(buf)) << buf;
  }
  struct Case {
    const char* text;
    float value;
  } cases[] = {{".25", 0.25f},          {"-1.50", -1.5f}, {"+2", 2.0f}, {"0.999", 0.999f},
               {"123456.7", 123456.7f}, {"", 0.0f},       {".", 0.0f},  {"abc", 0.0f},
               {"1.5x", 1.5f},          {"7.", 7.0f}};
  for (const Case& c : cases) EXPECT_EQ(tokens::leadingDollars(c.text), c.value) << c.text;
  // And every cent value written as "%d.%02d" reads back as itself.
  for (int cents = 0; cents <= 32767; ++cents) {
    std::snprintf(buf, sizeof buf, "%d.%02d", cents / 100, cents % 100);
    ASSERT_EQ(centsFromDollars(tokens::leadingDollars(buf)), cents) << buf;
  }
}

// The connection reader takes the usual amounts straight to cents: that must store exactly
// what reading the amount as single precision and converting it stores, clamp included.
TEST(Tokens, PlainCentsStoreWhatTheDollarAmountStores) {
  char buf[32];
  auto same = [&](const char* text) {
    int16_t stored = -1;
    ASSERT_TRUE(tokens::plainCents(text, stored)) << text;
    ASSERT_EQ(stored, centsFromDollars(tokens::leadingDollars(text))) << text;
  };
  for (unsigned cents = 0; cents <= 9999999; cents += cents < 200000 ? 1 : 7919) {
    std::snprintf(buf, sizeof buf, "%u.%02u", cents / 100, cents % 100);
    same(buf);
    std::snprintf(buf, sizeof buf, "%u.%u", cents / 100, cents % 10);
    same(buf);
    std::snprintf(buf, sizeof buf, "%u", cents / 100);
    same(buf);
    std::snprintf(buf, sizeof buf, ".%02u x", cents % 100);
    same(buf);
  }
  for (const char* text : {"00001.5", "7.", "99999.99", "3.25=", "0"}) same(text);
  // Other forms are left to the general reader.
  int16_t stored = 0;
  for (const char* text : {"", ".", "-1.00", "+2", "123456.7", "1.999", "x1"}) {
    EXPECT_FALSE(tokens::plainCents(text, stored)) << text;
  }
}

TEST(Tokens, NumbersWrapOrClampAndNeverReadPastTheText) {
  size_t used = 0;
  EXPECT_EQ(tokens::leadingNumber("70000x", &used), 70000u);
  EXPECT_EQ(used, 5u);
  EXPECT_EQ(tokens::leadingNumber("-5"), 0u - 5u);
  // 10^20 is a multiple of 65536, so 10^20 - 1 leaves 65535 in the low 16 bits.
  EXPECT_EQ(tokens::leadingNumber("99999999999999999999") & 0xFFFF, 65535u);
  EXPECT_EQ(tokens::leadingNumber("+", &used), 0u);
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(tokens::leadingNumber(std::string_view("12", 1)), 1u);
  EXPECT_LT(tokens::leadingClamped("-99999999999999999999999"), -255);
  EXPECT_GT(tokens::leadingClamped("99999999999999999999999"), 255);
}

// The scanners that take eight bytes at a time stop exactly where a byte-by-byte loop stops,
// whatever byte ends the run and wherever it falls in the word, and never look past the end.
TEST(Tokens, WordScannersStopWhereAByteLoopStops) {
  for (size_t length = 0; length <= 19; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string digits(length, '7');
        std::string blanks(length, ' ');
        if (at < length) {
          digits[at] = static_cast<char>(byte);
          blanks[at] = static_cast<char>(byte);
        }
        // The text ends at `length`; the byte after it is a digit and a blank, to be ignored.
        std::string d = digits + "9";
        std::string b = blanks + " ";
        const char* de = d.data() + length;
        const char* be = b.data() + length;
        size_t run = 0;
        while (run < length && tokens::isDigit(d[run])) ++run;
        size_t spaces = 0;
        while (spaces < length && b[spaces] == ' ') ++spaces;
        size_t breaks = 0;
        while (breaks < length && tokens::isBreak(b[breaks])) ++breaks;
        ASSERT_EQ(tokens::digitRun(d.data(), de), run) << length << " " << at << " " << byte;
        ASSERT_EQ(tokens::skipBlanks(b.data(), be) - b.data(), static_cast<ptrdiff_t>(spaces))
            << length << " " << at << " " << byte;
        ASSERT_EQ(tokens::skipBreaks(b.data(), be) - b.data(), static_cast<ptrdiff_t>(breaks))
            << length << " " << at << " " << byte;
      }
    }
  }
  EXPECT_EQ(tokens::digitsValue("4294967296", 10), 0u);  // modulo 2^32, as leadingNumber
}

}  // namespace
}  // namespace karv::editor
