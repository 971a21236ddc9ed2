#include "editor/exchange/directives.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/appender.h"
#include "common/packet.h"
#include "common/records.h"
#include "common/settings.h"
#include "editor/exchange/passrecord.h"
#include "editor/exchange/store.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "platform/disk.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::Packet;
using testing::World;

struct DirectiveWorld : World {
  DirectiveWorld() : World(1, 200) {
    std::filesystem::create_directories(dir / "TEXT");
    state.configuration.setTextDirectory("TEXT\\");
    writeText("NET0/BBSLIST.NET", "@100 & \"Coordinator\"\n@200 \"Own\"\n@300 \"Plain\"\n");
    loadNetwork(state, 0, false);
    console.clearOutput();
  }
  static Packet directive(uint16_t minor, std::string body) {
    return testing::makePacket(
        testing::packetHeader(MainType::Directive, minor, 300, 2, 200, 0, 830000000),
        std::move(body));
  }
};

// The packet appender fails while a sysop message is put into LOCAL.NET: the failure is shown,
// LOCAL.NET keeps nothing of it, and the directive with the rest waits in the work file.
TEST(ProcessDirectives, AFailedPacketStoreKeepsTheDirectiveForTheNextStart) {
  DirectiveWorld w;
  w.write("NET0/LOCAL.NET", "");
  testing::writePackets(w.dir, "NET0/MERIDOX.DAT",
                        {DirectiveWorld::directive(10, "for the sysop"),
                         DirectiveWorld::directive(3, "@300 200=1.00\r\n")});
  {
    platform::ScopedDiskFaults faults([](platform::DiskOp op, const std::string& path) {
      return op == platform::DiskOp::Write && path.ends_with("LOCAL.NET") ? ENOSPC : 0;
    });
    EXPECT_FALSE(processDirectives(w.state));
  }
  EXPECT_NE(w.console.output().find("\aUnable to write file:  NET0\\LOCAL.NET (No space left on "
                                    "device)\n"),
            std::string::npos)
      << w.console.output();
  EXPECT_EQ(w.read("NET0/LOCAL.NET"), "");
  EXPECT_FALSE(w.exists("NET0/CONNECT.REQ"));
  std::vector<Packet> left = testing::parsePackets(w.read("NET0/MERIDOX.WRK"));
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].header.main_type, MainType::Directive);
  EXPECT_EQ(left[1].header.main_type, MainType::Directive);

  // The next start: a new queue waits until the work file is done.
  testing::writePackets(w.dir, "NET0/MERIDOX.DAT", {DirectiveWorld::directive(1, "later\r\n")});
  processDirectives(w.state);
  EXPECT_EQ(testing::parsePackets(w.read("NET0/LOCAL.NET")).size(), 1u);
  EXPECT_EQ(w.read("NET0/CONNECT.REQ"), "@300 200=1.00\r\n");
  EXPECT_EQ(w.read("NET0/BBSLIST.REQ"), "later\r\n");
  EXPECT_FALSE(w.exists("NET0/MERIDOX.WRK"));
  EXPECT_FALSE(w.exists("NET0/MERIDOX.DAT"));
}

// A pass stopped after acting on a directive leaves its record; the next start cuts the store
// back and makes the directive a directive again. When that mark cannot be written, the record
// stays and no pass runs: the directive is acted on at a later start, never lost.
TEST(ProcessDirectives, ADirectiveThatCannotBeRestoredWaitsForTheNextStart) {
  DirectiveWorld w;
  // The stopped pass: its directive marked void in the work file, its request stored, and the
  // record naming both (BBSLIST.REQ missing when the pass began).
  Packet acted = DirectiveWorld::directive(1, "request\r\n");
  acted.header.main_type = MainType::Void;
  testing::writePackets(w.dir, "NET0/MERIDOX.WRK", {acted});
  ASSERT_TRUE(beginPassRecord("NET0\\MERIDOX.PAS", "NET0\\MERIDOX.WRK", {0},
                              {{"BBSLIST.REQ", "NET0\\BBSLIST.REQ"}}, {}));
  w.write("NET0/BBSLIST.REQ", "request\r\n");
  {
    platform::ScopedDiskFaults faults([](platform::DiskOp op, const std::string& path) {
      return op == platform::DiskOp::Write && path.ends_with("MERIDOX.WRK") ? EIO : 0;
    });
    EXPECT_FALSE(processDirectives(w.state));
  }
  EXPECT_EQ(w.console.output(),
            "\aUnable to write file:  NET0\\MERIDOX.WRK (Input/output error)\n");
  EXPECT_TRUE(w.exists("NET0/MERIDOX.PAS"));
  processDirectives(w.state);
  EXPECT_EQ(w.read("NET0/BBSLIST.REQ"), "request\r\n");
  EXPECT_FALSE(w.exists("NET0/MERIDOX.WRK"));
  EXPECT_FALSE(w.exists("NET0/MERIDOX.PAS"));
}

