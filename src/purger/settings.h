// The purge settings that start-up fills and the scan reads, and CULDRAVE's exit codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/version.h"

namespace karv::purger {

// One buffer holds the body of every packet, the decoder's output included.
inline constexpr size_t kBodyCapacity = 65534;
// The network whose packets of types 1, 9, 11 and 14 are never answered.
inline constexpr const char* kMainNetworkName = "RADEZUV";

namespace ExitCode {
inline constexpr int Normal = 0;
inline constexpr int OutOfMemory = 1;
inline constexpr int IllegalOption = 2;
inline constexpr int NotKarvNetwork = 3;
inline constexpr int NotOnNetwork = 4;
inline constexpr int OutputNotOpened = 5;
inline constexpr int NodeIndexNotOpened = 6;
inline constexpr int CorruptPendingFile = 7;
inline constexpr int WriteFailed = 8;  // the outbound pending file could not be written
inline constexpr int AlreadyRunning = 9;  // another CULDRAVE works on the same network
inline constexpr int Interrupted = 10;    // stopped by a signal; the next run resumes
inline constexpr int LeftInPlace = 11;    // a pending file could not be opened, taken or read
inline constexpr int NotDecoded = 12;     // the decoder's temporary file could not be written
}  // namespace ExitCode

// The one list of the exit codes: --help prints it, and the README's and the manual page's
// tables hold the same codes (a test compares them).
struct ExitCodeText {
  int code;
  const char* meaning;  // as --help shows it
};
inline constexpr ExitCodeText kExitCodes[] = {
    {ExitCode::Normal, "normal end"},
    {ExitCode::OutOfMemory, "out of memory"},
    {ExitCode::IllegalOption, "illegal option"},
    {ExitCode::NotKarvNetwork, "the network is not a KARV type network"},
    {ExitCode::NotOnNetwork, "this system is not on a network"},
    {ExitCode::OutputNotOpened, "the outbound pending file cannot be opened"},
    {ExitCode::NodeIndexNotOpened, "the node index BBSDATA.IND cannot be opened"},
    {ExitCode::CorruptPendingFile, "corrupted network pending file"},
    {ExitCode::WriteFailed, "the outbound pending file could not be written"},
    {ExitCode::AlreadyRunning, "another CULDRAVE is purging the same network"},
    {ExitCode::Interrupted,
     "interrupted by SIGINT, SIGTERM or SIGHUP; the next run purges the rest"},
    {ExitCode::LeftInPlace, "a pending file could not be opened, taken or read; it stays"},
    {ExitCode::NotDecoded, "the decoder's temporary file could not be written; the packet stays"},
};

struct PurgeSettings {
  std::string dataDirectory = "DATA\\";
  std::string tempDirectory;  // empty: the current directory
  std::string networkDirectory = "DATA\\";
  uint16_t ownNode = 0;
  int16_t networkNumber = 0;
  std::string networkName;
  std::string networkSuffix;  // "." + network name once the network record is read
  std::string instanceText = "XXX";
  uint16_t instanceNumber = 0;
  std::string nodeTag;        // "[" + up to 8 characters of KARV_NODE + "]", or empty
  unsigned ageLimitDays = 0;  // 0: every packet is examined
  uint32_t textSizeLimit = 65534;
  unsigned lineLimit = 10000;  // 0: the whole text is quoted
  unsigned postSwitch = 0;     // 1: undeliverable posts are discarded without notices
  bool mainNetwork = false;
  std::string traceLine;
};

// The decimal number at the start of text the way the C library's atoi reads it (blanks,
// a sign, digits), held within the 32-bit range; found is false when there are no digits.
int64_t leadingNumber(std::string_view text, bool* found = nullptr);

// One purge option ("-30D", "/1p"): sets its value and returns true, or returns false when
// the letter is unknown or the value is out of range.
bool applyOption(std::string_view argument, PurgeSettings& settings);

// The first pass over the arguments: options and network numbers (".3"). Returns the
// arguments that name pending files, in their order. On an illegal option (an argument
// starting with "--" is always one) returns false and stores the argument in *badArgument.
bool firstPass(const std::vector<std::string>& arguments, PurgeSettings& settings,
               std::vector<std::string>& pendingFiles, std::string* badArgument);

// The plain sanity check of a directory string out of a record: no control bytes (a record of
// garbage has them). Files are made only in directories that pass it and exist.
bool plainDirectory(std::string_view directory);

// "\x04" "0R Culdrave v1.54 NET [TAG]->node\r\n".
std::string buildTraceLine(const PurgeSettings& settings);

}  // namespace karv::purger
