// MERIDOX, the network editor.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/version.h"
#include "editor/app/services.h"
#include "editor/app/startup.h"
#include "editor/core/abort.h"
#include "editor/core/console.h"
#include "editor/core/console_ops.h"
#include "editor/core/return_codes.h"
#include "editor/core/state.h"
#include "editor/nodedb/network_tables.h"
#include "platform/commitgroup.h"
#include "platform/keyboard.h"
#include "platform/process.h"

namespace {

// Starts the network editor from the command line. A lone usage or version argument is answered on
// stdout before any console or editor state exists. Otherwise the arguments go to runEditor with a
// state built on a terminal console, and an EditorExit thrown from there becomes the process's
// return code.
constexpr const char* kUsage =
    "Usage: meridox [.n] [-A] [-F<door file>] [-N] [-U]\n"
    "\n"
    "The KARV network editor. Start it in the BBS's main directory (where CONFIG.DAT is).\n"
    "\n"
    "  .n        work on network n (its index in NETWORKS.DAT) instead of KARV_NET\n"
    "  -A        compute the routes and traffic flow from the own node after the log-in\n"
    "  -F<path>  the door file to read when started as a BBS door (default CHAIN.TXT)\n"
    "  -N        process the directives that other nodes sent, then end\n"
    "  -U        also apply the pending node-list and connection updates, then end\n"
    "  -h, -?    print this usage (as --help does), then end\n"
    "  (/A, /F, /N, /U, /h and /? work too; the letters may be in either case)\n"
    "\n"
    "Return codes:\n";


// The arguments that ask for the usage when given alone: --help, and -h and -? (with / for -,
// the letter in either case) as the DOS programs' users type them.
bool asksForUsage(const char* argument) {
  if (std::strcmp(argument, "--help") == 0) return true;
  // The order of these tests keeps the reads inside the string: an empty argument fails on its
  // first character, and "-" stops at its terminator before argument[2] is read. "-hx" is refused
  // because its third character is not the end.
  if ((argument[0] != '-' && argument[0] != '/') || argument[1] == '\0' || argument[2] != '\0') {
    return false;
  }
  return argument[1] == 'h' || argument[1] == 'H' || argument[1] == '?';
}

}  // namespace

int main(int argc, char** argv) {
  karv::platform::ignoreFileSizeSignal();
  // With a second argument, as in "-h -A", this is skipped and both reach runEditor.
  if (argc == 2 && asksForUsage(argv[1])) {
    std::fputs(kUsage, stdout);
    // The codes come from the table, right-aligned in four columns, so 5 prints as "   5".
    for (const karv::editor::ReturnCodeText& c : karv::editor::kReturnCodes) {
      std::printf("%4u  %s\n", static_cast<unsigned>(c.code), c.meaning);
    }
    std::fputs("\nSee meridox(1) for the whole story.\n", stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("MERIDOX (KARV Network Editor) %.2f [%s]\n", karv::kVersion, karv::kBuildDate);
    return 0;
  }
  std::vector<std::string> arguments(argv + 1, argv + argc);
  karv::platform::watchSignals(static_cast<int>(karv::editor::kInterruptedCode));
  karv::editor::TerminalConsole console;
  karv::editor::EditorState state(console, karv::editor::meridoxServices());
  // A save or routing-file write that waits for another editor's says so after a second.
  karv::platform::setLockWaitNotice([&state](std::string_view dir) {
    // A string_view need not end in a NUL, which %s requires, hence the copy.
    std::string shown(dir);
    state.out().print("Waiting for another MERIDOX to finish writing %s...\n", shown.c_str());
  });
  try {
    karv::editor::runEditor(state, arguments);
  } catch (const karv::editor::EditorExit& exit) {
    // If runEditor returns normally, control runs off the end of main, which gives 0.
    return static_cast<int>(exit.code);
  }
}
