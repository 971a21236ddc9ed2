// MERIDOX and a power loss: the directive pass, the update pass, "S" and "!" are recorded
// through the disk seam, every state a journaling file system may leave at every point of
// them is put on the disk (tests/fixture/crashstates.h), the next start runs on it, and the
// flow's invariant is checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/packet.h"
#include "editor/exchange/directives.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "editor/routing/routes.h"
#include "editor/routing/routingfiles.h"
#include "tests/fixture/crashstates.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::CrashState;
using testing::DiskImage;
using testing::DiskRecording;
using testing::Packet;
using testing::World;

constexpr uint16_t kOwn = 200;

// The editor's tree of these tests: network 0 with the coordinator 100, this system 200 and
// node 300, a connection list and a message log directory.
struct Tree : World {
  Tree() : World(1, kOwn) {
    std::filesystem::create_directories(dir / "TEXT");
    std::filesystem::create_directories(dir / "DATA");
    state.configuration.setTextDirectory("TEXT\\");
    state.configuration.setDataDirectory("DATA\\");
    writeText("NET0/BBSLIST.NET",
              "@100 & *201-555-0100 \"Coordinator\"\n@200 *202-555-0200 \"Own\"\n"
              "@300 *203-555-0300 \"Plain\"\n");
    writeText("NET0/CONNECT.NET", "@100 200=1.00\n@200 100=1.00 300=2.00\n@300 200=2.00\n");
  }
  void load() {
    loadNetwork(state, 0, false);
    console.clearOutput();
  }
  // The next start on this tree: an unfinished save or routing-file write finished or
  // removed, the network loaded, the directive queue worked, pending updates applied.
  void nextStart() {
    recoverNetworkFiles(state, 0);
    loadNetwork(state, 0, false);
    state.currentNetwork = 0;
    if (processDirectives(state)) applyUpdates(state);
  }
  size_t count(const std::string& rel, const std::string& text) const {
    std::string bytes = read(rel);
    size_t n = 0;
    for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) ++n;
    return n;
  }
};

Packet directive(uint16_t minor, uint16_t from, std::string body) {
  return testing::makePacket(
      testing::packetHeader(MainType::Directive, minor, from, 2, kOwn, 0, 830000000),
      std::move(body));
}

// Records flow on a fresh tree made by setUp, then runs check on every state of it after the
// next start. Returns the number of states.
size_t explore(const std::function<void(Tree&)>& setUp, const std::function<void(Tree&)>& flow,
               const std::function<void(Tree&, const CrashState&)>& check, uint32_t seed,
               size_t perPoint = 5) {
  Tree tree;
  setUp(tree);
  DiskRecording recording(tree.path());
  flow(tree);
  recording.finish();
  std::vector<CrashState> states = testing::crashStates(
      recording, testing::powerLossStates(perPoint), testing::powerLossSeed(seed));
  for (const CrashState& state : states) {
    Tree next;
    recording.materialise(state.image, next.path());
    next.nextStart();
    SCOPED_TRACE("after " + std::to_string(state.point) + " disk calls:" +
                 testing::describe(state.image));
    check(next, state);
  }
  return states.size();
}

// The directive pass: every directive is acted on once its queue is gone, whatever the power
// loss left. Each directive's data carries a mark that is looked for in its store.
TEST(DirectivePassPowerLoss, EveryDirectiveIsActedOnExactlyOnce) {
  struct Stored {
    const char* file;
    const char* mark;
    bool queue;  // a queue file other programs append to: a directive acted on again may
                 // leave its packet there twice
  };
  const Stored stored[] = {
      {"NET0/BBSLIST.REQ", "#request#", false}, {"NET0/CONNECT.REQ", "#connect#", false},
      {"TEXT/MERIDOX.LOG", "#message#", false}, {"DATA/ALIASES.NET", "#alias#", false},
      {"NET0/LOCAL.NET", "#sysop#", true},      {"NET0/P1.NET", "MERIDOX  Version", true},
  };
  size_t twiceInQueues = 0;
  size_t states = explore(
      [](Tree& t) {
        t.load();
        testing::writePackets(t.dir, "NET0/MERIDOX.DAT",
                              {directive(1, 300, "#request#\r\n"), directive(3, 300, "#connect#\r\n"),
                               directive(9, 300, "#message#"), directive(10, 300, "#sysop#"),
                               directive(15, 300, "#alias#\r\n"), directive(12, 300, ""),
                               directive(0, 100, "@300 \"Renamed\"\r\n")});
      },
      [](Tree& t) {
        t.state.currentNetwork = 0;
        processDirectives(t.state);
      },
      [&](Tree& t, const CrashState&) {
        ASSERT_FALSE(t.exists("NET0/MERIDOX.DAT") || t.exists("NET0/MERIDOX.WRK"));
        for (const Stored& s : stored) {
          size_t n = t.count(s.file, s.mark);
          EXPECT_GE(n, 1u) << s.mark << " lost";
          if (!s.queue) {
            EXPECT_LE(n, 1u) << s.mark << " stored twice";
          }
          if (s.queue && n > 1) ++twiceInQueues;
        }
        // The update: applied once.
        EXPECT_EQ(t.count("NET0/BBSLIST.NET", "Renamed"), 1u) << "the accepted update";
      },
      1, 2);
  std::printf("%zu power-loss states of the directive pass checked; %zu queue packets twice\n",
              states, twiceInQueues);
}

