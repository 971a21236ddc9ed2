// Times two commands in pairs, as whole processes: A, then B, then A again and so on, so that
// the ratio A/B of each pair is taken while the machine runs at the same speed. A command is
// a shell command line run with /bin/sh -c (write it with exec, so the shell costs both sides
// the same and the peak memory is the program's own);
// an optional set-up command runs, untimed, before each timed run of its side.
//
//   pair_timer [--runs N] [--setup-a CMD] [--setup-b CMD] --a CMD --b CMD [--label TEXT]
//
// Prints one line: the label, the medians of A's and B's wall seconds, the median of the
// pair ratios, the medians of A's and B's CPU seconds (user + system; steadier than the wall
// clock on a busy machine) and the median of A's peak resident memory (KiB).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Sample {
  double seconds = 0;
  double cpu = 0;  // user + system seconds of the process
  long peakKiB = 0;
  int status = 0;
};

Sample runTimed(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Sample s;
  if (pid < 0) {
    s.status = -1;
    return s;
  }
  struct rusage usage {};
  int status = 0;
  wait4(pid, &status, 0, &usage);
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  s.peakKiB = usage.ru_maxrss;
  s.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  s.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return s;
}

void runSetup(const std::string& command) {
  if (command.empty()) return;
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "pair_timer: set-up failed: %s\n", command.c_str());
    std::exit(1);
  }
}

template <typename T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 11;
  std::string setupA, setupB, a, b, label = "A/B";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view opt = argv[i];
    std::string value = argv[i + 1];
    if (opt == "--runs") {
      runs = std::max(1, std::atoi(value.c_str()));
    } else if (opt == "--setup-a") {
      setupA = value;
    } else if (opt == "--setup-b") {
      setupB = value;
    } else if (opt == "--a") {
      a = value;
    } else if (opt == "--b") {
      b = value;
    } else if (opt == "--label") {
      label = value;
    } else {
      std::fprintf(stderr, "pair_timer: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (a.empty() || b.empty()) {
    std::fprintf(stderr, "usage: pair_timer [--runs N] [--setup-a CMD] [--setup-b CMD] --a CMD "
                         "--b CMD [--label TEXT]\n");
    return 2;
  }
  // One pair that is not counted: caches warm, files in their steady state.
  runSetup(setupA);
  runTimed(a);
  runSetup(setupB);
  runTimed(b);
  std::vector<double> as, bs, ratios, cpuA, cpuB;
  std::vector<long> peaks;
  for (int r = 0; r < runs; ++r) {
    runSetup(setupA);
    Sample sa = runTimed(a);
    runSetup(setupB);
    Sample sb = runTimed(b);
    if (sa.status != 0 || sb.status != 0) {
      std::fprintf(stderr, "pair_timer: exit status %d (A) / %d (B)\n", sa.status, sb.status);
    }
    as.push_back(sa.seconds);
    cpuA.push_back(sa.cpu);
    cpuB.push_back(sb.cpu);
    bs.push_back(sb.seconds);
    ratios.push_back(sb.seconds > 0 ? sa.seconds / sb.seconds : 0);
    peaks.push_back(sa.peakKiB);
  }
  std::printf("%-34s A %7.4f s  B %7.4f s  A/B %6.2f  |  CPU A %7.4f s  B %7.4f s  |  "
              "A peak %6ld KiB  (%d pairs)\n",
              label.c_str(), median(as), median(bs), median(ratios), median(cpuA), median(cpuB),
              median(peaks), runs);
  return 0;
}
