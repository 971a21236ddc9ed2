// Crash campaign for the exchange: MERIDOX is killed (SIGKILL) at seeded random moments of
// its work on a simulated network, then run again to the end; after each trial the node's
// files are checked for what a kill must never do.
//
//   sim_campaign directives <trials> <seed>   -N over a queue of 3,000 mixed directives
//   sim_campaign update <trials> <seed>       -N applying an update of 1,000 nodes (save, routes)
//   sim_campaign issue <trials> <seed>        "U" on the coordinator with every node changed
//   sim_campaign carrier <trials> <seed>      the carrier appends directives while -N runs
//   sim_campaign fulldisk <trials> <seed>     -N under a random file-size limit, then with room
//
// Prints one line per trial that found something, and a summary. Exit 0 when nothing was
// lost, duplicated or torn.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/format.h"
#include "tests/fixture/bbsfiles.h"
#include "tests/sim/sim_network.h"

using namespace karv;
using namespace karv::testing;

namespace {

// The directives, update and issue campaigns time one full run, then in each trial reset the
// node's files, run with a kill at a random moment, run again to the end and count what the files
// show. The carrier campaign races an appending thread against repeated runs, and the fulldisk one
// puts a random file-size limit in place of the kill. Faults add up in a Tally, report prints it,
// and main returns the campaign's verdict. The seed fixes the moments drawn, but what a kill
// interrupts also depends on the machine's speed.
std::string bin() {
  const char* dir = std::getenv("KARV_BIN_DIR");
  return dir != nullptr ? dir : KARV_BIN_DIR;
}

// Counts how often a marker occurs, which the campaigns read as how often a directive was acted
// on: 0 is lost, 1 is right, more is duplicated. This needs markers of which none is the beginning
// of another, hence the zero-padded numbers.
size_t countOf(const std::string& text, const std::string& marker) {
  size_t n = 0;
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    ++n;
  }
  return n;
}

// Wall-clock time of one whole run, process start included. The campaigns use it as the scale for
// their kill moments, and the exit code is not looked at here.
int64_t microsOf(const SimNetwork& net, uint16_t node, const std::vector<std::string>& args,
                 const std::string& keys) {
  auto start = std::chrono::steady_clock::now();
  RunOptions options;
  options.input = keys;
  net.meridox(node, args, options);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// Files that a finished run must not leave behind in a directory.
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  // With the error_code form a directory that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    // Dot names cover the temporaries and commit records of a save. MERIDOX.DAT is the incoming
    // queue, so finding it means that the run ended without taking its directives.
    if (name[0] == '.' || name == "MERIDOX.WRK" || name == "MERIDOX.DAT" || name == "MERIDOX.PND" ||
        name == "MERIDOX.BAD") {
      found.push_back(name);
    }
  }
  return found;
}

// The files of a node's directory as they are, to put back before each trial.
using Snapshot = std::map<std::string, std::string>;

// Reads every entry as a file, so the directory must be flat. The default for except leaves
// nothing out, since no file name is empty.
Snapshot takeSnapshot(const SimNetwork& net, uint16_t node, const std::string& rel,
                      const std::string& except = {}) {
  Snapshot files;
  for (const auto& entry : std::filesystem::directory_iterator(net.path(node, rel))) {
    std::string name = entry.path().filename().string();
    if (name != except) files[name] = net.read(node, rel + "/" + name);
  }
  return files;
}

void restoreSnapshot(const SimNetwork& net, uint16_t node, const std::string& rel,
                     const Snapshot& files) {
  // The whole directory goes first, because files that a trial created would survive if the saved
  // ones were merely written over.
  std::filesystem::remove_all(net.path(node, rel));
  for (const auto& [name, bytes] : files) net.write(node, rel + "/" + name, bytes);
}

// The units differ by campaign: lost counts directives in directives and carrier, but trials in
// update and fulldisk. In update, worstLost counts missing changes, so it can be larger than lost.
struct Tally {
  unsigned trials = 0;
  unsigned killed = 0;  // trials in which the kill came before the run ended
  unsigned lost = 0;    // directives acted on by neither run
  unsigned worstLost = 0;
  unsigned duplicated = 0;
  unsigned torn = 0;  // queue or outbound files ending inside a packet
  // Goes up by one for a trial with leftovers, however many files there are. The names are printed
  // with the trial in some of the campaigns.
  unsigned left = 0;  // work files or temporaries left after the finishing run
  // Counts non-zero exits of runs that had to succeed. The carrier campaign makes seven of those
  // in a trial, so the figure can exceed the number of trials.
  unsigned failedRuns = 0;
  // Filled by update, when the node list or its index has the wrong number of nodes, and by issue,
  // when the updates did not go out whole.
  unsigned inconsistent = 0;
};

