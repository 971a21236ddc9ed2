// karvmap on the demo BBS: a DOT graph of each network that Graphviz accepts, SVG through dot,
// the network chosen by ".n", and nothing in the BBS tree changed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/fixture/run.h"
#include "tests/fixture/tempdir.h"

namespace karv::testing {
namespace {

namespace fs = std::filesystem;

// Runs the karvmap program on a copy of the demo tree and checks its DOT text, its SVG output, its
// exit codes and what an interrupt leaves behind. The fixture's run() waits for the program to end
// and returns its output. The interrupt test forks and executes the program itself, because it
// needs the process id to send a signal while dot is still at work.
const std::string kKarvmap = KARV_BIN_DIR "/karvmap";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file below root with its bytes, in one text.
std::string treeBytes(const fs::path& root) {
  // The path goes in with the bytes, so a renamed file counts as a change too.
  std::string all;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) all += entry.path().string() + "\n" + readFile(entry.path());
  }
  return all;
}

// Results go to a second directory, so that writing them cannot disturb the comparison of the BBS
// tree.
class Karvmap : public ::testing::Test {
 protected:
  void SetUp() override {
    // Working on a copy lets tests add KARV_NET.DAT or delete CONFIG.DAT without harming the demo
    // in the source tree.
    fs::copy(fs::path(KARV_SOURCE_DIR) / "demo", bbs.path(), fs::copy_options::recursive);
  }
  RunOutput run(const std::vector<std::string>& args) const {
    RunOptions options;
    options.directory = bbs.path();
    // A KARV_NET from the caller's environment would otherwise choose the network.
    options.environment = {{"KARV_NET", std::nullopt}, {"TZ", "EST5EDT"}};
    return runProgram(kKarvmap, args, options);
  }
  TempDir bbs{false};
  TempDir out{false};
};

TEST_F(Karvmap, DrawsEachDemoNetworkAndGraphvizAcceptsIt) {
  std::string before = treeBytes(bbs.path());
  RunOutput karvnet = run({});
  ASSERT_EQ(karvnet.exitCode, 0) << karvnet.output;
  EXPECT_EQ(karvnet.output.rfind("digraph \"KARVNET\" {\n", 0), 0u);
  // The doubled backslash stands for the two characters \n, which DOT reads as a line break within
  // a label.
  EXPECT_NE(karvnet.output.find("routes from @4012 Harbor Lights BBS\\n39 nodes, 39 reachable"),
            std::string::npos);
  EXPECT_NE(karvnet.output.find("n1 [label=\"@1\\nKARV Central\\nnetwork coordinator"),
            std::string::npos);
  EXPECT_NE(karvnet.output.find("n4012 -> n4001 "), std::string::npos);  // the first hop
  EXPECT_EQ(karvnet.output.find("n1325"), std::string::npos);           // a deleted node

  RunOutput cascade = run({".1", "-n", "5"});
  ASSERT_EQ(cascade.exitCode, 0) << cascade.output;
  EXPECT_NE(cascade.output.find("subgraph cluster_region_2 {"), std::string::npos);
  EXPECT_NE(cascade.output.find("label=\"7 more nodes not shown\""), std::string::npos);
  EXPECT_EQ(treeBytes(bbs.path()), before);  // karvmap writes nothing into the BBS tree

  // The text checks come before this point so that they also run without Graphviz; everything
  // after it needs dot.
  if (!programOnPath("dot")) GTEST_SKIP() << "Graphviz is not installed";
  for (const RunOutput* graph : {&karvnet, &cascade}) {
    // The stream is a temporary, closed at the end of the statement, so dot finds the complete
    // file.
    std::ofstream(out / "graph.dot", std::ios::binary) << graph->output;
    RunOutput svg = runProgram("dot", {"-Tsvg", "-o", (out / "graph.svg"),
                                       (out / "graph.dot")});
    EXPECT_EQ(svg.exitCode, 0);
    EXPECT_NE(readFile(out / "graph.svg").find("<svg"), std::string::npos);
  }
  RunOutput direct = run({".1", "-o", (out / "cascade.svg")});
  EXPECT_EQ(direct.exitCode, 0) << direct.output;
  std::string svg = readFile(out / "cascade.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("Inland Empire Hub"), std::string::npos);
  // The intermediate DOT file beside the output must be gone after a successful run as well.
  EXPECT_FALSE(fs::exists(out / "cascade.svg.dot.tmp"));
}

TEST_F(Karvmap, BadArgumentsAndUnreadableTreesEndWithTheirCodes) {
  // Covers an unknown option, options lacking their value, a value or network that is no number,
  // and a stray word.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-x"}, {"-n"}, {"-n", "many"}, {".x"}, {"-o"}, {"extra"}}) {
    RunOutput r = run(args);
    EXPECT_EQ(r.exitCode, 1) << args[0];
  }
  RunOutput help = run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("karvmap(1)"), std::string::npos);
  RunOutput none = run({".7"});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_EQ(run({"-o", out / "no-such-dir/x.dot"}).exitCode, 3);
  // A tree without its configuration gives the same code 2 as a network that does not exist.
  fs::remove(fs::path(bbs.path()) / "CONFIG.DAT");
  EXPECT_EQ(run({}).exitCode, 2);
}

