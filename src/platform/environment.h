// The environment of the process: variables, memory, the system version and the wall clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// The local wall-clock time as the C library reports it (so it honours TZ and can be fixed in
// tests with a fake clock).
struct WallClock {
  int year = 1970;  // full year
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
};
WallClock readWallClock();

}  // namespace karv::platform