// Prints the same fields for all scenarios, so a count that a campaign does not keep shows as 0.
void report(const char* scenario, const Tally& t) {
  std::printf(
      "%s: %u trials, %u killed mid-run; lost %u (at most %u in one trial), duplicated %u, "
      "torn %u, left behind %u, finishing runs failed %u, inconsistent %u\n",
      scenario, t.trials, t.killed, t.lost, t.worstLost, t.duplicated, t.torn, t.left, t.failedRuns,
      t.inconsistent);
}

// --- directives -------------------------------------------------------------------------

std::string directiveQueue(unsigned count) {
  // Four kinds of directive take turns so that a kill can fall among any of them, and each leaves
  // its trace elsewhere. By i % 4: 0 puts its text into the log, 1 into LOCAL.NET, 2 is answered
  // by a packet in P1.NET, and 3 goes into BBSLIST.REQ. directivesCampaign uses the same i % 4 to
  // know where to look, so the two switches must change together.
  std::vector<Packet> packets;
  for (unsigned i = 0; i < count; ++i) {
    // Five digits for all: unpadded, "MSG#1" would also be found in "MSG#10" and look duplicated.
    std::string id = format("%05u", i);
    switch (i % 4) {
      case 0:
        packets.push_back(
            makePacket(packetHeader(8, 9, 1, 0, 21, 0, 1700000000), "MSG#" + id + "\r\n"));
        break;
      case 1:
        packets.push_back(makePacket(
            packetHeader(8, 10, 1, 0, 21, 0, 1700000000),
            messageBody("Note", "Sim Sysop", "Mon Jan 01 00:00:00 2024", "LOCAL#" + id + "\r\n")));
        break;
      case 2:
        // This kind has no body and so no number to look for. Its replies are counted as a total.
        packets.push_back(makePacket(packetHeader(8, 12, 1, 0, 21, 0, 1700000000), ""));
        break;
      default:
        packets.push_back(
            makePacket(packetHeader(8, 1, 1, 0, 21, 0, 1700000000), "@22 \"REQ#" + id + "\"\r\n"));
        break;
    }
  }
  return packetBytes(packets);
}

