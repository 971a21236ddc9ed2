// Creating many new files in one directory through platform::File, as the node editor's
// update does with its feedback files (one per changed node in the temporary directory).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/dospath.h"
#include "platform/file.h"

namespace {

// mkdtemp replaces the six X characters in the string's own buffer, so dir holds the real path
// afterwards; on failure an empty string is returned.
std::string makeDirectory() {
  std::string dir = "/tmp/karv-dospath-bench-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) return {};
  return dir;
}

// Goes one level deep, which is enough for the plain files created here; rmdir succeeds only once
// the directory is empty.
void removeDirectory(const std::string& dir) {
  if (DIR* d = ::opendir(dir.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") ::unlink((dir + "/" + name).c_str());
    }
    ::closedir(d);
  }
  ::rmdir(dir.c_str());
}

void createFiles(benchmark::State& state, karv::platform::Mode mode) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    // A new directory for each run means that no name exists yet, so each open has to create its
    // file.
    std::string dir = makeDirectory();
    std::string dosDir = dir + "\\";
    state.ResumeTiming();
    for (int i = 0; i < count; ++i) {
      karv::platform::File f;
      std::string name = dosDir + "MXQ" + std::to_string(i + 1) + ".1";
      if (!f.open(name, mode) || !f.write("x") || !f.close()) {
        state.SkipWithError("could not write a file");
        break;
      }
    }
    state.PauseTiming();
    removeDirectory(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
void BM_CreateNewFilesWrite(benchmark::State& state) {
  createFiles(state, karv::platform::Mode::Write);
}
void BM_CreateNewFilesReplace(benchmark::State& state) {
  createFiles(state, karv::platform::Mode::Replace);
}
// The two counts differ by a factor of ten: if the cost per file grows with the files already
// present, the items per second drop at 20,000.
BENCHMARK(BM_CreateNewFilesWrite)->Arg(2000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateNewFilesReplace)->Arg(2000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
