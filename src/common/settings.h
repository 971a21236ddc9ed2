// MERIDOX's installation settings, kept in the text file MERIDOX.INI in the current
// directory:
//
//   ; comment            # comment
//   options = NoCostAccounting RouteAfterUpdate     (names, or a number: 0x2000, 8192)
//   defaultMethod = 1                               (0-65535)
//   editorDirectory = C:\KARV\HELP\                 (a DOS directory string)
//   memoryLimit = 4000000                           (bytes of table memory; 0: no limit)
//   codePage = 437                                  (437, 850, 852, 865, 866 or none)
//
// Keys and option names are matched ignoring case. A missing file gives the defaults (no
// options, method 0, no editor directory, no limit, code page 437). A bad line is reported
// and ignored.
//
// codePage is the DOS code page of the BBS's texts as a UTF-8 terminal shows and types them
// (platform/codepage.h); the environment variable KARV_CODEPAGE, when set, wins over it, for
// both programs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/filenames.h"

namespace karv {

// InstallOptions bits.
enum InstallOption : uint16_t {
  AcceptMethod1UpdatesOnly = 0x0001,
  NoNodesFromConnections = 0x0010,
  RejectPlainUpdates = 0x0020,
  ShowNetworksAtStart = 0x0040,
  RaiseStatusDates = 0x0080,
  RefreshSubscribersAfterUpdate = 0x0100,
  NoAutoSort = 0x0200,
  SubscriberNames = 0x0400,
  UpdatesToOutFiles = 0x0800,
  NoCostAccounting = 0x1000,
  RouteAfterUpdate = 0x2000,
};

struct InstallSettings {
  uint16_t options = 0;
  uint16_t defaultMethod = 0;
  std::string editorDirectory;
  uint64_t memoryLimit = 0;  // 0: no limit
  std::string codePage;      // as written ("437", "none"); empty: not set

  bool has(InstallOption bit) const { return (options & bit) != 0; }
};

// Parses the text of a settings file. Each bad line adds one message to problems, of the form
// "MERIDOX.INI line 3: unknown key \"colour\"" (fileName names the file).
InstallSettings parseSettings(std::string_view text, std::string_view fileName,
                              std::vector<std::string>& problems);

// Reads the settings file at dosPath (defaults when it is missing) and prints each problem as
// one line on standard output.
InstallSettings loadSettings(std::string_view dosPath = kSettingsFile);

// Sets the code page of the screen and the keyboard (platform::setScreenCodePage):
// KARV_CODEPAGE when it names one, else the settings' codePage, else 437. Returns the line to
// print when KARV_CODEPAGE names none ("" otherwise).
std::string chooseCodePage(const InstallSettings& settings);

}  // namespace karv