// A void mark that cannot be written: the directive is not acted on at all.
TEST(ProcessDirectives, ADirectiveThatCannotBeMarkedIsNotActedOn) {
  DirectiveWorld w;
  testing::writePackets(w.dir, "NET0/MERIDOX.DAT", {DirectiveWorld::directive(1, "request\r\n")});
  {
    platform::ScopedDiskFaults faults([](platform::DiskOp op, const std::string& path) {
      return op == platform::DiskOp::Write && path.ends_with("MERIDOX.WRK") ? EIO : 0;
    });
    processDirectives(w.state);
  }
  EXPECT_FALSE(w.exists("NET0/BBSLIST.REQ"));
  EXPECT_TRUE(w.exists("NET0/MERIDOX.WRK"));
  processDirectives(w.state);
  EXPECT_EQ(w.read("NET0/BBSLIST.REQ"), "request\r\n");
}

// A store journal left by a stopped run is honoured only when it names a store of the pass by
// its fixed name, that store is the same file, and the bytes from the recorded start to the
// store's end are the start of the recorded append; anything else is ignored, said once, and
// the journal removed. Nothing but a torn end of ours is ever cut.
TEST(ProcessDirectives, AStoreJournalIsHonouredOnlyForATornEndOfOurOwnStore) {
  const std::string whole = "@300 \"Stored Whole\"\r\n";
  const std::string append = "@300 *202-555-0300 #14400 \"Torn Name\"\r\n";
  const std::string torn = append.substr(0, 20);
  const std::string theirs = "@200 \"Another Writer\"\r\n";
  const std::string config = "CONFIG IMAGE BYTES";
  const std::string notOurs =
      "\aIgnored the store journal NET0\\MERIDOX.JNL: it is not a journal of this network\n";
  const std::string changed =
      "\aIgnored the store journal NET0\\MERIDOX.JNL: NET0\\BBSLIST.UPD was changed since\n";
  const std::string removed = "Removed the unfinished end of NET0\\BBSLIST.UPD\n";
  struct Case {
    const char* what;
    std::function<void(DirectiveWorld&)> plant;  // the store and the journal a stop left
    std::string store;                           // BBSLIST.UPD afterwards
    std::string message;                         // what the start says ("" for nothing)
  };
  auto journalFor = [](DirectiveWorld& w, const char* name, const char* rel, uint64_t start,
                       const std::string& bytes) {
    w.write("NET0/MERIDOX.JNL", testing::storeJournal(name, w.path() + "/" + rel, start, bytes));
  };
  const std::vector<Case> cases = {
      {"a torn end of ours is cut back",
       [&](DirectiveWorld& w) {
         w.write("NET0/BBSLIST.UPD", whole + torn);
         journalFor(w, "BBSLIST.UPD", "NET0/BBSLIST.UPD", whole.size(), append);
       },
       whole, removed},
      {"a journal naming a path outside the tree",
       [&](DirectiveWorld& w) {
         w.write("NET0/BBSLIST.UPD", whole + torn);
         w.write("NET0/MERIDOX.JNL", "0 100000 ..\\..\\OUTSIDE.TXT");
       },
       whole + torn, notOurs},
      {"a journal naming CONFIG.DAT by its old form",
       [&](DirectiveWorld& w) {
         w.write("NET0/BBSLIST.UPD", whole + torn);
         w.write("NET0/MERIDOX.JNL", "0 100000 CONFIG.DAT");
       },
       whole + torn, notOurs},
      {"a record naming CONFIG.DAT, which is no store",
       [&](DirectiveWorld& w) {
         w.write("NET0/BBSLIST.UPD", whole + torn);
         journalFor(w, "CONFIG.DAT", "CONFIG.DAT", 4, config.substr(4) + "MORE");
       },
       whole + torn, notOurs},
      {"a store replaced since (another file at the name)",
       [&](DirectiveWorld& w) {
         w.write("NET0/BBSLIST.UPD", whole + torn);
         journalFor(w, "BBSLIST.UPD", "NET0/BBSLIST.UPD", whole.size(), append);
         w.write("NET0/NEW.UPD", whole + torn);
         std::filesystem::rename(w.path() + "/NET0/NEW.UPD", w.path() + "/NET0/BBSLIST.UPD");
       },
       whole + torn, changed},
      {"a store rewritten since (other bytes where the append began)",
       [&](DirectiveWorld& w) {
         w.write("NET0/BBSLIST.UPD", whole + theirs.substr(0, 10));
         journalFor(w, "BBSLIST.UPD", "NET0/BBSLIST.UPD", whole.size(), append);
       },
       whole + theirs.substr(0, 10), changed},
      {"a torn end followed by another program's bytes",
       [&](DirectiveWorld& w) {
         w.write("NET0/BBSLIST.UPD", whole + torn + theirs);
         journalFor(w, "BBSLIST.UPD", "NET0/BBSLIST.UPD", whole.size(), append);
       },
       whole + torn + theirs, changed},
      {"a whole append followed by another program's bytes",
       [&](DirectiveWorld& w) {
         w.write("NET0/BBSLIST.UPD", whole + append + theirs);
         journalFor(w, "BBSLIST.UPD", "NET0/BBSLIST.UPD", whole.size(), append);
       },
       whole + append + theirs, ""},
      {"an empty journal left between two appends",
       [&](DirectiveWorld& w) {
         w.write("NET0/BBSLIST.UPD", whole);
         w.write("NET0/MERIDOX.JNL", "");
       },
       whole, ""},
      {"a symbolic link at the journal's name",
       [&](DirectiveWorld& w) {
         w.write("NET0/BBSLIST.UPD", whole + torn);
         std::filesystem::create_symlink(w.path() + "/CONFIG.DAT", w.path() + "/NET0/MERIDOX.JNL");
       },
       whole + torn, notOurs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DirectiveWorld w;
    w.write("CONFIG.DAT", config);
    c.plant(w);
    processDirectives(w.state);
    EXPECT_EQ(w.read("NET0/BBSLIST.UPD"), c.store);
    EXPECT_EQ(w.read("CONFIG.DAT"), config);
    EXPECT_EQ(w.console.output(), c.message);
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::symlink_status(w.path() + "/NET0/MERIDOX.JNL", ec).type() !=
                 std::filesystem::file_type::not_found);
    // Said once: the next start finds no journal and says nothing.
    w.console.clearOutput();
    processDirectives(w.state);
    EXPECT_EQ(w.console.output(), "");
    EXPECT_EQ(w.read("NET0/BBSLIST.UPD"), c.store);
  }
}