// Tolerates one lost directive per trial, since a directive marked as taken just before the kill
// is not acted on again. Two lost in one trial, any duplicate, a torn file, a leftover or a failed
// second run makes the result 1.
int directivesCampaign(unsigned trials, uint32_t seed) {
  const unsigned kCount = 3000;
  SimNetwork net(bin() + "/meridox", bin() + "/culdrave", sixNodeNetwork(), sixNodeLinks());
  const uint16_t node = 21;
  const std::string queue = directiveQueue(kCount);
  // Deletes the results as well as the queue: directive numbers repeat from trial to trial, so
  // text left in the log or in LOCAL.NET would count as duplicates.
  auto reset = [&] {
    for (const char* rel : {"NET/MERIDOX.DAT", "NET/MERIDOX.WRK", "NET/MERIDOX.BAD",
                            "TEXT/MERIDOX.LOG", "NET/LOCAL.NET", "NET/BBSLIST.REQ", "NET/P1.NET"}) {
      std::filesystem::remove(net.path(node, rel));
    }
    net.write(node, "NET/MERIDOX.DAT", queue);
  };
  reset();
  int64_t full = microsOf(net, node, {"-N"}, "");
  std::printf("directives: one uninterrupted -N over %u directives takes %.1f ms\n", kCount,
              full / 1000.0);
  std::mt19937 random(seed);
  // The range runs a fifth past the timed length, 0 to 60,000 us for a run of 50,000, so that the
  // last steps are reached even when a run is slower than the timed one. Runs that end before
  // their kill are not counted as killed.
  std::uniform_int_distribution<int64_t> when(0, full + full / 5);
  Tally t;
  for (unsigned trial = 0; trial < trials; ++trial) {
    reset();
    RunOptions kill;
    kill.killAfterMicroseconds = when(random);
    RunOutput first = net.meridox(node, {"-N"}, kill);
    t.killed += first.killed;
    // Runs without a kill and has to recover whatever state the first run left. The files are
    // judged after this run, not in between.
    RunOutput second = net.meridox(node, {"-N"}, RunOptions{});
    if (second.exitCode != 0) ++t.failedRuns;
    ++t.trials;

    std::string log = net.read(node, "TEXT/MERIDOX.LOG");
    bool complete = true;
    std::vector<Packet> local = parsePackets(net.read(node, "NET/LOCAL.NET"), &complete);
    // Goes up to 2 in a trial: one for LOCAL.NET and one for the outbound file, when its bytes end
    // inside a packet.
    unsigned torn = complete ? 0 : 1;
    std::string localText;
    for (const Packet& p : local) localText += p.body;
    std::string requests = net.read(node, "NET/BBSLIST.REQ");
    std::vector<Packet> out = parsePackets(net.read(node, "NET/P1.NET"), &complete);
    torn += complete ? 0 : 1;
    size_t replies = std::count_if(out.begin(), out.end(), [](const Packet& p) {
      return p.header.main_type == 8 && p.header.minor_type == 9;
    });
    unsigned lost = 0, duplicated = 0;
    for (unsigned i = 0; i < kCount; ++i) {
      std::string id = format("%05u", i);
      size_t n = 0;
      switch (i % 4) {
        case 0:
          n = countOf(log, "MSG#" + id);
          break;
        case 1:
          n = countOf(localText, "LOCAL#" + id);
          break;
        case 2:
          // Nothing to search for here; these directives are settled by the reply count after the
          // loop.
          continue;
        default:
          n = countOf(requests, "REQ#" + id);
          break;
      }
      if (n == 0) ++lost;
      // The first occurrence is the rightful one, so a text found three times adds two.
      if (n > 1) duplicated += static_cast<unsigned>(n - 1);
    }
    // One directive in four asks for a reply: 3000 / 4 = 750. kCount has to stay a multiple of 4
    // for this to be exact.
    size_t versionRequests = kCount / 4;
    if (replies < versionRequests) lost += static_cast<unsigned>(versionRequests - replies);
    if (replies > versionRequests) duplicated += static_cast<unsigned>(replies - versionRequests);
    std::vector<std::string> left = leftovers(net.path(node, "NET"));
    t.lost += lost;
    t.worstLost = std::max(t.worstLost, lost);
    t.duplicated += duplicated;
    t.torn += torn;
    t.left += left.empty() ? 0 : 1;
    // A single lost directive prints no line of its own and shows up in the summary alone.
    if (lost > 1 || duplicated > 0 || torn > 0 || !left.empty() || second.exitCode != 0) {
      std::printf(
          "trial %u (kill after %lld us%s): lost %u, duplicated %u, torn %u, left %zu, rc %d\n",
          trial, static_cast<long long>(kill.killAfterMicroseconds),
          first.killed ? "" : ", run ended first", lost, duplicated, torn, left.size(),
          second.exitCode);
      for (const std::string& name : left) std::printf("  left: %s\n", name.c_str());
    }
  }
  report("directives", t);
  // Tests worstLost and not the sum: 40 trials that lost one directive each still pass. The bool
  // turns into exit status 0 or 1.
  return t.worstLost > 1 || t.duplicated > 0 || t.torn > 0 || t.left > 0 || t.failedRuns > 0;
}

// --- update -----------------------------------------------------------------------------

std::vector<SimNode> twoTrees(unsigned n) {
  std::vector<SimNode> nodes = generatedNetwork(n);
  // Keeps hasTree for nodes 1 and 2 alone, the nodes on which the issue and update campaigns run
  // the program. The other nodes exist as entries in the network.
  for (SimNode& node : nodes) node.hasTree = node.number == 1 || node.number == 2;
  return nodes;
}

// Node k must sit at index k - 1, so the list has to be numbered from 1 without gaps, and 0 is not
// a valid number here.
std::string regionOf(const std::vector<SimNode>& nodes, uint16_t number) {
  return std::to_string(nodes[number - 1].region);
}

