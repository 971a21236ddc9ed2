#include "purger/culdrave.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <new>

#include "common/appender.h"
#include "common/filenames.h"
#include "common/format.h"
#include "common/packet.h"
#include "common/records.h"
#include "common/settings.h"
#include "common/timeservice.h"
#include "platform/disk.h"
#include "platform/dospath.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/stoprequest.h"
#include "common/queuetake.h"
#include "purger/nodeindex.h"
#include "purger/scan.h"
#include "purger/settings.h"

namespace karv::purger {
namespace {

constexpr size_t kLongestInstanceText = 8;
constexpr size_t kShortestNodeTag = 2;
constexpr size_t kLongestNodeTag = 10;

// Reads CONFIG.DAT from the current directory: own node number, data directory (also the
// network directory until NETWORKS.DAT names one) and temporary directory.
void readConfig(PurgeSettings& settings, Console& console) {
  std::string path = configFilePath();
  platform::File file;
  if (!file.open(path, platform::Mode::Read)) {
    console.print("\nWarning: Cannot open %s\n\n", path.c_str());
    return;
  }
  std::vector<uint8_t> bytes(ConfigRecord::kSize, 0);
  size_t held = 0;
  while (held < bytes.size()) {
    size_t n = file.read(bytes.data() + held, bytes.size() - held);
    if (n == 0) break;
    held += n;
  }
  ConfigRecord config(std::move(bytes));
  settings.ownNode = config.ownNodeNumber();
  settings.dataDirectory = config.dataDirectory();
  settings.networkDirectory = settings.dataDirectory;
  settings.tempDirectory = config.tempDirectory();
}

void readEnvironment(PurgeSettings& settings, Console& console) {
  if (auto instance = platform::getEnv("KARV_INSTANCE")) {
    if (instance->size() <= kLongestInstanceText) settings.instanceText = *instance;
    console.print("KARV Instance: %s\n", instance->c_str());
    settings.instanceNumber = static_cast<uint16_t>(leadingNumber(*instance));
  }
  if (auto node = platform::getEnv("KARV_NODE")) {
    if (node->size() >= kShortestNodeTag && node->size() <= kLongestNodeTag) {
      settings.nodeTag = format("[%.8s]", node->c_str());
    }
  }
  if (auto net = platform::getEnv("KARV_NET")) {
    settings.networkNumber = static_cast<int16_t>(leadingNumber(*net));
    return;
  }
  platform::File file;
  if (!file.open(startNetworkFilePath(), platform::Mode::Read, /*text=*/true)) return;
  char text[64];
  size_t n = file.read(text, sizeof text);
  bool found = false;
  int64_t number = leadingNumber(std::string_view(text, n), &found);
  if (found) settings.networkNumber = static_cast<int16_t>(number);
}

enum class NetworkRead { Read, NotOpened, NotListed, NotKarv };

// Reads this network's record of NETWORKS.DAT in the data directory. A file that does not
// open (*error says why), a record beyond its end and a failed read all leave the
// configuration values.
NetworkRead readNetwork(PurgeSettings& settings, Console& console, int* error) {
  platform::File file;
  if (!file.open(networksFilePath(settings.dataDirectory), platform::Mode::Read)) {
    *error = file.errorNumber();
    return NetworkRead::NotOpened;
  }
  if (settings.networkNumber < 0 ||
      !file.seek(int64_t{settings.networkNumber} * NetworkRecord::kSize)) {
    return NetworkRead::NotListed;
  }
  uint8_t bytes[NetworkRecord::kSize] = {};
  size_t held = 0;
  while (held < sizeof bytes) {
    size_t n = file.read(bytes + held, sizeof bytes - held);
    if (n == 0) break;
    held += n;
  }
  if (held == 0 || file.failed()) return NetworkRead::NotListed;
  NetworkRecord record(bytes);
  settings.networkName = record.name();
  if (record.type() != 0) {
    console.print("%s is not a KARV type network [%u]\n\n", settings.networkName.c_str(),
                  record.type());
    return NetworkRead::NotKarv;
  }
  settings.ownNode = record.nodeNumber();
  settings.networkDirectory = record.directory();
  settings.networkSuffix = format(".%s", settings.networkName.c_str());
  console.print("\nPurging Network: %s\n", settings.networkName.c_str());
  return NetworkRead::Read;
}

// The second line of a start-up message about a path on a drive that is not mapped.
void printDriveNote(Console& console, std::string_view dosPath) {
  std::string note = platform::unmappedDriveNote(dosPath);
  if (!note.empty()) console.print("%s\n", note.c_str());
}

int outOfMemory(Console& console) {
  console.print("Out of Memory\nAborting...\n");
  return ExitCode::OutOfMemory;
}

// The code page of the screen is one setting for both programs: KARV_CODEPAGE, or the codePage
// line of MERIDOX.INI (whose other lines, and their problems, are MERIDOX's business).
InstallSettings codePageSetting() {
  InstallSettings settings;
  std::vector<uint8_t> bytes;
  if (platform::readFileBytes(kSettingsFile, bytes)) {
    std::vector<std::string> problems;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    settings.codePage = parseSettings(text, kSettingsFile, problems).codePage;
  }
  return settings;
}

// Rolls back before reporting. The pending file stays for the next run, so packets left in the
// outbound file would be queued a second time.
int writeFailed(PacketAppender& out, Console& console) {
  out.rollBack();
  console.print("\nUnable to write output file %s (%s).\n\n", out.path().c_str(),
                out.errorText().c_str());
  return ExitCode::WriteFailed;
}


// Why the node index could not be had, as the second line of the code-6 message: the real
// path, the system's reason and what to do about it.
void explainNodeIndex(Console& console, const PurgeSettings& settings, NetworkRead network,
                      int networksError, const std::string& indexPath, int indexError) {
  std::string networks = networksFilePath(settings.dataDirectory);
  std::string reason = platform::Result::failure(indexError).text();
  std::string remedy;
  if (indexError == ENOENT) {
    switch (network) {
      case NetworkRead::Read:
        remedy = " Run MERIDOX's \"!\" for this network first.";
        break;
      case NetworkRead::NotListed:
        remedy = format(" %s lists no network %d.", networks.c_str(), settings.networkNumber);
        break;
      case NetworkRead::NotOpened:
        remedy = format(" %s: %s.", networks.c_str(),
                        platform::Result::failure(networksError).text().c_str());
        break;
      case NetworkRead::NotKarv:
        break;
    }
  }
  console.print("%s: %s.%s\n", indexPath.c_str(), reason.c_str(), remedy.c_str());
}

// Where the network directory came from, for a message about it.
std::string directorySource(const PurgeSettings& settings, NetworkRead network) {
  if (network == NetworkRead::Read) {
    return format("the directory of %s in %s", settings.networkName.c_str(),
                  networksFilePath(settings.dataDirectory).c_str());
  }
  return "the data directory in CONFIG.DAT";
}

// The network is checked before any file is made: its directory must be a plain path that
// exists, and its node index must open. Returns the exit code, 0 when all is well.
int checkNetwork(Console& console, const PurgeSettings& settings, NetworkRead network,
                 int networksError, NodeIndex& nodes) {
  const std::string& directory = settings.networkDirectory;
  if (!plainDirectory(directory)) {
    console.print("Unable to open node index file.\n");
    console.print("The network directory (%s) is not a usable path: it holds control "
                  "characters.\n\n",
                  directorySource(settings, network).c_str());
    return ExitCode::NodeIndexNotOpened;
  }
  if (std::string problem = platform::directoryProblem(directory); !problem.empty()) {
    console.print("Unable to open node index file.\n");
    console.print("%s: %s (%s).\n", directory.c_str(), problem.c_str(),
                  directorySource(settings, network).c_str());
    printDriveNote(console, directory);
    console.print("\n");
    return ExitCode::NodeIndexNotOpened;
  }
  std::string indexPath = nodeIndexPath(directory);
  int indexError = 0;
  switch (nodes.load(indexPath, &indexError)) {
    case NodeIndex::Load::Ok:
      return 0;
    case NodeIndex::Load::NotOpened:
      console.print("Unable to open node index file.\n");
      explainNodeIndex(console, settings, network, networksError, indexPath, indexError);
      printDriveNote(console, directory);
      console.print("\n");
      return ExitCode::NodeIndexNotOpened;
    case NodeIndex::Load::OutOfMemory:
      return outOfMemory(console);
  }
  return 0;
}

// Tenths of a second since start, for the closing line.
std::string elapsedText(std::chrono::steady_clock::time_point start) {
  auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count() /
                100;
  return format("%lld.%lld s", static_cast<long long>(tenths / 10),
                static_cast<long long>(tenths % 10));
}

// Passes everything on and remembers whether the output stands at the start of a fresh line.
class LineConsole : public Console {
 public:
  explicit LineConsole(Console& inner) : inner_(inner) {}
  void write(std::string_view text) override {
    if (!text.empty()) freshLine_ = text.back() == '\n';
    inner_.write(text);
  }
  void flush() override { inner_.flush(); }
  int columns() override { return inner_.columns(); }
  bool freshLine() const { return freshLine_; }

