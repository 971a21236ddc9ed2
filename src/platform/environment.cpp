/*
 * Answers questions about the machine and the process through the C library and system calls,
 * keeping no state between calls. Failure is reported in the return value: nothing, 0, a zeroed
 * version or false.
 */
#include "platform/environment.h"

#include <sys/stat.h>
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
  // MemAvailable is preferred because it counts cache the kernel can reclaim, while the free pages
  // used as fallback below do not. A line "MemAvailable: 2048 kB" gives 2097152 bytes.
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      unsigned long long kb;
      if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
        std::fclose(f);
        return static_cast<uint64_t>(kb) * 1024;
      }
    }
    std::fclose(f);
  }
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long size = sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) : 0;
}

SystemVersion systemVersion() {
  SystemVersion v;
  struct utsname u;
  // When a call or the parse fails, the fields not filled in stay 0.
  if (uname(&u) == 0) std::sscanf(u.release, "%u.%u", &v.major, &v.minor);
  return v;
}

int64_t unixTime() {
  return static_cast<int64_t>(std::time(nullptr));
}

bool readSystemFile(const std::string& hostPath, std::vector<uint8_t>& bytes, size_t limit) {
  bytes.clear();
  std::FILE* f = std::fopen(hostPath.c_str(), "rb");
  if (f == nullptr) return false;
  struct stat st;
  bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    unsigned char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
      // Tested before appending, so bytes never grows past limit, while a file of exactly limit
      // bytes is accepted.
      if (bytes.size() + n > limit) {
        ok = false;
        break;
      }
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    if (std::ferror(f)) ok = false;
  }
  std::fclose(f);
  // A failed read leaves no partial content behind.
  if (!ok) bytes.clear();
  return ok;
}

bool systemFileExists(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0;
}

void sleepMilliseconds(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace karv::platform
