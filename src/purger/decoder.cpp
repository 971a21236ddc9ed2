/*
 * Runs an external program over a packet body and leaves its output in the same buffer. decodeBody
 * gets the program from findDecoder and hands it to runCoder with a temporary file. A write error
 * is then reported with its path, while a missing or failed decoder leaves just a length of 0.
 */
#include "purger/decoder.h"

#include <vector>

#include "common/filenames.h"
#include "common/format.h"
#include "common/packet.h"
#include "common/records.h"
#include "platform/dospath.h"
#include "platform/file.h"
#include "platform/process.h"

namespace karv::purger {
namespace {

// A host path that names the file itself, never a program to be searched for along PATH.
std::string explicitPath(std::string host) {
  if (host.find('/') == std::string::npos) host = "./" + host;
  return host;
}

}  // namespace

std::string findDecoder(const PurgeSettings& settings, uint16_t method) {
  std::string inNetwork = decoderPath(settings.networkDirectory, method);
  if (platform::isReadableFile(inNetwork)) return explicitPath(platform::hostPath(inNetwork));
  std::string inCurrent = decoderPath("", method);
  if (platform::isReadableFile(inCurrent)) return explicitPath(platform::hostPath(inCurrent));
  std::string found = platform::findProgram(decoderProgramName(method));
  // An empty result bypasses explicitPath, which would make it "./" and so hide from decodeBody
  // that there is no decoder.
  return found.empty() ? found : explicitPath(found);
}

Decoded decodeBody(const PurgeSettings& settings, uint16_t method, uint8_t* body, size_t length,
                   size_t capacity) {
  Decoded decoded;
  std::string program = findDecoder(settings, method);
  if (program.empty()) return decoded;
  std::string tempPath = decoderTempPath(settings.tempDirectory, settings.instanceText);
  std::vector<std::string> args{platform::hostPath(tempPath)};
  CoderResult result = runCoder(program, args, tempPath, body, length, body, capacity);
  (void)platform::removeFile(tempPath);  // best effort: the next decoding overwrites it
  // Tested before started and ok, so that a failed write is not taken for a body that cannot be
  // decoded.
  if (result.writeError != 0) {
    decoded.tempError = result.writeError;
    decoded.tempPath = tempPath;
    return decoded;
  }
  if (!result.started || !result.ok) return decoded;
  decoded.length = result.length;
  return decoded;
}

}  // namespace karv::purger
