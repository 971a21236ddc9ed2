/*
 * Reads facts about the process and its host through the C library, POSIX calls and /proc, asking
 * the system again on each call.
 */
#include "platform/environment.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <chrono>

namespace karv::platform {

std::optional<std::string> getEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

uint64_t availableMemory() {
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      unsigned long long kb;
      // Other lines fail at the label and return 0. The value counts units of 1024 bytes: 2048
      // gives 2097152.
      if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
        std::fclose(f);
        return static_cast<uint64_t>(kb) * 1024;
      }
    }
    std::fclose(f);
  }
  // Without that line, free physical pages serve instead; sysconf() gives -1 on failure, and 0 is
  // returned then.
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long size = sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) : 0;
}

SystemVersion systemVersion() {
  SystemVersion v;
  struct utsname u;
  // On failure the version stays 0.0.
  if (uname(&u) == 0) std::sscanf(u.release, "%u.%u", &v.major, &v.minor);
  return v;
}

int64_t unixTime() {
  return static_cast<int64_t>(std::time(nullptr));
}

void sleepMilliseconds(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace karv::platform
