// MERIDOX's return codes: the one list of them. The code ends with these names through
// abortEditor, the usage text of --help is printed from kReturnCodes, and the README's
// table of return codes holds the same codes (a test compares all three).
#pragma once

#include <cstddef>

namespace karv::editor {

enum ReturnCode : unsigned {
  kNormalEndCode = 0,
  kNoConfigCode = 2,
  kNoStatusCode = 3,
  kBadNetworksFileCode = 4,
  kNoMemoryForDefaultNetworkCode = 5,
  kNotOnAnyNetworkCode = 6,
  kNoMemoryForNetworksCode = 7,
  kOwnNodeNotListedCode = 9,
  kNoDoorFileCode = 10,
  kWrongPasswordCode = 11,
  kTableMemorySpentCode = 12,
  kNoMemoryForDirectivesCode = 13,
  kEndOfInputCode = 14,
  kInterruptedCode = 15,
  kWriteFailedCode = 16,
};

struct ReturnCodeText {
  ReturnCode code;
  const char* meaning;  // as the usage text shows it
};

inline constexpr ReturnCodeText kReturnCodes[] = {
    {kNormalEndCode, "normal end (quit, or the end of -N or -U)"},
    {kNoConfigCode, "CONFIG.DAT cannot be read"},
    {kNoStatusCode, "STATUS.DAT cannot be opened"},
    {kBadNetworksFileCode, "NETWORKS.DAT exists but cannot be read"},
    {kNoMemoryForDefaultNetworkCode, "out of memory for the default network entry"},
    {kNotOnAnyNetworkCode, "this system is not on any network"},
    {kNoMemoryForNetworksCode, "out of memory for the network states"},
    {kOwnNodeNotListedCode, "the own node is missing from the node list"},
    {kNoDoorFileCode, "the door file is missing"},
    {kWrongPasswordCode, "wrong system password"},
    {kTableMemorySpentCode, "out of memory after unloading every other network"},
    {kNoMemoryForDirectivesCode, "out of memory for the directive buffer"},
    {kEndOfInputCode, "standard input ended"},
    {kInterruptedCode, "interrupted by SIGINT, SIGTERM or SIGHUP"},
    {kWriteFailedCode, "ended as asked, but a file it was asked to write was not written"},
};

}  // namespace karv::editor
