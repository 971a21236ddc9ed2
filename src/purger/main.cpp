// CULDRAVE, the mail purger of a KARV network.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"
#include "purger/console.h"
#include "purger/culdrave.h"
#include "purger/settings.h"

namespace {

// Ends with the "Exit codes:" heading because main prints the rows of kExitCodes right after it
// and then kUsageEnd; text added at the end here would separate the heading from its table.
constexpr const char* kUsage =
    "Usage: culdrave [.n] [-<days>D] [-<kb>K] [-<lines>L] [-<0|1>P] [pending file ...]\n"
    "\n"
    "The KARV network mail purger. Start it in the BBS's main directory (where CONFIG.DAT is):\n"
    "it reads the network's pending files (default DEAD.NET), sends back to the queue what may\n"
    "still go, answers undeliverable mail with notices, and appends everything it keeps or\n"
    "writes to the outbound pending file (P1.NET, or P1-P-n.NET for BBS instance n).\n"
    "\n"
    "  .n        purge network n (its index in NETWORKS.DAT) instead of KARV_NET\n"
    "  -nD       age limit, 0-90 days: younger packets go back to the queue unchanged\n"
    "  -nK       text size limit, 1-31 kilobytes: longer returned texts are cut\n"
    "            (-0K is an illegal option: it would leave no room for the trailer)\n"
    "  -nL       quote at most n lines of the undeliverable text (0: all of it)\n"
    "  -1P       drop undeliverable message-base posts without a notice\n"
    "  name      the pending file name.NET of the network directory\n"
    "  -h, -?    print this usage (as --help does), then end\n"
    "  (/ works like -, and the letters may be in either case)\n"
    "\n"
    "A pending file with a compressed-data marker in any packet header is skipped whole and\n"
    "left in place before any of its packets is read: none of them is answered or checked.\n"
    "\n"
    "Exit codes:\n";

constexpr const char* kUsageEnd = "\nSee culdrave(1) for the whole story.\n";


// The arguments that ask for the usage when given alone: --help, and -h and -? (with / for -,
// the letter in either case) as the DOS programs' users type them.
bool asksForUsage(const char* argument) {
  if (std::strcmp(argument, "--help") == 0) return true;
  // The order of the tests keeps the reads inside the string: argument[1] is read only after a
  // leading - or /, argument[2] only when argument[1] is not the terminator. So "-h" passes on,
  // while "", "-" and "-hx" give false.
  if ((argument[0] != '-' && argument[0] != '/') || argument[1] == '\0' || argument[2] != '\0') {
    return false;
  }
  return argument[1] == 'h' || argument[1] == 'H' || argument[1] == '?';
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first so that it covers the whole run: with the signal ignored, a write beyond the file
  // size limit fails with an error instead of ending the process.
  karv::platform::ignoreFileSizeSignal();
  // Counts only as the sole argument; next to others, -h is passed to runCuldrave like the rest.
  if (argc == 2 && asksForUsage(argv[1])) {
    std::fputs(kUsage, stdout);
    for (const karv::purger::ExitCodeText& c : karv::purger::kExitCodes) {
      std::printf("%4d  %s\n", c.code, c.meaning);
    }
    std::fputs(kUsageEnd, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    // The minor version is padded to two digits: 5 prints as 05.
    std::printf("CULDRAVE (KARV Network Mail Purger) %u.%02u [%s]\n", karv::kVersionMajor,
                karv::kVersionMinor, karv::kBuildDate);
    return 0;
  }
  // Leaves out the program name, so a start without arguments gives an empty vector.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  karv::purger::StdoutConsole console;
  // The code is held back until the console has been finished and flushed.
  int code = karv::purger::runCuldrave(arguments, console);
  console.finish();
  console.flush();
  return code;
}
