// CULDRAVE, the mail purger of a KARV network.
#include <string>
#include <vector>

#include "platform/process.h"
#include "purger/console.h"
#include "purger/culdrave.h"

int main(int argc, char** argv) {
  karv::platform::ignoreFileSizeSignal();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  karv::purger::StdoutConsole console;
  int code = karv::purger::runCuldrave(arguments, console);
  console.flush();
  return code;
}