// Feeds node 2 one node update and one connection update, both large, so that the kill can fall
// into applying, saving or route work. The second run must leave all changes in place, apart from
// one directive lost whole.
int updateCampaign(unsigned trials, uint32_t seed) {
  const unsigned kNodes = 1000;
  std::vector<SimNode> nodes = twoTrees(kNodes);
  SimNetwork net(bin() + "/meridox", bin() + "/culdrave", nodes, generatedLinks(nodes));
  const uint16_t node = 2;
  std::string nodeUpdate, connectionUpdate;
  // Starts at 3 and so leaves nodes 1 and 2 unchanged: 998 renames for 1,000 nodes.
  for (unsigned k = 3; k <= kNodes; ++k) {
    nodeUpdate += format("@%u *%03u-555-%04u #14400 :%s \"Renamed %u\"\r\n", k,
                         200u + nodes[k - 1].region, k, regionOf(nodes, uint16_t(k)).c_str(), k);
    // The last link is from 998 to 1000, which makes 996 of them, the kNodes - 4 used when the
    // losses are judged.
    if (k + 2 <= kNodes) connectionUpdate += format("@%u %u=0.10\r\n", k, k + 2);
  }
  std::string queue = packetBytes(std::vector<Packet>{
      makePacket(packetHeader(8, 0, 1, 0, node, 0, 1700000000), nodeUpdate),
      makePacket(packetHeader(8, 2, 1, 0, node, 0, 1700000000), connectionUpdate)});
  // Taken before the queue is written, so reset has to write the queue after putting these files
  // back.
  const Snapshot initial = takeSnapshot(net, node, "NET");
  auto reset = [&] {
    restoreSnapshot(net, node, "NET", initial);
    std::filesystem::remove_all(net.path(node, "TEMP"));
    std::filesystem::create_directories(net.path(node, "TEMP"));
    net.write(node, "NET/MERIDOX.DAT", queue);
  };
  reset();
  int64_t full = microsOf(net, node, {"-N"}, "");
  std::printf("update: one uninterrupted -N applying the update (%u nodes) takes %.1f ms\n", kNodes,
              full / 1000.0);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int64_t> when(0, full + full / 5);
  Tally t;
  // Trials that lost exactly one directive whole. They are reported apart and do not affect the
  // result.
  unsigned atMostOnceLosses = 0;
  for (unsigned trial = 0; trial < trials; ++trial) {
    reset();
    RunOptions kill;
    kill.killAfterMicroseconds = when(random);
    RunOutput first = net.meridox(node, {"-N"}, kill);
    t.killed += first.killed;
    RunOutput second = net.meridox(node, {"-N"}, RunOptions{});
    ++t.trials;
    if (second.exitCode != 0) ++t.failedRuns;
    std::vector<std::string> left = leftovers(net.path(node, "NET"));
    std::map<uint16_t, std::string> lines = net.nodeLines(node);
    std::map<uint16_t, std::string> links = net.connectionLines(node);
    unsigned renamesMissing = 0, linksMissing = 0;
    for (unsigned k = 3; k <= kNodes; ++k) {
      // The closing quote belongs to the search: without it "Renamed 10" would be found in
      // "Renamed 100".
      if (lines[uint16_t(k)].find(format("\"Renamed %u\"", k)) == std::string::npos) {
        ++renamesMissing;
      }
      // The width of 5 guards the number on its left: node 5 is searched for with four spaces
      // before it, which "15=0.10" does not contain.
      if (k + 2 <= kNodes &&
          links[uint16_t(k)].find(format("%5u=0.10", k + 2)) == std::string::npos) {
        ++linksMissing;
      }
    }
    // A kill between a directive's void mark and its store may cost that one directive whole
    // (each directive is acted on at most once); anything else missing is a fault.
    bool wholeDirectiveLost = (renamesMissing == kNodes - 2 && linksMissing == 0) ||
                              (renamesMissing == 0 && linksMissing == kNodes - 4);
    // All 998 renames missing with every link present is excused; 997 missing is not, because it
    // means an update applied in part.
    if (wholeDirectiveLost) ++atMostOnceLosses;
    unsigned lost = wholeDirectiveLost ? 0 : renamesMissing + linksMissing;
    // The index takes two bytes per node, so 1,000 nodes need 2,000 bytes.
    size_t indexed = net.read(node, "NET/BBSDATA.IND").size() / 2;
    bool consistent = lines.size() == kNodes && indexed == kNodes;
    bool complete = true;
    // The packets themselves are not needed, just whether the file ends on a packet boundary.
    parsePackets(net.read(node, "NET/P1.NET"), &complete);
    // Adds one per trial; the number of missing changes goes into worstLost on the next line.
    t.lost += lost ? 1 : 0;
    t.worstLost = std::max(t.worstLost, lost);
    t.torn += complete ? 0 : 1;
    t.left += left.empty() ? 0 : 1;
    t.inconsistent += consistent ? 0 : 1;
    if (lost || !complete || !left.empty() || !consistent || second.exitCode != 0) {
      std::printf(
          "trial %u (kill after %lld us%s): %u changes missing, %zu nodes listed, %zu "
          "indexed, torn %d, left %zu, rc %d\n",
          trial, static_cast<long long>(kill.killAfterMicroseconds),
          first.killed ? "" : ", run ended first", lost, lines.size(), indexed, complete ? 0 : 1,
          left.size(), second.exitCode);
      for (const std::string& name : left) std::printf("  left: %s\n", name.c_str());
    }
  }
  report("update", t);
  std::printf(
      "update: %u trials lost one directive whole (killed between its void mark and its "
      "store)\n",
      atMostOnceLosses);
  return t.lost > 0 || t.torn > 0 || t.left > 0 || t.failedRuns > 0 || t.inconsistent > 0;
}

