#include "common/filenames.h"

#include <gtest/gtest.h>

#include <string>

namespace karv {
namespace {

using namespace std::string_literals;

// The names other programs look for: numbers are written plainly (no padding, no sign), a
// directory is taken as given, and a text that goes into a name ends at its first NUL.
TEST(FileNames, AreSpelledAsTheOtherProgramsLookForThem) {
  struct Case {
    std::string made;
    const char* expected;
  };
  const Case cases[] = {
      {regionIndexPath("C:\\NET\\"), "C:\\NET\\BBSLIST.0"},
      {nodeRegionPath("", 255), "BBSLIST.255"},
      {connectionRegionPath("D\\", 999), "D\\CONNECT.999"},
      {regionInfoPath(0), "REGIONS\\REGIONS.0"},
      {areaCodeInfoPath("201-555-0100"), "REGIONS\\REGIONS.201"},
      {areaCodeInfoPath("20"), "REGIONS\\REGIONS.20"},
      {areaCodeInfoPath("2\0"
                        "01"s),
       "REGIONS\\REGIONS.2"},
      {hostListPath("N\\", "SYSOPS\0X"s), "N\\NNSYSOPS.NET"},
      {feedbackFilePath("T\\", 65535, 3), "T\\MXQ65535.3"},
      {feedbackFilePattern("T\\", 0), "T\\MXQ*.0"},
      {nodeSpillPath("T\\", 12), "T\\BBSLIST.12"},
      {recoveryDirectory("T\\", 2), "T\\RECOVER.2\\"},
      {outboundPath("", 0), "P1.NET"},
      {outboundPath("N\\", 65535), "N\\P1-P-65535.NET"},
      {decoderPath("N\\", 7), "N\\DE7.EXE"},
      {decoderProgramName(0), "DE0"},
      {encoderPath("", 65535), "EN65535.EXE"},
      {decoderTempPath("T\\", "XXX"), "T\\TEMPDE.XXX"},
      {messageBaseListPath("N\\", 999), "N\\SUBS.999"},
      {numberedNewsPath("N\\", 255), "N\\KARVNEWS.255"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.made, c.expected);
}

}  // namespace
}  // namespace karv
