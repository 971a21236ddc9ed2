// Creating many new files in one directory through platform::File, as the node editor's
// update does with its feedback files (one per changed node in the temporary directory);
// and looking the same paths up again and again, as every open of a list file, a queue file
// or a store does.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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

// Looks up one DOS path over and over in a tree made once: spelt exactly as on the disk, in
// another case than on the disk, and naming a file that does not exist yet.
void lookups(benchmark::State& state, const char* made, const char* asked) {
  std::string dir = makeDirectory();
  std::string file = dir + "/" + made;
  for (size_t at = dir.size() + 1; at < file.size(); ++at) {
    if (file[at] == '/') ::mkdir(file.substr(0, at).c_str(), 0755);
  }
  if (FILE* f = ::fopen(file.c_str(), "w")) ::fclose(f);
  ::usleep(50000);  // older than any clock tick: the directories' times can be trusted
  std::string dos = dir + "/" + asked;
  size_t length = 0;
  for (auto _ : state) {
    std::string host = karv::platform::hostPath(dos);
    length += host.size();
    benchmark::DoNotOptimize(length);
  }
  ::unlink(file.c_str());
  for (size_t at = file.rfind('/'); at > dir.size(); at = file.rfind('/', at - 1)) {
    ::rmdir(file.substr(0, at).c_str());
  }
  ::rmdir(dir.c_str());
  state.SetItemsProcessed(state.iterations());
}
void BM_LookUpExactPath(benchmark::State& state) {
  lookups(state, "BBS/NETS/KARVNET/P1.NET", "BBS\\NETS\\KARVNET\\P1.NET");
}
void BM_LookUpFoldedPath(benchmark::State& state) {
  lookups(state, "bbs/nets/karvnet/p1.net", "BBS\\NETS\\KARVNET\\P1.NET");
}
void BM_LookUpNewFile(benchmark::State& state) {
  lookups(state, "BBS/TEMP/x", "BBS\\TEMP\\MXQ1234.0");
}
BENCHMARK(BM_LookUpExactPath);
BENCHMARK(BM_LookUpFoldedPath);
BENCHMARK(BM_LookUpNewFile);

}  // namespace

BENCHMARK_MAIN();
