#include "purger/notice.h"

#include <gtest/gtest.h>

#include <string>

namespace karv::purger {
namespace {

// The notice body from the trace line (here "<T>") on, or "(none)" when not answered.
std::string quotedPart(const std::string& body, unsigned lineLimit = 0) {
  PurgeSettings settings;
  settings.ownNode = 1234;
  settings.traceLine = "<T>";
  settings.lineLimit = lineLimit;
  ReturnedPacket returned;
  returned.header.to_user = 3;
  returned.body = reinterpret_cast<const uint8_t*>(body.data());
  returned.length = body.size();
  returned.toText = "3";
  returned.destinations = "@77";
  returned.typeText = "2/0";
  PacketHeader header;
  std::string notice;
  if (!buildNotice(returned, settings, header, notice)) return "(none)";
  EXPECT_EQ(header.length, notice.size());
  return notice.substr(notice.find("<T>") + 3);
}

std::string quoted(const std::string& subject, const std::string& date) {
  return " \rSubj:  " + subject + "\r\nTo  :  3@77\r\nDate:  " + date + "\r\nType:  2/0\r\n\r\n";
}

TEST(Notice, LinesEndAtCrOrLfAndTheNextStartsAfterTheLaterOfBoth) {
  using namespace std::string_literals;
  struct Case {
    std::string body;  // without the NUL after it
    std::string expected;
  };
  const Case cases[] = {
      {"T\0S\r\nD\r\nText"s, quoted("T", "D") + "Text\0"s},
      {"T\0S\nD\nText"s, quoted("T", "D") + "Text\0"s},
      {"T\0S\rD\rText"s, quoted("T", "D") + "Text\0"s},
      // A lone CR and a later LF: what lies between them belongs to neither line.
      {"T\0S\rlost\nD\r\nText"s, quoted("T", "D") + "Text\0"s},
      {"T\0S\r\nD"s, quoted("T", "D") + "\0"s},  // no line after the date: empty text
      {"T\0S\r\nD\r\n"s, quoted("T", "D") + "\0"s},
      {"T\0S"s, "(none)"},  // no date line
      {"T\0"s, "(none)"},   // no sender line
      {"T"s, "(none)"},     // nothing after the title at all
      {"Ti\rtle\0S\r\nD\r\nX"s, quoted("Ti", "D") + "X\0"s},
      // Control lines: past the later of their first LF and first CR.
      {"T\0S\r\nD\r\n\x04"
       "1a\r\n\x04"
       "2b\nc\rText"s,
       "\x04"
       "1a\r\n\x04"
       "2b\nc\r"s +
           quoted("T", "D") + "Text\0"s},
      {"T\0S\r\nD\r\n\x04\x04"
       "3"s,
       "\x04\x04"s + quoted("T", "D") + "3\0"s},
  };
  for (const Case& c : cases) EXPECT_EQ(quotedPart(c.body), c.expected) << c.body;
}

TEST(Notice, LineLimitCountsLineFeedsFromTheSecondCharacter) {
  using namespace std::string_literals;
  const std::string trailer(kTruncationTrailer);
  EXPECT_EQ(quotedPart("T\0S\r\nD\r\n\na\nb\nc"s, 1), quoted("T", "D") + "\na\nb" + trailer + '\0');
  EXPECT_EQ(quotedPart("T\0S\r\nD\r\na\nb"s, 1), quoted("T", "D") + "a\nb" + '\0');
}

TEST(Notice, TitleLimitsAndTheNoticeTitle) {
  using namespace std::string_literals;
  std::string t90(90, 'a'), t91(91, 'b');
  EXPECT_EQ(quotedPart(t90 + "\0S\r\nD\r\n"s), quoted(t90.substr(0, 72), "D") + '\0');
  EXPECT_EQ(quotedPart(t91 + "\0S\r\nD\r\n"s), "(none)");
  EXPECT_EQ(quotedPart(std::string(kNoticeTitle) + "\0S\r\nD\r\n"s), "(none)");
  // Only the exact title counts.
  EXPECT_NE(quotedPart(std::string(kNoticeTitle) + " \0S\r\nD\r\n"s), "(none)");
}

}  // namespace
}  // namespace karv::purger
