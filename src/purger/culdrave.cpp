#include "purger/culdrave.h"

#include <cerrno>
#include <memory>
#include <new>

#include "common/appender.h"
#include "common/format.h"
#include "common/packet.h"
#include "common/records.h"
#include "common/settings.h"
#include "common/timeservice.h"
#include "platform/disk.h"
#include "platform/dospath.h"
#include "platform/environment.h"
#include "platform/file.h"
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
  std::string path = buildPath("", "CONFIG", "DAT");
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
  if (!file.open(buildPath("", "KARV_NET", "DAT"), platform::Mode::Read, /*text=*/true)) return;
  char text[64];
  size_t n = file.read(text, sizeof text);
  bool found = false;
  int64_t number = leadingNumber(std::string_view(text, n), &found);
  if (found) settings.networkNumber = static_cast<int16_t>(number);
}

enum class NetworkRead { Read, NotRead, NotKarv };

// Reads this network's record of NETWORKS.DAT in the data directory. A file that does not
// open, a record beyond its end and a failed read all leave the configuration values.
NetworkRead readNetwork(PurgeSettings& settings, Console& console) {
  platform::File file;
  if (!file.open(buildPath(settings.dataDirectory, "NETWORKS", "DAT"), platform::Mode::Read)) {
    return NetworkRead::NotRead;
  }
  if (settings.networkNumber < 0 ||
      !file.seek(int64_t{settings.networkNumber} * NetworkRecord::kSize)) {
    return NetworkRead::NotRead;
  }
  uint8_t bytes[NetworkRecord::kSize] = {};
  size_t held = 0;
  while (held < sizeof bytes) {
    size_t n = file.read(bytes + held, sizeof bytes - held);
    if (n == 0) break;
    held += n;
  }
  if (held == 0 || file.failed()) return NetworkRead::NotRead;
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

int writeFailed(PacketAppender& out, Console& console) {
  out.rollBack();
  console.print("\nUnable to write output file %s (%s).\n\n", out.path().c_str(),
                out.errorText().c_str());
  return ExitCode::WriteFailed;
}

}  // namespace

int runCuldrave(const std::vector<std::string>& arguments, Console& console) {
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

  if (readNetwork(settings, console) == NetworkRead::NotKarv) return ExitCode::NotKarvNetwork;

  if (settings.ownNode == 0) {
    console.print("This system is not on a network.\n");
    return ExitCode::NotOnNetwork;
  }

  // One CULDRAVE per network at a time: a second one would take the same pending files.
  platform::FileLock running;
  platform::Result locked =
      running.acquire(buildPath(settings.networkDirectory, "CULDRAVE", "LCK"), false);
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

  std::unique_ptr<NodeIndex> nodes(new (std::nothrow) NodeIndex);
  if (!nodes) return outOfMemory(console);
  switch (nodes->load(buildPath(settings.networkDirectory, "BBSDATA", "IND"))) {
    case NodeIndex::Load::Ok:
      break;
    case NodeIndex::Load::NotOpened:
      console.print("Unable to open node index file.\n");
      printDriveNote(console, settings.networkDirectory);
      console.print("\n");
      return ExitCode::NodeIndexNotOpened;
    case NodeIndex::Load::OutOfMemory:
      return outOfMemory(console);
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
  for (const std::string& name : pendingFiles) {
    std::string path = buildPath(settings.networkDirectory, name, "NET");
    switch (purger.purgeFile(path)) {
      case FileResult::Done:
      case FileResult::NotOpened:
      case FileResult::Compressed:
        break;
      case FileResult::ReadFailed:
        console.print("\nUnable to read pending file %s; it is left in place.\n", path.c_str());
        break;
      case FileResult::Corrupt:
        if (!out.close()) return writeFailed(out, console);
        return ExitCode::CorruptPendingFile;
      case FileResult::WriteFailed:
        return writeFailed(out, console);
    }
  }
  if (!out.close()) return writeFailed(out, console);
  console.flush();
  return ExitCode::Normal;
}

}  // namespace karv::purger
