#include "common/filenames.h"

#include "common/format.h"

namespace karv {
namespace {

constexpr const char* kRegionsDirectory = "REGIONS\\";

// A text that goes into a name ends at its first NUL, as a C string would.
std::string_view untilNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

}  // namespace

std::string buildPath(std::string_view directory, std::string_view base, std::string_view ext) {
  std::string path;
  path.reserve(directory.size() + base.size() + ext.size() + 1);
  path.append(directory).append(base).append(".").append(ext);
  return path;
}

std::string buildPath(std::string_view directory, std::string_view base, unsigned number) {
  return buildPath(directory, base, std::string_view(format("%u", number)));
}

std::string configFilePath() {
  return buildPath("", "CONFIG", "DAT");
}
std::string startNetworkFilePath() {
  return buildPath("", "KARV_NET", "DAT");
}

std::string statusFilePath(std::string_view dataDirectory) {
  return buildPath(dataDirectory, "STATUS", "DAT");
}
std::string networksFilePath(std::string_view dataDirectory) {
  return buildPath(dataDirectory, "NETWORKS", "DAT");
}
std::string aliasFilePath(std::string_view dataDirectory) {
  return buildPath(dataDirectory, "ALIASES", "NET");
}
std::string extraHostsPath(std::string_view dataDirectory) {
  return buildPath(dataDirectory, "SUBS", "XTR");
}

std::string messageLogPath(std::string_view textDirectory) {
  return buildPath(textDirectory, "MERIDOX", "LOG");
}
std::string helpFilePath(std::string_view directory) {
  return buildPath(directory, "MERIDOX", "MSG");
}

std::string regionInfoIndexPath() {
  return buildPath(kRegionsDirectory, "REGIONS", "DAT");
}
std::string regionInfoPath(unsigned number) {
  return buildPath(kRegionsDirectory, "REGIONS", number);
}
std::string areaCodeInfoPath(std::string_view phone) {
  return buildPath(kRegionsDirectory, "REGIONS", untilNul(phone).substr(0, 3));
}

std::string nodeListPath(std::string_view directory) {
  return buildPath(directory, kNodeListBase, "NET");
}
std::string regionIndexPath(std::string_view directory) {
  return nodeRegionPath(directory, 0);
}
std::string nodeRegionPath(std::string_view directory, unsigned region) {
  return buildPath(directory, kNodeListBase, region);
}
std::string connectionListPath(std::string_view directory) {
  return buildPath(directory, kConnectionListBase, "NET");
}
std::string connectionIndexPath(std::string_view directory) {
  return connectionRegionPath(directory, 0);
}
std::string connectionRegionPath(std::string_view directory, unsigned region) {
  return buildPath(directory, kConnectionListBase, region);
}
std::string calloutFilePath(std::string_view directory) {
  return buildPath(directory, kCalloutBase, "NET");
}
std::string nodeListPattern(std::string_view directory) {
  return buildPath(directory, kNodeListBase, "*");
}
std::string connectionListPattern(std::string_view directory) {
  return buildPath(directory, kConnectionListBase, "*");
}

std::string nodeUpdatePath(std::string_view directory) {
  return buildPath(directory, kNodeListBase, "UPD");
}
std::string connectionUpdatePath(std::string_view directory) {
  return buildPath(directory, kConnectionListBase, "UPD");
}
std::string nodeRequestPath(std::string_view directory) {
  return buildPath(directory, kNodeListBase, "REQ");
}
std::string connectionRequestPath(std::string_view directory) {
  return buildPath(directory, kConnectionListBase, "REQ");
}
std::string nodeOutPath(std::string_view directory) {
  return buildPath(directory, kNodeListBase, "OUT");
}
std::string connectionOutPath(std::string_view directory) {
  return buildPath(directory, kConnectionListBase, "OUT");
}

std::string outboundBaseName(unsigned instance) {
  return instance == 0 ? std::string("P1") : format("P1-P-%u", instance);
}
std::string outboundPath(std::string_view directory, unsigned instance) {
  return buildPath(directory, outboundBaseName(instance), "NET");
}
std::string pendingFilePath(std::string_view directory, std::string_view base) {
  return buildPath(directory, base, "NET");
}
std::string localQueuePath(std::string_view directory) {
  return buildPath(directory, "LOCAL", "NET");
}
std::string directiveQueuePath(std::string_view directory) {
  return buildPath(directory, "MERIDOX", "DAT");
}

std::string queueSiblingPath(std::string_view dosPath, std::string_view extension) {
  size_t slash = dosPath.find_last_of("\\/:");
  size_t dot = dosPath.rfind('.');
  std::string base(dosPath);
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
  return base.append(".").append(extension);
}
std::string queueWorkPath(std::string_view dosPath) {
  return queueSiblingPath(dosPath, "WRK");
}
std::string queueJournalPath(std::string_view dosPath) {
  return queueSiblingPath(dosPath, "JNL");
}
std::string queueMarkPath(std::string_view dosPath) {
  return queueSiblingPath(dosPath, "MRK");
}
std::string keptTailPath(std::string_view dosPath, unsigned n) {
  return queueSiblingPath(dosPath, format("Q%02u", n));
}

std::string directiveWorkPath(std::string_view directory) {
  return buildPath(directory, "MERIDOX", "WRK");
}
std::string directivePassRecordPath(std::string_view directory) {
  return buildPath(directory, "MERIDOX", "PAS");
}
std::string directiveJournalPath(std::string_view directory) {
  return buildPath(directory, "MERIDOX", "JNL");
}
std::string directiveQuarantinePath(std::string_view directory) {
  return buildPath(directory, "MERIDOX", "BAD");
}
std::string pendingMarkPath(std::string_view directory) {
  return buildPath(directory, "MERIDOX", "PND");
}

std::string routingFilePath(std::string_view directory, std::string_view ext) {
  return buildPath(directory, "BBSDATA", ext);
}
std::string nodeIndexPath(std::string_view directory) {
  return routingFilePath(directory, "IND");
}
std::string contactFilePath(std::string_view directory) {
  return buildPath(directory, "CONTACT", "NET");
}

std::string networkListPath(std::string_view directory) {
  return buildPath(directory, "NETWORKS", "LST");
}
std::string newsPath(std::string_view directory) {
  return buildPath(directory, "KARVNEWS", "NET");
}
std::string numberedNewsPath(std::string_view directory, unsigned number) {
  return buildPath(directory, "KARVNEWS", number);
}
std::string feedbackHeaderPath(std::string_view directory) {
  return buildPath(directory, "FBACKHDR", "NET");
}
std::string categoriesPath(std::string_view directory) {
  return buildPath(directory, "CATEG", "NET");
}

std::string messageBaseListPath(std::string_view directory) {
  return buildPath(directory, "SUBS", "LST");
}
std::string messageBaseListPath(std::string_view directory, unsigned number) {
  return buildPath(directory, "SUBS", number);
}
std::string messageBaseInfoPath(std::string_view directory) {
  return buildPath(directory, "SUBS", "INF");
}
std::string allHostsPath(std::string_view directory) {
  return buildPath(directory, "NNALL", "NET");
}
std::string hostListPath(std::string_view directory, std::string_view key) {
  std::string base = "NN";
  base.append(untilNul(key));
  return buildPath(directory, base, "NET");
}
std::string subscriberListPath(std::string_view directory, std::string_view sub) {
  std::string base = "N";
  base.append(sub);
  return buildPath(directory, base, "NET");
}
std::string subscriberListPattern(std::string_view directory) {
  return buildPath(directory, "N*", "NET");
}

std::string purgerLockPath(std::string_view directory) {
  return buildPath(directory, "CULDRAVE", "LCK");
}

std::string encoderPath(std::string_view directory, uint16_t method) {
  return buildPath(directory, format("EN%u", unsigned{method}), "EXE");
}
std::string decoderPath(std::string_view directory, uint16_t method) {
  return buildPath(directory, decoderProgramName(method), "EXE");
}
std::string decoderProgramName(uint16_t method) {
  return format("DE%u", unsigned{method});
}

std::string encoderTempPath(std::string_view tempDirectory) {
  return buildPath(tempDirectory, "TEMPDE", "NET");
}
std::string decoderTempPath(std::string_view tempDirectory, std::string_view instanceText) {
  return buildPath(tempDirectory, "TEMPDE", instanceText);
}
std::string nodeChangeFilePath(std::string_view tempDirectory) {
  return nodeListPath(tempDirectory);
}
std::string connectionChangeFilePath(std::string_view tempDirectory) {
  return connectionListPath(tempDirectory);
}
std::string nodeSpillPath(std::string_view tempDirectory, unsigned net) {
  return buildPath(tempDirectory, kNodeListBase, net);
}
std::string connectionSpillPath(std::string_view tempDirectory, unsigned net) {
  return buildPath(tempDirectory, kConnectionListBase, net);
}
std::string feedbackFilePath(std::string_view tempDirectory, uint16_t node, unsigned net) {
  return buildPath(tempDirectory, format("MXQ%u", unsigned{node}), net);
}
std::string feedbackFilePattern(std::string_view tempDirectory, unsigned net) {
  return buildPath(tempDirectory, "MXQ*", net);
}
std::string reportFilePath(std::string_view tempDirectory) {
  return buildPath(tempDirectory, "MERIDOX", "DAT");
}
std::string recoveryDirectory(std::string_view tempDirectory, unsigned net) {
  return buildPath(tempDirectory, "RECOVER", net) + "\\";
}
std::string recoveryInfoPath(std::string_view setDirectory) {
  return buildPath(setDirectory, "RECOVER", "INF");
}
std::string recoveryNodeChangesPath(std::string_view setDirectory) {
  return buildPath(setDirectory, "CHANGES", "NOD");
}
std::string recoveryConnectionChangesPath(std::string_view setDirectory) {
  return buildPath(setDirectory, "CHANGES", "CON");
}

}  // namespace karv
