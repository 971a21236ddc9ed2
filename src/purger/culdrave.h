// CULDRAVE, the mail purger: start-up and the run over the pending files.
#pragma once

#include <string>
#include <vector>

#include "purger/console.h"

namespace karv::purger {

// Runs the purger with the command-line arguments after the program name, in the current
// directory, and returns the exit code.
int runCuldrave(const std::vector<std::string>& arguments, Console& console);

}  // namespace karv::purger