// --- issue ("U") -------------------------------------------------------------------------

int issueCampaign(unsigned trials, uint32_t seed) {
  const unsigned kNodes = 1000;
  std::vector<SimNode> nodes = twoTrees(kNodes);
  SimNetwork net(bin() + "/meridox", bin() + "/culdrave", nodes, generatedLinks(nodes));
  const uint16_t node = 1;
  // Pending region updates that touch every node, so that every node is Changed and
  // ConnectionsChanged when the coordinator loads the network.
  std::map<unsigned, std::string> regionNodes, regionLinks;
  // Collects the text by region, because the pending updates are stored as one file per region.
  for (const SimNode& n : nodes) {
    regionNodes[n.region] +=
        format("@%u *%03u-555-%04u #14400 \"Changed %u\"\r\n", unsigned{n.number}, 200u + n.region,
               unsigned{n.number}, unsigned{n.number});
  }
  for (const SimLink& link : generatedLinks(nodes)) {
    // A link between two regions is left out, so these files hold links inside one region.
    if (nodes[link.from - 1].region == nodes[link.to - 1].region) {
      regionLinks[nodes[link.from - 1].region] +=
          format("@%u %u=0.75\r\n", unsigned{link.from}, unsigned{link.to});
    }
  }
  // The extension is the region number plus 256: region 3 becomes BBSLIST.259. The files are
  // written once, before the first run, and reset does not write them again.
  for (const auto& [r, text] : regionNodes)
    net.write(node, format("NET/BBSLIST.%u", r + 256), text);
  for (const auto& [r, text] : regionLinks)
    net.write(node, format("NET/CONNECT.%u", r + 256), text);
  auto reset = [&] {
    // Clears the outbound file, so that the updates counted after a trial were sent in that trial.
    std::filesystem::remove(net.path(node, "NET/P1.NET"));
    std::filesystem::remove_all(net.path(node, "TEMP"));
    std::filesystem::create_directories(net.path(node, "TEMP"));
  };
  reset();
  int64_t full = microsOf(net, node, {}, "UQY");
  std::printf("issue: one uninterrupted \"U\" with %u changed nodes takes %.1f ms\n", kNodes,
              full / 1000.0);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int64_t> when(0, full + full / 5);
  Tally t;
  for (unsigned trial = 0; trial < trials; ++trial) {
    reset();
    RunOptions kill;
    kill.killAfterMicroseconds = when(random);
    kill.input = "UQY";
    RunOutput first = net.meridox(node, {}, kill);
    t.killed += first.killed;
    RunOptions again;
    // The second run gets the full keys again and so issues anew, whether or not the killed run
    // had already sent something.
    again.input = "UQY";
    RunOutput second = net.meridox(node, {}, again);
    ++t.trials;
    if (second.exitCode != 0) ++t.failedRuns;
    bool complete = true;
    std::vector<Packet> out = parsePackets(net.read(node, "NET/P1.NET"), &complete);
    size_t updates = std::count_if(out.begin(), out.end(), [](const Packet& p) {
      return p.header.main_type == 8 && (p.header.minor_type == 0 || p.header.minor_type == 2);
    });
    // The finishing run sends both updates whole: their bodies name every node.
    bool whole = false;
    for (const Packet& p : out) {
      // Looks for the name of node 1000 in a node update (type 8, 0). Connection updates carry no
      // names and are covered by the count.
      if (p.header.main_type == 8 && p.header.minor_type == 0 &&
          p.body.find(format("\"Changed %u\"", kNodes)) != std::string::npos) {
        whole = true;
      }
    }
    std::vector<std::string> left = leftovers(net.path(node, "NET"));
    t.torn += complete ? 0 : 1;
    t.left += left.empty() ? 0 : 1;
    // Two updates are the least, one for nodes and one for connections. More are accepted, since
    // the killed run may have sent its own before the second run sent them again.
    t.inconsistent += whole && updates >= 2 ? 0 : 1;
    if (!complete || !left.empty() || !whole || second.exitCode != 0) {
      std::printf(
          "trial %u (kill after %lld us%s): torn %d, updates %zu, whole %d, left %zu, "
          "rc %d\n",
          trial, static_cast<long long>(kill.killAfterMicroseconds),
          first.killed ? "" : ", run ended first", complete ? 0 : 1, updates, whole ? 1 : 0,
          left.size(), second.exitCode);
    }
  }
  report("issue", t);
  return t.torn > 0 || t.left > 0 || t.failedRuns > 0 || t.inconsistent > 0;
}

