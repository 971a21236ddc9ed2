// The environment of the process: variables, memory, the system version and the clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace karv::platform {

// The value of an environment variable; nothing when it is not set.
std::optional<std::string> getEnv(const char* name);

// Bytes of memory the system has available now.
uint64_t availableMemory();

// Major and minor version of the running system (the kernel release "6.1.0-..." gives 6 and
// 1), reported where the programs report a DOS version.
struct SystemVersion {
  unsigned major = 0;
  unsigned minor = 0;
};
SystemVersion systemVersion();

// The system's clock: seconds since 1970-01-01 00:00 universal time, as the C library reports
// them (a fake clock in tests moves it).
int64_t unixTime();

// A file of the system itself, named by its host path (not a DOS path): the time zone
// database, /etc/localtime. Reads at most limit bytes; false when it cannot be read, is not
// a regular file or is longer than limit.
bool readSystemFile(const std::string& hostPath, std::vector<uint8_t>& bytes, size_t limit);
// True when the host path names something (a link is followed).
bool systemFileExists(const std::string& hostPath);

// Waits this long (a short pause, e.g. for a writer to finish a packet).
void sleepMilliseconds(int milliseconds);

}  // namespace karv::platform
