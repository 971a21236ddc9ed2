// karvmap: draws one network of a BBS tree, its regions, coordinators and the routes from the
// own node, as a Graphviz graph (DOT, or SVG through Graphviz's dot).
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/filenames.h"
#include "common/format.h"
#include "common/records.h"
#include "common/settings.h"
#include "common/timeservice.h"
#include "common/version.h"
#include "editor/core/abort.h"
#include "editor/core/console.h"
#include "editor/core/files.h"
#include "editor/core/state.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "editor/nodedb/services.h"
#include "editor/routing/routes.h"
#include "map/graph.h"
#include "platform/dospath.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/keyboard.h"
#include "platform/process.h"

namespace {

using namespace karv;

// Goes to standard output when asked for and to standard error after bad arguments. The exit codes
// listed in it must agree with the Exit values.
constexpr const char* kUsage =
    "Usage: karvmap [.n] [-n <nodes>] [-o <file>]\n"
    "\n"
    "Draws a KARV network of the BBS whose main directory (where CONFIG.DAT is) is the current\n"
    "directory: its nodes by region, the coordinators, and the route tree from this system with\n"
    "the first hops and the traffic flow; nodes without a route are set apart. It reads the\n"
    "node list, the connection list and STATUS.DAT and computes the routes as MERIDOX's \"!\"\n"
    "does; it writes nothing into the BBS tree.\n"
    "\n"
    "  .n          draw network n (its index in NETWORKS.DAT) instead of KARV_NET's (else\n"
    "              the number KARV_NET.DAT starts with, else 0)\n"
    "  -n <nodes>  draw at most this many nodes, the busiest first (default 100; 0: all)\n"
    "  -o <file>   write to this file: SVG when its name ends in .svg (needs Graphviz's dot),\n"
    "              else DOT; without -o the DOT text goes to standard output\n"
    "\n"
    "Exit codes: 0 done, 1 bad arguments, 2 the BBS files or the network cannot be read,\n"
    "3 the picture cannot be written.\n"
    "\n"
    "See karvmap(1) for the whole story.\n";

enum Exit { kDone = 0, kBadArguments = 1, kCannotRead = 2, kCannotWrite = 3 };

// The editor's console, silent: the list readers' and the route computation's progress lines
// are not part of the picture, and no key is ever asked for.
class QuietConsole : public editor::Console {
 public:
  // Code that does ask for a key is told that input has ended, instead of waiting on the terminal.
  int getKey() override { return platform::kEndOfInput; }
  void write(std::string_view) override {}
};

// The defaults carry meaning: no network leaves the choice to KARV_NET and the start file, and an
// empty output means standard output.
struct Arguments {
  std::optional<long> network;
  map::MapOptions options;
  std::string output;
};

bool parseNumber(const char* text, long& value) {
  // strtol itself would accept leading blanks and a sign, so the first character must be a digit.
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  // The number must fill the whole text and fit 16 bits: "12" passes, "12x" and "65536" fail. A
  // number too big for long comes back as the largest long and fails the range test too. After a
  // failure value may still have changed.
  return *end == '\0' && value >= 0 && value <= 65535;
}

// Takes the arguments from left to right; a repeated option overrides the earlier one, and the
// first argument that does not fit ends the parse with false.
bool parseArguments(int argc, char** argv, Arguments& a) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    long value = 0;
    // A lone dot is too short for this branch and ends up refused below; ".3" hands "3" to the
    // number parser.
    if (arg.size() > 1 && arg[0] == '.') {
      if (!parseNumber(argv[i] + 1, value)) return false;
      a.network = value;
    } else if (arg == "-n" && i + 1 < argc) {
      if (!parseNumber(argv[++i], value)) return false;
      a.options.cap = static_cast<size_t>(value);
    } else if (arg == "-o" && i + 1 < argc) {
      a.output = argv[++i];
      // An empty name would later be taken for standard output, so it is refused here.
      if (a.output.empty()) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool endsWithSvg(const std::string& name) {
  // Something must stand before the extension: "a.SVG" counts, a file named just ".svg" does not.
  return name.size() > 4 && platform::equalsIgnoreCase(name.substr(name.size() - 4), ".svg");
}

// A note for a path on a drive that no KARV_DRIVE_ variable maps (empty when there is none).
std::string driveNote(std::string_view dosPath) {
  std::string variable = platform::missingDriveVariable(dosPath);
  // The last character of the variable's name is the drive letter, as in KARV_DRIVE_C for drive C.
  return variable.empty() ? std::string()
                          : format("%s is not set, so drive %c: is read as /\n",
                                   variable.c_str(), variable.back());
}

// Reads the BBS files and loads the chosen network; returns its index, or -1 after a message.
int loadChosenNetwork(editor::EditorState& state, const Arguments& a) {
  // CONFIG.DAT has to come first, because the paths of the other files are built from the data
  // directory it names.
  std::optional<std::string> config = editor::readWholeFile(state, configFilePath(), false);
  if (!config) {
    std::fprintf(stderr, "karvmap: cannot read CONFIG.DAT (start karvmap in the BBS's main "
                         "directory)\n");
    return -1;
  }
  state.configuration = ConfigRecord(std::vector<uint8_t>(config->begin(), config->end()));
  state.configurationRead = true;
  std::string dataDirectory = state.configuration.dataDirectory();
  std::string statusPath = statusFilePath(dataDirectory);
  // A missing STATUS.DAT is no error; the status then stays as the state was constructed with it.
  if (std::optional<std::string> status = editor::readWholeFile(state, statusPath, false)) {
    state.status = StatusRecord(std::vector<uint8_t>(status->begin(), status->end()));
  }
  std::string networksPath = networksFilePath(dataDirectory);
  if (std::optional<std::string> bytes = editor::readWholeFile(state, networksPath, false)) {
    // The division drops an incomplete record at the end of the file. The limit keeps every index
    // within the 16 bits of currentNetwork.
    size_t count = std::min<size_t>(bytes->size() / NetworkRecord::kSize, 65535);
    for (size_t i = 0; i < count; ++i) {
      state.networks.emplace_back(reinterpret_cast<const uint8_t*>(bytes->data()) +
                                  i * NetworkRecord::kSize);
    }
  }
  // Without any network record, a node number in the configuration is enough to make up one
  // network that lives in the data directory. A node number of 0 leaves the list empty, which is
  // reported below.
  if (state.networks.empty() && state.configuration.ownNodeNumber() != 0) {
    NetworkRecord record;
    record.setName("RADEZuv");
    record.setDirectory(dataDirectory);
    record.setNodeNumber(state.configuration.ownNodeNumber());
    state.networks.push_back(record);
  }
  if (state.networks.empty()) {
    std::fprintf(stderr, "karvmap: this system is not on any network (%s)\n%s",
                 networksPath.c_str(), driveNote(networksPath).c_str());
    return -1;
  }
  for (NetworkRecord& record : state.networks) record.cutDirectory();
  // One state for each record, under the same index, must exist before a network is loaded.
  state.states.resize(state.networks.size());

  long number = 0;
  // The first source present decides, even when its text is not a number: KARV_NET set to "abc"
  // gives 0, and the start file is not read.
  if (a.network) {
    number = *a.network;
  } else if (std::optional<std::string> value = platform::getEnv("KARV_NET")) {
    number = std::strtol(value->c_str(), nullptr, 10);
  } else if (std::optional<std::string> text =
                 editor::readWholeFile(state, startNetworkFilePath(), false)) {
    // As MERIDOX and CULDRAVE choose it: the number the file starts with.
    number = std::strtol(text->c_str(), nullptr, 10);
  }
  // The environment and the file can yield a negative number, which the argument parser does not
  // let through, so both ends are tested. With 3 networks, 0 to 2 are accepted.
  if (number < 0 || static_cast<size_t>(number) >= state.networks.size()) {
    std::fprintf(stderr, "karvmap: there is no network %ld (NETWORKS.DAT lists %zu)\n", number,
                 state.networks.size());
    return -1;
  }
  unsigned net = static_cast<unsigned>(number);
  state.currentNetwork = static_cast<uint16_t>(net);
  editor::loadNetwork(state, net, false);
  const NetworkRecord& record = state.record(net);
  editor::NodeRecord* own = state.network(net).nodes.find(record.nodeNumber());
  // The route computation starts from this record, so a missing or deleted own node ends the run
  // here.
  if (own == nullptr || own->isDeleted()) {
    std::fprintf(stderr, "karvmap: this system (@%u) is not listed in %s\n%s",
                 record.nodeNumber(), record.name().c_str(),
                 driveNote(record.directory()).c_str());
    return -1;
  }
  // Fills in the hops, via, firstHop and flow that the drawing reads, so it must run after loading
  // and before networkDot.
  editor::computeRoutes(state, net, *own);
  return static_cast<int>(net);
}

int writePicture(const std::string& dot, const std::string& output) {
  if (output.empty()) {
    std::fwrite(dot.data(), 1, dot.size(), stdout);
    return std::fflush(stdout) == 0 ? kDone : kCannotWrite;
  }
  bool svg = endsWithSvg(output);
  // For "map.svg" the DOT text goes to "map.svg.dot.tmp", beside the picture; otherwise the output
  // file itself receives it.
  std::string dotFile = svg ? output + ".dot.tmp" : output;
  // From here on an interrupt (Ctrl-C, SIGTERM, a hang-up) is caught, so the DOT temporary
  // and a half-drawn picture are removed and dot is ended before karvmap dies of the signal.
  if (svg) platform::watchSignals(128 + SIGTERM);
  {
    std::ofstream file(dotFile, std::ios::binary | std::ios::trunc);
    file.write(dot.data(), static_cast<std::streamsize>(dot.size()));
    // Closing flushes the last buffered bytes, so the test must follow it to notice, say, a disk
    // that fills up at the end.
    file.close();
    if (!file) {
      std::fprintf(stderr, "karvmap: cannot write %s\n", dotFile.c_str());
      std::remove(dotFile.c_str());
      return kCannotWrite;
    }
  }
  if (!svg) return kDone;
  std::string program = platform::findProgram("dot");
  int result = kDone;
  if (program.empty()) {
    std::fprintf(stderr,
                 "karvmap: Graphviz's dot is not installed, so no SVG; write DOT with -o %.*s.dot"
                 " or install graphviz\n",
                 static_cast<int>(output.size() - 4), output.c_str());
    result = kCannotWrite;
  } else if (platform::pendingSignal() == 0) {
    platform::RunResult run =
        platform::runProgram(program, {"-Tsvg", "-o", output, dotFile}, true);
    if (run.interrupted) {
      std::remove(output.c_str());
    } else if (!run.started || run.status != 0) {
      std::fprintf(stderr, "karvmap: dot could not make %s\n", output.c_str());
      result = kCannotWrite;
    }
  }
  // Dot has finished with its input by now. The removal must stand before the raise below, which
  // normally does not return.
  std::remove(dotFile.c_str());
  if (int sig = platform::pendingSignal(); sig != 0) {
    std::fprintf(stderr, "karvmap: interrupted, %s not written\n", output.c_str());
    // With the default action restored, raising the signal again ends the process by that signal,
    // so a calling shell sees an interruption rather than an ordinary exit code.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // Help and version are recognised only as the sole argument; among others the parser refuses
  // them.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return kDone;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("karvmap (KARV network map) %u.%02u\n", kVersionMajor, kVersionMinor);
    return kDone;
  }
  Arguments arguments;
  if (!parseArguments(argc, argv, arguments)) {
    std::fputs(kUsage, stderr);
    return kBadArguments;
  }
  time_init();
  if (!time_zone_problem().empty()) std::fputs(time_zone_problem().c_str(), stderr);
  // Declared before the state that is given it, so it is destroyed after the state.
  QuietConsole console;
  editor::EditorState state(console, editor::nodeDatabaseServices());
  // MERIDOX's settings decide how routes are costed; a problem in them goes to standard
  // error, never into the picture on standard output.
  std::vector<uint8_t> settingsBytes;
  // An unreadable settings file is passed over in silence and the state's default settings apply.
  if (platform::readFileBytes(kSettingsFile, settingsBytes)) {
    std::vector<std::string> problems;
    state.settings = parseSettings(
        std::string_view(reinterpret_cast<const char*>(settingsBytes.data()), settingsBytes.size()),
        kSettingsFile, problems);
    for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
  }
  std::string dot;
  try {
    int net = loadChosenNetwork(state, arguments);
    // The reason has already been printed by the loader.
    if (net < 0) return kCannotRead;
    dot = map::networkDot(state, static_cast<unsigned>(net), arguments.options);
  } catch (const editor::EditorExit& exit) {
    std::fprintf(stderr, "karvmap: the network cannot be read (code %u)\n",
                 static_cast<unsigned>(exit.code));
    return kCannotRead;
  }
  // The output is opened only once the whole text exists, so a network that cannot be read leaves
  // an earlier picture untouched.
  return writePicture(dot, arguments.output);
}