// --- carrier: appends while -N runs -------------------------------------------------------

int carrierCampaign(unsigned trials, uint32_t seed) {
  SimNetwork net(bin() + "/meridox", bin() + "/culdrave", sixNodeNetwork(), sixNodeLinks());
  const uint16_t node = 21;
  std::mt19937 random(seed);
  Tally t;
  for (unsigned trial = 0; trial < trials; ++trial) {
    // The log is the one file cleared between trials. The queue is not, so a trial has to end with
    // it used up, which the last run sees to.
    std::filesystem::remove(net.path(node, "TEXT/MERIDOX.LOG"));
    const unsigned kMessages = 400;
    std::thread carrier([&] {
      // A generator of the thread's own, seeded with seed + trial, gives each trial a different
      // but repeatable rhythm and shares no state with the main thread.
      std::mt19937 pace(seed + trial);
      for (unsigned i = 0; i < kMessages; ++i) {
        Packet p = makePacket(packetHeader(8, 9, 1, 0, node, 0, 1700000000),
                              format("CARRIED#%04u\r\n", i));
        net.append(node, "NET/MERIDOX.DAT", packetBytes(p));
        // About one append in eight is followed by a pause of 0 to 1999 us, so bursts and gaps
        // both meet the starting and ending of the runs.
        if (pace() % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(pace() % 2000));
      }
    });
    // MERIDOX starts again and again while the carrier appends.
    for (int run = 0; run < 6; ++run) {
      // These runs need not empty the queue, as the carrier may still be adding to it, but none of
      // them may fail.
      if (net.meridox(node, {"-N"}, RunOptions{}).exitCode != 0) ++t.failedRuns;
    }
    // The thread works on variables of this trial by reference, so it has to end before they go
    // out of scope.
    carrier.join();
    // Picks up what was appended after the sixth run had read the queue. Without this run those
    // messages would count as lost.
    if (net.meridox(node, {"-N"}, RunOptions{}).exitCode != 0) ++t.failedRuns;
    ++t.trials;
    std::string log = net.read(node, "TEXT/MERIDOX.LOG");
    unsigned lost = 0, duplicated = 0;
    for (unsigned i = 0; i < kMessages; ++i) {
      size_t n = countOf(log, format("CARRIED#%04u", i));
      // Nothing is killed here, so unlike in the directives campaign not even one loss is
      // accepted.
      if (n == 0) ++lost;
      if (n > 1) duplicated += static_cast<unsigned>(n - 1);
    }
    std::vector<std::string> left = leftovers(net.path(node, "NET"));
    t.lost += lost;
    t.worstLost = std::max(t.worstLost, lost);
    t.duplicated += duplicated;
    t.left += left.empty() ? 0 : 1;
    if (lost || duplicated || !left.empty()) {
      std::printf("trial %u: lost %u, duplicated %u, left %zu\n", trial, lost, duplicated,
                  left.size());
    }
    (void)random;
  }
  report("carrier", t);
  return t.lost > 0 || t.duplicated > 0 || t.left > 0 || t.failedRuns > 0;
}