 private:
  Console& inner_;
  bool freshLine_ = true;
};

// Where what is left of a pending file lies after a stop: its work file, or the pending file
// itself when it was not taken yet.
std::string restOf(const std::string& pending) {
  std::string work = queueWorkPath(pending);
  return platform::fileSize(work) >= 0 ? work : pending;
}

// The closing line of a run that came to the pending files, on a line of its own.
void printSummary(LineConsole& console, const ScanStats& stats, const std::string& elapsed) {
  if (!console.freshLine()) console.write("\n");
  console.print("Packets read: %lu, requeued: %lu, answered with notices: %lu, discarded: %lu, "
                "kept as incomplete: %lu, time: %s\n",
                stats.packets, stats.requeued, stats.answered, stats.discarded, stats.incomplete,
                elapsed.c_str());
}

}  // namespace

int runCuldrave(const std::vector<std::string>& arguments, Console& screen) {
  const auto started = std::chrono::steady_clock::now();
  LineConsole console(screen);
  // A stop signal ends the run before the next packet, with everything done so far kept.
  platform::watchStopSignals();
  PurgeSettings settings;
  time_init();
  console.print("\rKARV Network Mail Purger (CULDRAVE) - Version %u.%02u [%s]\n", kVersionMajor,
                kVersionMinor, kBuildDate);
  console.write(time_zone_problem());
  console.write(chooseCodePage(codePageSetting()));

  std::unique_ptr<uint8_t[]> body(new (std::nothrow) uint8_t[kBodyCapacity + 1]);
  if (!body) return outOfMemory(console);

  readConfig(settings, console);
  readEnvironment(settings, console);

  std::vector<std::string> pendingFiles;
  std::string badArgument;
  if (!firstPass(arguments, settings, pendingFiles, &badArgument)) {
    console.print("Illegal Option: %s\n", badArgument.c_str());
    return ExitCode::IllegalOption;
  }

  int networksError = 0;
  NetworkRead network = readNetwork(settings, console, &networksError);
  if (network == NetworkRead::NotKarv) return ExitCode::NotKarvNetwork;

  if (settings.ownNode == 0) {
    console.print("This system is not on a network.\n");
    return ExitCode::NotOnNetwork;
  }

  // Nothing is made on the disk before the network is known to be there.
  std::unique_ptr<NodeIndex> nodes(new (std::nothrow) NodeIndex);
  if (!nodes) return outOfMemory(console);
  if (int code = checkNetwork(console, settings, network, networksError, *nodes); code != 0) {
    return code;
  }

  // One CULDRAVE per network at a time: a second one would take the same pending files.
  platform::FileLock running;
  platform::Result locked = running.acquire(purgerLockPath(settings.networkDirectory), false);
  if (!locked && locked.error == EWOULDBLOCK) {
    console.print("Another CULDRAVE is purging this network.\n\n");
    return ExitCode::AlreadyRunning;
  }

  PacketAppender out;
  if (!out.open(outboundPath(settings.networkDirectory, settings.instanceNumber))) {
    console.print("Unable to open output file %s.\n", out.path().c_str());
    printDriveNote(console, out.path());
    console.print("\n");
    return ExitCode::OutputNotOpened;
  }
  if (out.repaired() > 0) {
    console.print("\nRemoved a packet that an earlier stop left incomplete (%lld bytes) from %s.\n",
                  static_cast<long long>(out.repaired()), out.path().c_str());
  }

  // Room for the longest destination list a packet may carry here.
  std::vector<uint16_t> list;
  try {
    list.reserve(std::min<size_t>(nodes->count(), 65535));
  } catch (const std::bad_alloc&) {
    return outOfMemory(console);
  }

  settings.mainNetwork = platform::equalsIgnoreCase(settings.networkName, kMainNetworkName);
  settings.traceLine = buildTraceLine(settings);

  Purger purger(settings, *nodes, out, console, body.get(), list);
  if (pendingFiles.empty()) pendingFiles.push_back(kDeadFile);
  int code = ExitCode::Normal;
  int leftCode = ExitCode::Normal;  // the first file that is there but could not be purged
  for (const std::string& name : pendingFiles) {
    std::string path = pendingFilePath(settings.networkDirectory, name);
    if (platform::stopRequested() != 0) {
      console.print("\nInterrupted: the rest of %s is purged at the next run.\n",
                    restOf(path).c_str());
      code = ExitCode::Interrupted;
      break;
    }
    FileResult result = purger.purgeFile(path);
    if (result == FileResult::Done || result == FileResult::NotOpened ||
        result == FileResult::Compressed) {
      continue;
    }
    if (result == FileResult::NotTaken || result == FileResult::ReadFailed) {
      if (result == FileResult::ReadFailed) {
        console.print("\nUnable to read pending file %s; it is left in place.\n", path.c_str());
      }
      if (leftCode == ExitCode::Normal) leftCode = ExitCode::LeftInPlace;
      continue;
    }
    if (result == FileResult::NotDecoded) {
      console.print("\nUnable to write the decoder's temporary file %s (%s); the packet and the "
                    "rest of %s are kept for the next run.\n",
                    purger.tempPath().c_str(),
                    platform::Result::failure(purger.tempError()).text().c_str(),
                    restOf(path).c_str());
      if (leftCode == ExitCode::Normal) leftCode = ExitCode::NotDecoded;
      continue;
    }
    if (result == FileResult::Interrupted) {
      console.print("\nInterrupted: the rest of %s is purged at the next run.\n",
                    restOf(path).c_str());
      code = ExitCode::Interrupted;
    } else if (result == FileResult::Corrupt) {
      code = ExitCode::CorruptPendingFile;
    } else {
      code = ExitCode::WriteFailed;
    }
    break;
  }
  if (code == ExitCode::WriteFailed || !out.close()) {
    code = writeFailed(out, console);
  } else if (code == ExitCode::Normal) {
    code = leftCode;
  }
  printSummary(console, purger.stats(), elapsedText(started));
  console.flush();
  return code;
}

}  // namespace karv::purger