// Every store and queue the pass appended to is synced, once, before the work file goes: a
// power loss after the removal must not take the directives' data with it. A store that
// cannot be synced keeps the work file.
TEST(ProcessDirectives, EveryStoreIsSyncedOnceBeforeTheWorkFileIsRemoved) {
  DirectiveWorld w;
  std::filesystem::create_directories(w.dir / "DATA");
  auto update = testing::makePacket(
      testing::packetHeader(MainType::Directive, 0, 100, 0, 200, 0, 830000000), "@300 \"New\"\n");
  testing::writePackets(w.dir, "NET0/MERIDOX.DAT",
                        {DirectiveWorld::directive(1, "a\r\n"), DirectiveWorld::directive(3, "b\r\n"),
                         DirectiveWorld::directive(9, "hello"),
                         DirectiveWorld::directive(10, "sysop"),
                         DirectiveWorld::directive(12, ""), DirectiveWorld::directive(15, "@1.X\r\n"),
                         DirectiveWorld::directive(1, "again\r\n"), update});
  std::vector<std::pair<platform::DiskOp, std::string>> ops;
  {
    platform::ScopedDiskFaults faults([&ops](platform::DiskOp op, const std::string& path) {
      ops.emplace_back(op, path);
      return 0;
    });
    EXPECT_TRUE(processDirectives(w.state));
  }
  ASSERT_FALSE(w.exists("NET0/MERIDOX.WRK"));
  auto removed = std::find_if(ops.begin(), ops.end(), [](const auto& op) {
    return op.first == platform::DiskOp::Remove && op.second.ends_with("MERIDOX.WRK");
  });
  ASSERT_NE(removed, ops.end());
  for (const char* store : {"BBSLIST.REQ", "CONNECT.REQ", "MERIDOX.LOG", "LOCAL.NET", "P1.NET",
                            "ALIASES.NET", "BBSLIST.UPD", "MERIDOX.PND"}) {
    auto syncs = std::count_if(ops.begin(), removed, [store](const auto& op) {
      return op.first == platform::DiskOp::Sync && op.second.ends_with(store);
    });
    EXPECT_EQ(syncs, 1) << store;
  }

  testing::writePackets(w.dir, "NET0/MERIDOX.DAT", {DirectiveWorld::directive(1, "c\r\n")});
  {
    platform::ScopedDiskFaults faults([](platform::DiskOp op, const std::string& path) {
      return op == platform::DiskOp::Sync && path.ends_with("BBSLIST.REQ") ? EIO : 0;
    });
    processDirectives(w.state);
  }
  EXPECT_TRUE(w.exists("NET0/MERIDOX.WRK"));
  EXPECT_NE(w.console.output().find("\aUnable to write file:  NET0\\BBSLIST.REQ (Input/output "
                                    "error)\n"),
            std::string::npos)
      << w.console.output();
}