// --- full disk at a receiving node -----------------------------------------------------------

int fullDiskCampaign(unsigned trials, uint32_t seed) {
  SimNetwork net(bin() + "/meridox", bin() + "/culdrave", sixNodeNetwork(), sixNodeLinks());
  const uint16_t node = 21;
  RunOptions edit;
  edit.input = "EE11\rNFull Disk Renamed\r\r!G2\rE12\rYNNew Node\r\rC10\r1.00\r1.25\rQUSQY";
  // Makes real changes at node 1, among them a renamed and a new node, so that the queue tested
  // below is one the program wrote itself.
  net.meridox(1, {}, edit);
  // The node list at node 1 after the edit is the state that node 21 has to reach.
  std::map<uint16_t, std::string> expected = net.nodeLines(1);
  net.carry();
  // Kept in memory, because a run uses up the file and every trial needs the same one. The
  // snapshot below leaves it out for that reason.
  std::string queue = net.read(node, "NET/MERIDOX.DAT");
  const Snapshot initial = takeSnapshot(net, node, "NET", "MERIDOX.DAT");
  std::mt19937 random(seed);
  // From 0 to 6000 bytes, so that the limit stops writing at different files and at different
  // places within them.
  std::uniform_int_distribution<int64_t> limit(0, 6000);
  Tally t;
  for (unsigned trial = 0; trial < trials; ++trial) {
    restoreSnapshot(net, node, "NET", initial);
    net.write(node, "NET/MERIDOX.DAT", queue);
    // The log starts empty, so text from earlier trials does not use up the limit.
    std::filesystem::remove_all(net.path(node, "TEXT"));
    std::filesystem::create_directories(net.path(node, "TEXT"));
    RunOptions full;
    full.fileSizeLimit = limit(random);
    // The result is ignored on purpose: a run that cannot write may fail. What counts is that the
    // next run, with room again, repairs it.
    net.meridox(node, {"-N"}, full);
    RunOutput again = net.meridox(node, {"-N"}, RunOptions{});
    ++t.trials;
    if (again.exitCode != 0) ++t.failedRuns;
    std::vector<std::string> left = leftovers(net.path(node, "NET"));
    // Compares the complete node lists, so a missing, extra or differing line means that the
    // update did not arrive whole.
    bool converged = net.nodeLines(node) == expected;
    t.lost += converged ? 0 : 1;
    t.left += left.empty() ? 0 : 1;
    if (!converged || !left.empty() || again.exitCode != 0) {
      std::printf("trial %u (limit %lld bytes): converged %d, left %zu, rc %d\n", trial,
                  static_cast<long long>(full.fileSizeLimit), converged ? 1 : 0, left.size(),
                  again.exitCode);
      for (const std::string& name : left) std::printf("  left: %s\n", name.c_str());
    }
  }
  report("fulldisk", t);
  return t.lost > 0 || t.left > 0 || t.failedRuns > 0;
}

}  // namespace

// Returns 2 when the scenario is missing or unknown, which keeps a wrong call apart from the
// campaigns' own 1 for a fault found and 0 for none.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: sim_campaign directives|update|issue|carrier|fulldisk [trials] [seed]\n");
    return 2;
  }
  std::string scenario = argv[1];
  // Without further arguments it makes 200 trials with seed 1. atoi turns text that is not a
  // number into 0, which means no trials at all.
  unsigned trials = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 200;
  uint32_t seed = argc > 3 ? static_cast<uint32_t>(std::atoi(argv[3])) : 1;
  if (scenario == "directives") return directivesCampaign(trials, seed);
  if (scenario == "update") return updateCampaign(trials, seed);
  if (scenario == "issue") return issueCampaign(trials, seed);
  if (scenario == "carrier") return carrierCampaign(trials, seed);
  if (scenario == "fulldisk") return fullDiskCampaign(trials, seed);
  std::fprintf(stderr, "sim_campaign: unknown scenario %s\n", scenario.c_str());
  return 2;
}
