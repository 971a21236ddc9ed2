/*
 * Locates a program on the host, starts it and turns the way it ended into a RunResult.
 * findProgram() picks the directories and leaves the suffix trials to findIn(), whose result is a
 * path runProgram() can start. While waiting, runProgram() either blocks or, with endOnSignal,
 * alternates between pendingSignal() and the child, handing over to endChild() once a signal is
 * pending.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "platform/dospath.h"
#include "platform/keyboard.h"

extern char** environ;

namespace karv::platform {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Looks for name, name.COM and name.EXE in the host directory dir (ignoring case).
std::string findIn(const std::string& dir, std::string_view name) {
  static const char* const kSuffixes[] = {"", ".COM", ".EXE"};
  for (const char* suffix : kSuffixes) {
    std::string dos = dir;
    if (!dos.empty() && dos.back() != '/') dos += '/';
    dos += name;
    dos += suffix;
    std::string host = hostPath(dos);
    if (isExecutableFile(host)) return host;
  }
  return {};
}

}  // namespace

std::string findProgram(std::string_view name) {
  if (name.empty()) return {};
  size_t cut = name.find_last_of("\\/:");
  if (cut != std::string_view::npos) {
    std::string dir = hostPath(name.substr(0, cut + 1));
    // For "C:PROG" the part up to the cut is "C:", so hostPath() is given "C:\" instead of the
    // bare drive.
    if (name[cut] == ':') dir = hostPath(std::string(name.substr(0, cut + 1)) + "\\");
    return findIn(dir, name.substr(cut + 1));
  }
  std::string found = findIn(".", name);
  if (!found.empty()) return found;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string_view rest(path);
  while (true) {
    size_t colon = rest.find(':');
    // Without a further colon, substr takes all that is left, so the last entry is searched before
    // the loop ends. An empty entry, as in "/bin::/usr/bin", stands for the current directory.
    std::string_view dir = rest.substr(0, colon);
    found = findIn(dir.empty() ? std::string(".") : std::string(dir), name);
    if (!found.empty()) return found;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

namespace {

// Ends a child whose parent was interrupted: SIGTERM, and SIGKILL when it is still there two
// seconds later; waits for it either way.
void endChild(pid_t pid, int& status) {
  ::kill(pid, SIGTERM);
  // 200 ticks of 10 ms make up the two seconds; a child that ends sooner is reaped at the next
  // tick.
  for (int tick = 0; tick < 200; ++tick) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return;
    struct timespec pause = {0, 10 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

RunResult runProgram(const std::string& hostProgram, const std::vector<std::string>& args,
                     bool endOnSignal) {
  RunResult result;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(hostProgram.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  // The argv pointers borrow from hostProgram and args, which outlive this call. posix_spawn
  // returns its error number, so any nonzero value means failure.
  if (posix_spawn(&pid, hostProgram.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return result;
  }
  int status = 0;
  if (endOnSignal) {
    // Looks every 20 ms, so a signal that comes just before the wait is not missed.
    for (;;) {
      // The pending signal is not cleared here, so one that arrived before this call ends the
      // child at the first pass.
      if (pendingSignal() != 0) {
        endChild(pid, status);
        result.interrupted = true;
        break;
      }
      pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) return result;
      struct timespec pause = {0, 20 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
  } else {
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return result;
    }
  }
  // Reached only after the wait; a failed spawn or waitpid returns earlier with started still
  // false and status -1.
  result.started = true;
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A child ended by SIGTERM (15) gives 143.
    result.status = 128 + WTERMSIG(status);
  }
  return result;
}

void ignoreFileSizeSignal() {
  // An ignored signal stays ignored across exec, so programs started later inherit this.
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace karv::platform
