// Child programs, started with an argument vector and waited for. No shell is involved, so
// every argument reaches the child exactly as given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace karv::platform {

// Finds a program the way DOS does for a bare name: in the current directory, then in each
// directory of PATH; in each directory the name itself, then the name with ".COM", then with
// ".EXE", each matched ignoring case. A name with a directory part (a backslash, slash or
// drive) is looked up only there, with the same extensions. Returns the host path of the first
// executable regular file found, or an empty string.
std::string findProgram(std::string_view name);

struct [[nodiscard]] RunResult {
  bool started = false;  // false: the program could not be found or started
  int status = -1;       // exit status when it ran (128 + signal number when a signal ended it)
  bool interrupted = false;  // a watched signal arrived and the child was ended (endOnSignal)
};

// Starts the program at hostProgram (a host path, see findProgram) with these arguments
// (argv[1] onwards) and waits for it to end. With endOnSignal, a signal caught by
// watchSignals() (keyboard.h) while it waits ends the child (SIGTERM, then SIGKILL after two
// seconds), so no child outlives an interrupted run.
RunResult runProgram(const std::string& hostProgram, const std::vector<std::string>& args,
                     bool endOnSignal = false);

// A file-size limit (ulimit -f) then makes a write fail with "File too large" instead of
// ending the process with SIGXFSZ, so it is reported and handled like a full disk. Both
// programs call it first thing.
void ignoreFileSizeSignal();

}  // namespace karv::platform