// The update pass loads the network, applies the stored updates and saves: a save another
// program made after the load (a session's "S") is not written over but merged, and the
// update files go once both are in the network's own files.
TEST(ApplyUpdates, AnotherProgramsSaveSinceTheLoadIsKept) {
  DirectiveWorld w;
  w.writeText("NET0/BBSLIST.UPD", "@300 \"Plain Updated\"\n");
  w.writeText("NET0/BBSLIST.NET.new",
              "@100 & \"Coordinator\"\n@200 \"Own\"\n@300 \"Plain\"\n@400 \"Saved Elsewhere\"\n");
  std::filesystem::rename(w.dir / "NET0/BBSLIST.NET.new", w.dir / "NET0/BBSLIST.NET");
  applyUpdates(w.state);
  const std::string out = w.console.output();
  EXPECT_NE(out.find("NET0's lists were changed by another program since they were loaded.\n"
                     "Merging this run's changes into them.\n"),
            std::string::npos)
      << out;
  std::string list = w.readText("NET0/BBSLIST.NET");
  EXPECT_NE(list.find("\"Plain Updated\""), std::string::npos) << list;
  EXPECT_NE(list.find("\"Saved Elsewhere\""), std::string::npos) << list;
  EXPECT_FALSE(w.exists("NET0/BBSLIST.UPD"));
}

// A reply that cannot be queued (a full disk) is not lost: the request stays in the work file
// like a directive whose data could not be stored, the pass stops, and the next start answers
// it.
TEST(ProcessDirectives, ARequestWhoseReplyCannotBeQueuedStaysForTheNextStart) {
  struct Case {
    const char* what;
    uint16_t minor;
  };
  const Case cases[] = {{"alias list request", 14},  {"version request", 12},
                        {"unknown directive", 5},    {"alias file request", 13},
                        {"routing report request", 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DirectiveWorld w;
    std::filesystem::create_directories(w.dir / "DATA");
    std::filesystem::create_directories(w.dir / "TEMP");
    w.state.configuration.setDataDirectory("DATA\\");
    w.state.configuration.setTempDirectory("TEMP\\");
    w.writeText("DATA/ALIASES.NET", "@200.NET0 @5.OTHER\n");
    testing::writePackets(w.dir, "NET0/MERIDOX.DAT",
                          {DirectiveWorld::directive(c.minor, ""),
                           DirectiveWorld::directive(1, "request\r\n")});
    {
      platform::ScopedDiskFaults faults([](platform::DiskOp op, const std::string& path) {
        return op == platform::DiskOp::Write && path.ends_with("P1.NET") ? ENOSPC : 0;
      });
      processDirectives(w.state);
    }
    EXPECT_NE(w.console.output().find("\aDirective processing stopped; the rest stays in "
                                      "NET0\\MERIDOX.WRK\n"),
              std::string::npos)
        << w.console.output();
    std::vector<Packet> left = testing::parsePackets(w.read("NET0/MERIDOX.WRK"));
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].header.main_type, MainType::Directive);
    EXPECT_FALSE(w.exists("NET0/BBSLIST.REQ"));
    EXPECT_TRUE(testing::parsePackets(w.read("NET0/P1.NET")).empty());

    processDirectives(w.state);
    std::vector<Packet> sent = testing::parsePackets(w.read("NET0/P1.NET"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header.to_node, 300);
    EXPECT_EQ(w.read("NET0/BBSLIST.REQ"), "request\r\n");
    EXPECT_FALSE(w.exists("NET0/MERIDOX.WRK"));
  }
}