// The update pass: an accepted update is applied or still pending, and the network's lists
// hold every node once.
TEST(UpdatePassPowerLoss, AnAcceptedUpdateIsAppliedOrStillPending) {
  size_t states = explore(
      [](Tree& t) {
        t.load();
        t.writeText("NET0/BBSLIST.UPD", "@300 \"Renamed\"\n@400 \"Added\"\n");
        t.write("NET0/MERIDOX.PND", "");
      },
      [](Tree& t) {
        t.state.currentNetwork = 0;
        applyUpdates(t.state);
      },
      [](Tree& t, const CrashState&) {
        const bool applied = t.count("NET0/BBSLIST.NET", "\"Renamed\"") == 1 &&
                             t.count("NET0/BBSLIST.NET", "\"Added\"") == 1;
        const bool pending = t.count("NET0/BBSLIST.UPD", "Renamed") == 1;
        EXPECT_TRUE(applied || pending);
        for (const char* node : {"@100", "@200", "@300"}) {
          EXPECT_EQ(t.count("NET0/BBSLIST.NET", node), 1u) << node;
        }
      },
      2);
  std::printf("%zu power-loss states of the update pass checked\n", states);
}

// "S" and "!": the list files, and the routing files, are the old or the new ones, each as
// one set.
TEST(SaveAndRoutePowerLoss, TheFilesAreTheOldOrTheNewOnesAsOneSet) {
  const std::vector<std::string> lists = {"NET0/BBSLIST.NET", "NET0/CONNECT.NET",
                                          "NET0/CALLOUT.NET"};
  const std::vector<std::string> routing = {"NET0/BBSDATA.ALT", "NET0/BBSDATA.IND",
                                            "NET0/BBSDATA.NET", "NET0/BBSDATA.REG",
                                            "NET0/BBSDATA.ROU", "NET0/CONTACT.NET"};
  auto change = [](Tree& t) {
    t.writeText("TEMP/CHANGE.NET", "@300 *203-555-0300 \"Renamed\"\n@400 *204-555-0400 \"Added\"\n");
    t.writeText("TEMP/CHANGE.CON", "@400 200=1.00\n@200 400=1.00\n");
    readListFile(t.state, 0, ListKind::NodeList, "TEMP\\CHANGE.NET", ListFileId::loose(), false,
                 UpdateMode);
    readListFile(t.state, 0, ListKind::ConnectionList, "TEMP\\CHANGE.CON", ListFileId::loose(),
                 false, UpdateMode);
  };
  auto route = [](Tree& t) {
    NodeRecord* own = findRecord(t.state.states[0].nodes, kOwn);
    ASSERT_NE(own, nullptr);
    computeRoutes(t.state, 0, *own);
    ASSERT_TRUE(writeRoutingFiles(t.state, 0));
  };
  for (bool save : {true, false}) {
    SCOPED_TRACE(save ? "S" : "!");
    const std::vector<std::string>& files = save ? lists : routing;
    std::vector<std::string> before, after;
    size_t states = explore(
        [&](Tree& t) {
          t.load();
          t.writeText("NET0/CALLOUT.NET", "@100  +\n");
          t.load();
          if (!save) route(t);
          change(t);
          for (const std::string& f : files) before.push_back(t.read(f));
        },
        [&](Tree& t) {
          if (save) {
            ASSERT_TRUE(saveNetwork(t.state, 0, false));
          } else {
            route(t);
          }
          for (const std::string& f : files) after.push_back(t.read(f));
        },
        [&](Tree& t, const CrashState&) {
          std::vector<std::string> now;
          for (const std::string& f : files) now.push_back(t.read(f));
          EXPECT_TRUE(now == before || now == after) << "a mixed set";
        },
        3);
    ASSERT_NE(before, after);
    std::printf("%zu power-loss states of %s checked\n", states, save ? "\"S\"" : "\"!\"");
  }
}

}  // namespace
}  // namespace karv::editor