TEST_F(Karvmap, TheNetworkComesFromKarvNetDatWhenKarvNetIsUnset) {
  std::ofstream(fs::path(bbs.path()) / "KARV_NET.DAT", std::ios::binary) << "1\r\n";
  RunOutput r = run({});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.rfind("digraph \"CASCADE\" {\n", 0), 0u);
  // A dot argument overrides the file, which still says 1.
  RunOutput chosen = run({".0"});
  EXPECT_EQ(chosen.output.rfind("digraph \"KARVNET\" {\n", 0), 0u);
}

// A stand-in for Graphviz's dot that says it has started and then takes its time.
void writeSlowDot(const fs::path& dir, const fs::path& started) {
  fs::path dot = dir / "dot";
  // exec keeps the process id, so the number the shell wrote is also that of the sleep the test
  // later looks for.
  std::ofstream(dot) << "#!/bin/sh\necho $$ > '" << started.string() << "'\nexec sleep 60\n";
  fs::permissions(dot, fs::perms::owner_all);
}

TEST_F(Karvmap, AnInterruptWhileDotRunsLeavesNoTemporaryAndNoChild) {
  TempDir bin{false};
  fs::path started = fs::path(out.path()) / "dot.pid";
  writeSlowDot(bin.path(), started);
  fs::path svg = fs::path(out.path()) / "map.svg";
  std::string path = bin.path() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    // Otherwise the next round would take the previous round's file for a sign that dot had
    // started.
    fs::remove(started);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child leaves by _exit, so it never runs the test program's exit handlers or flushes
      // its buffers a second time.
      if (::chdir(bbs.path().c_str()) != 0) ::_exit(126);
      ::setenv("PATH", path.c_str(), 1);
      ::unsetenv("KARV_NET");
      ::execl(kKarvmap.c_str(), "karvmap", "-o", svg.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Waits at most 1000 * 10 ms, about ten seconds.
    for (int i = 0; i < 1000 && !fs::exists(started); ++i) ::usleep(10 * 1000);
    ASSERT_TRUE(fs::exists(started)) << "dot never started";
    ::usleep(100 * 1000);  // the pid is written; let the shell become sleep
    pid_t dot = static_cast<pid_t>(std::stol(readFile(started)));
    ASSERT_EQ(::kill(pid, sig), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The program must die by the signal itself, so that its caller sees an interrupt and not an
    // ordinary exit code.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
    EXPECT_FALSE(fs::exists(fs::path(svg.string() + ".dot.tmp"))) << sig;
    EXPECT_FALSE(fs::exists(svg)) << sig;
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_NE(::kill(dot, 0), 0) << "dot " << dot << " is still running after signal " << sig;
    // If the check failed, the sleep is ended here so that it does not outlive the test.
    if (::kill(dot, 0) == 0) ::kill(dot, SIGKILL);
  }
}

}  // namespace
}  // namespace karv::testing