// Node 0 is no node: a packet sent to it goes to every node of the network. A request that
// names node 0 as its sender is therefore not answered (one packet must not make a reply to
// every node), while the same request from a node is.
TEST(ProcessDirectives, ARequestFromNodeZeroIsNotAnsweredToEveryNode) {
  const uint16_t requests[] = {14, 12, 5, 13, 8};  // alias list, version, unknown, alias file,
                                                   // routing report
  for (uint16_t minor : requests) {
    SCOPED_TRACE(minor);
    DirectiveWorld w;
    std::filesystem::create_directories(w.dir / "DATA");
    std::filesystem::create_directories(w.dir / "TEMP");
    w.state.configuration.setDataDirectory("DATA\\");
    w.state.configuration.setTempDirectory("TEMP\\");
    w.writeText("DATA/ALIASES.NET", "@200.NET0 @5.OTHER\n");
    Packet fromNobody = DirectiveWorld::directive(minor, "");
    fromNobody.header.from_node = 0;
    testing::writePackets(w.dir, "NET0/MERIDOX.DAT",
                          {fromNobody, DirectiveWorld::directive(minor, "")});
    processDirectives(w.state);
    std::vector<Packet> sent = testing::parsePackets(w.read("NET0/P1.NET"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header.to_node, 300);
    EXPECT_FALSE(w.exists("NET0/MERIDOX.WRK"));
  }
}

// With RaiseStatusDates the update pass raises the two update times and writes STATUS.DAT
// through the one writer of the status screen: a file longer than the record keeps its tail.
TEST(ApplyUpdates, RaisedStatusDatesKeepTheTailOfALongerStatusFile) {
  DirectiveWorld w;
  std::filesystem::create_directories(w.dir / "DATA");
  w.state.configuration.setDataDirectory("DATA\\");
  std::string bytes(StatusRecord::kSize, '\x11');
  const std::string tail = "BBS's own bytes beyond the record";
  w.write("DATA/STATUS.DAT", bytes + tail);
  std::vector<uint8_t> image(bytes.begin(), bytes.end());
  image.insert(image.end(), tail.begin(), tail.end());
  w.state.status = StatusRecord(image);
  w.state.status.setNodeListUpdateTime(1000);
  w.state.status.setConnectUpdateTime(1000);
  w.state.settings.options |= RaiseStatusDates;
  w.writeText("NET0/BBSLIST.UPD", "@300 :3 \"Renamed\"\n");
  applyUpdates(w.state);
  std::string written = w.read("DATA/STATUS.DAT");
  ASSERT_EQ(written.size(), StatusRecord::kSize + tail.size());
  EXPECT_EQ(written.substr(StatusRecord::kSize), tail);
  StatusRecord back(std::vector<uint8_t>(written.begin(), written.end()));
  EXPECT_EQ(back.nodeListUpdateTime(), w.net().nodeListTime[3]);
  EXPECT_GT(back.nodeListUpdateTime(), 1000u);
  EXPECT_EQ(written.substr(0, 100), bytes.substr(0, 100));
}

// A second editor started while the first one's pass is appending (two BBS instances) finds
// the first one's journal in use: it leaves it and the store alone, so the first one keeps
// its record for the case it is stopped.
TEST(ProcessDirectives, AStoreJournalInUseByAnotherPassIsLeftAlone) {
  DirectiveWorld w;
  const std::string whole = "@300 \"Stored Whole\"\r\n";
  const std::string append = "@300 *202-555-0300 #14400 \"Torn Name\"\r\n";
  w.write("NET0/BBSLIST.UPD", whole + append.substr(0, 10));
  StoreJournal running("NET0\\MERIDOX.JNL", {{"BBSLIST.UPD", "NET0\\BBSLIST.UPD"}});
  platform::Descriptor store;
  ASSERT_TRUE(store.open("NET0\\BBSLIST.UPD", platform::Descriptor::How::ReadWrite));
  running.begin("NET0\\BBSLIST.UPD", store, static_cast<int64_t>(whole.size()), append);
  const std::string journal = w.read("NET0/MERIDOX.JNL");
  ASSERT_FALSE(journal.empty());
  JournalRecovery other = recoverStoreJournal(
      "NET0\\MERIDOX.JNL", {{"BBSLIST.UPD", "NET0\\BBSLIST.UPD"}});
  EXPECT_EQ(other.cut, "");
  EXPECT_EQ(other.ignored, "");
  EXPECT_EQ(w.read("NET0/BBSLIST.UPD"), whole + append.substr(0, 10));
  EXPECT_EQ(w.read("NET0/MERIDOX.JNL"), journal);
}

// A stop at any moment of a pass -- before each of its disk calls in turn, in a child that
// ends there as a kill would end it -- is cut back at the next start and the cut directives
// are acted on again: each store and queue then holds every directive's data once, beside
// what was there before. The queue holds two batches (the sysop mails are large), so stops
// come inside the first, between the two and inside the second; a stop inside the write of a
// queue leaves the start of that write behind. Another program's packet appended to the
// outbound file after the stop stays where it is (the replies before it may then come twice,
// never none).
TEST(ProcessDirectives, AStopAnywhereInABatchIsCutBackAndRedoneOnce) {
  const std::string mail(60000, 'm');
  auto mailNamed = [&mail](char c) { return std::string(1, c) + mail; };
  auto fill = [&](DirectiveWorld& w) {
    std::filesystem::create_directories(w.dir / "DATA");
    w.state.configuration.setDataDirectory("DATA\\");
    w.write("NET0/BBSLIST.REQ", "old request\r\n");
    w.write("TEXT/MERIDOX.LOG", "old log\r\n");
    testing::writePackets(w.dir, "NET0/P1.NET", {DirectiveWorld::directive(9, "waiting")});
    testing::writePackets(
        w.dir, "NET0/MERIDOX.DAT",
        {DirectiveWorld::directive(1, "#r1#\r\n"), DirectiveWorld::directive(3, "#c1#\r\n"),
         DirectiveWorld::directive(9, "#m1#"), DirectiveWorld::directive(10, mailNamed('A')),
         DirectiveWorld::directive(12, ""), DirectiveWorld::directive(10, mailNamed('B')),
         DirectiveWorld::directive(15, "#a1#\r\n"), DirectiveWorld::directive(10, mailNamed('C')),
         DirectiveWorld::directive(10, mailNamed('D')), DirectiveWorld::directive(9, "#m2#"),
         DirectiveWorld::directive(1, "#r2#\r\n"), DirectiveWorld::directive(12, "")});
  };
  auto bodies = [](const std::string& bytes, uint16_t minor) {
    std::vector<std::string> found;
    for (const Packet& p : testing::parsePackets(bytes)) {
      if (p.header.minor_type == minor) found.push_back(p.body);
    }
    return found;
  };
  enum class Stop { Plain, TornQueueWrite, ThenAnotherProgram };
  for (Stop mode : {Stop::Plain, Stop::TornQueueWrite, Stop::ThenAnotherProgram}) {
    const bool foreign = mode == Stop::ThenAnotherProgram;
    bool finished = false;
    for (unsigned stopAt = 1; !finished; ++stopAt) {
      SCOPED_TRACE(std::string(mode == Stop::Plain            ? "a stop"
                               : mode == Stop::TornQueueWrite ? "a stop inside a queue's write"
                                                              : "a stop, then another program") +
                   " before disk call " + std::to_string(stopAt));
      DirectiveWorld w;
      fill(w);
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        unsigned calls = 0;
        platform::ScopedDiskFaults faults([&](platform::DiskOp op, const std::string& path) {
          if (++calls != stopAt) return 0;
          if (mode != Stop::TornQueueWrite) _exit(0);
          // A kill inside the write leaves the start of it: a piece shorter than a header.
          if (op != platform::DiskOp::Write ||
              !(path.ends_with("P1.NET") || path.ends_with("LOCAL.NET"))) {
            _exit(4);
          }
          std::ofstream(path, std::ios::binary | std::ios::app) << "\x08\x00\x01\x02\x03";
          _exit(0);
        });
        processDirectives(w.state);
        _exit(3);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      finished = WEXITSTATUS(status) == 3;
      if (WEXITSTATUS(status) == 4) continue;  // no queue write here: a plain stop, seen above
      if (foreign) {
        PacketAppender other;
        ASSERT_TRUE(other.open("NET0\\P1.NET"));
        PacketHeader h = testing::packetHeader(MainType::Mail, 0, 200, 0, 500, 0, 830000000);
        h.length = 7;
        ASSERT_TRUE(other.append(h, nullptr, "foreign"));
        ASSERT_TRUE(other.close());
      }
      processDirectives(w.state);  // the next start

      EXPECT_EQ(w.read("NET0/BBSLIST.REQ"), "old request\r\n#r1#\r\n#r2#\r\n");
      EXPECT_EQ(w.read("NET0/CONNECT.REQ"), "#c1#\r\n");
      EXPECT_EQ(w.read("DATA/ALIASES.NET"), "#a1#\r\n");
      const std::string log = w.read("TEXT/MERIDOX.LOG");
      EXPECT_EQ(log.substr(0, 9), "old log\r\n");
      for (const char* m : {"#m1#", "#m2#"}) {
        size_t n = 0;
        for (size_t at = log.find(m); at != std::string::npos; at = log.find(m, at + 1)) ++n;
        EXPECT_EQ(n, 1u) << m;
      }
      std::string mails;  // the first letter of each sysop mail, a whole mail each
      for (const std::string& body : bodies(w.read("NET0/LOCAL.NET"), 10)) {
        mails += body == mailNamed(body[0]) ? body.substr(0, 1) : "?";
      }
      EXPECT_EQ(mails, "ABCD");
      const std::string out = w.read("NET0/P1.NET");
      std::vector<std::string> replies = bodies(out, 9);
      ASSERT_FALSE(replies.empty());
      EXPECT_EQ(replies.front(), "waiting");
      size_t versions = std::count_if(replies.begin(), replies.end(), [](const std::string& b) {
        return b.find("MERIDOX  Version") != std::string::npos;
      });
      if (foreign) {
        EXPECT_GE(versions, 2u);
        EXPECT_EQ(bodies(out, 0).size(), 1u) << "the other program's packet";
      } else {
        EXPECT_EQ(versions, 2u);
        EXPECT_EQ(replies.size(), 3u);
      }
      EXPECT_FALSE(w.exists("NET0/MERIDOX.WRK"));
      EXPECT_FALSE(w.exists("NET0/MERIDOX.PAS"));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Without a pass record (a full disk kept it from being made) a stopped pass cannot be cut
// back and redone: each directive is then marked void and acted on by itself, so a stop loses
// at most the one directive in flight and acts on none twice.
TEST(ProcessDirectives, WithoutAPassRecordAStopLosesAtMostTheDirectiveInFlight) {
  DirectiveWorld w;
  testing::writePackets(
      w.dir, "NET0/MERIDOX.DAT",
      {DirectiveWorld::directive(9, "#m1#"), DirectiveWorld::directive(1, "#r1#\r\n"),
       DirectiveWorld::directive(9, "#m2#"), DirectiveWorld::directive(1, "#r2#\r\n"),
       DirectiveWorld::directive(9, "#m3#")});
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    platform::ScopedDiskFaults faults([&](platform::DiskOp op, const std::string& path) {
      if (op != platform::DiskOp::Write) return 0;
      if (path.ends_with("MERIDOX.PAS")) return ENOSPC;
      if (path.ends_with("MERIDOX.LOG")) _exit(0);  // the stop, before the first message
      return 0;
    });
    processDirectives(w.state);
    _exit(3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the pass was not stopped";
  processDirectives(w.state);  // the next start
  const std::string stored = w.read("TEXT/MERIDOX.LOG") + w.read("NET0/BBSLIST.REQ");
  unsigned lost = 0;
  for (const char* mark : {"#m1#", "#r1#", "#m2#", "#r2#", "#m3#"}) {
    size_t n = 0;
    for (size_t at = stored.find(mark); at != std::string::npos; at = stored.find(mark, at + 1)) {
      ++n;
    }
    EXPECT_LE(n, 1u) << mark;
    lost += n == 0 ? 1 : 0;
  }
  EXPECT_LE(lost, 1u) << stored;
  EXPECT_FALSE(w.exists("NET0/MERIDOX.WRK"));
}

}  // namespace
}  // namespace karv::editor
