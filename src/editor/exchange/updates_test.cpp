/*
 * Checks the sending of change files, updates, requests, controller menu items and request purges
 * by running them against a throwaway World and reading back what they leave behind. Tests write
 * list files into the World, load a network where they need its tables, set state marks or
 * scripted keys, and call the entry point. The evidence is then parsed outbound packets, files on
 * disk and exact console output. Order matters in the setup: marks go on the loaded records, so
 * they have to follow loadNetwork. Disk failures come from a ScopedDiskFaults hook whose block
 * ends before most of the results are read back.
 */
#include "editor/exchange/updates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/packet.h"
#include "common/timeservice.h"
#include "editor/core/abort.h"
#include "editor/exchange/controller.h"
#include "editor/exchange/requests.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "platform/disk.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::Packet;
using testing::World;

// Reads the queue back through the packet parser and fails the test when the parser does not
// report the file as complete, so a half-written packet shows up even if the packet count happens
// to match. EXPECT rather than ASSERT is needed here because the function returns a value.
std::vector<Packet> packets(const World& w, const char* file = "NET0/P1.NET") {
  bool complete = false;
  std::vector<Packet> sent = testing::parsePackets(w.read(file), &complete);
  EXPECT_TRUE(complete);
  return sent;
}

// ORs the bits in, so marks already on the node stay. ASSERT_NE leaves only this helper when the
// node is unknown; the calling test is marked failed but runs on.
void mark(World& w, unsigned net, uint16_t node, uint8_t bits) {
  NodeRecord* record = findRecord(w.net(net).nodes, node);
  ASSERT_NE(record, nullptr) << node;
  record->state |= bits;
}

// --- The change files: read in update mode on top of any receiver's lists, they give the
// selected nodes the sender's data, region and connections.

std::string randomText(std::mt19937& rng, size_t maxLength) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -.";
  // Both bounds of uniform_int_distribution are inclusive, so a text can be empty and can reach
  // maxLength itself.
  std::uniform_int_distribution<size_t> length(0, maxLength);
  // sizeof counts the closing NUL as well. With 65 usable characters it is 66, and the last valid
  // index is 64, hence the 2. The set holds no quote characters, so a generated text cannot end a
  // quoted field early.
  std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
  std::string text(length(rng), ' ');
  for (char& c : text) c = kChars[pick(rng)];
  return text;
}

// A node list and a connection list of nodes 1..count with random data.
void randomLists(std::mt19937& rng, unsigned count, bool mayDelete, std::string& nodes,
                 std::string& connections) {
  // Builds both lists as text, to be loaded like real list files. Targets are drawn freely, so a
  // node may name itself or name the same target twice with different costs. What counts as the
  // node's connections is therefore what loadNetwork makes of the text, and tests should compare
  // against the loaded records, not against these strings.
  static const char kFlagChars[] = "\\|<>^!$=%&/+?_~-;";
  std::uniform_int_distribution<uint32_t> u16(0, 65535);
  std::uniform_int_distribution<uint32_t> u32;
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<unsigned> target(1, count);
  for (unsigned n = 1; n <= count; ++n) {
    std::string alias = randomText(rng, 8);
    // The alias must stay one word, so its spaces become X; "AB C" turns into "ABXC". The node
    // name further down keeps its spaces.
    for (char& c : alias) c = c == ' ' ? 'X' : c;
    // The cast makes about half of the registrations negative, so the sign has to survive the
    // round trip. The region is reduced to 0..255 because it is held in eight bits; a draw of 515
    // gives region 3.
    nodes += format("@%u *%u-%u-%u #%u '%s' [%d :%u ", n, u16(rng), u16(rng), u16(rng), u32(rng),
                    alias.c_str(), static_cast<int32_t>(u32(rng)), u16(rng) % 256);
    for (const char* f = kFlagChars; *f != '\0'; ++f) {
      if (percent(rng) < 30) nodes.push_back(*f);
    }
    // The deletion mark is drawn apart from the other flags so that a caller can rule it out for a
    // whole list.
    if (mayDelete && percent(rng) < 10) nodes.push_back('.');
    nodes += " \"" + randomText(rng, 39) + "\"\n";
    connections += format("@%u", n);
    // Gives 0 to 19 connection tokens; a draw of 37 gives 17. That can exceed the twelve
    // appendConnectionEntry puts on a line, so continued lines also get read back.
    int links = percent(rng) % 20;
    for (int k = 0; k < links; ++k) {
      unsigned t = target(rng);
      if (percent(rng) < 15) {
        connections += format(" -%u", t);
      } else {
        // Stays at 32767 cents or less, the largest value a signed 16-bit number holds, which
        // leaves negative costs free to mean a withdrawn connection. A draw of 1205 is written as
        // 12.05, the %02u keeping the zero.
        unsigned cents = u16(rng) % 32768;
        connections += format(" %u=%u.%02u", t, cents / 100, cents % 100);
      }
    }
    connections += "\n";
  }
}

// Uses network 0 as sender and network 1 as receiver in one World. The sender's change files are
// read into the receiver's tables in update mode, then both sides are compared field by field for
// the selected nodes.
TEST(ChangeFiles, TurnTheSelectedNodesIntoTheSendersOnAnyReceiver) {
  // The fixed seed repeats the same sequence of draws on a given toolchain, so the round number
  // from SCOPED_TRACE is enough to find a failing case again. The generator lives outside the
  // loop, which makes the rounds differ.
  std::mt19937 rng(20261221);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    World w(2, 1);
    const unsigned count = 40;
    std::string nodes, connections;
    randomLists(rng, count, true, nodes, connections);
    w.writeText("NET0/BBSLIST.NET", nodes);
    w.writeText("NET0/CONNECT.NET", connections);
    // The receiver knows only some of the nodes, with other data; none of them is deleted.
    std::string theirNodes, theirConnections;
    // The receiver gets nodes 1 to 20 out of the sender's 40. The update thus has to change
    // existing records and also create new ones, such as node 22.
    randomLists(rng, count / 2, false, theirNodes, theirConnections);
    w.writeText("NET1/BBSLIST.NET", theirNodes);
    w.writeText("NET1/CONNECT.NET", theirConnections);
    // Gives the receiving side its own node number, so that the two networks do not both run as
    // node 1.
    w.state.networks[1].setNodeNumber(2);
    loadNetwork(w.state, 0, false);
    loadNetwork(w.state, 1, false);
    // The random flags do not settle who coordinates, so the status is set by hand. With it the
    // jurisdiction covers every node, and the marks alone decide what goes into the change files.
    w.net(0).status |= NetStatus::IsCoordinator;

    std::vector<uint16_t> selected;
    for (NodeRecord& node : w.net(0).nodes) {
      // Leaves out the multiples of 3. Of these the receiver knows 3 to 18 from its own list,
      // while 21 to 39 stay unknown to it, which matters for the connection check below.
      if (node.number % 3 == 0) continue;
      node.state |= NodeState::Changed | NodeState::ConnectionsChanged;
      selected.push_back(node.number);
    }
    writeChanges(w.state, 0, kNodeChanges, "TEMP\\BBSLIST.NET", false, "");
    // The empty feedback text keeps both calls to writing the file; no message is queued.
    writeChanges(w.state, 0, kConnectionChanges, "TEMP\\CONNECT.NET", false, "");
    // The node list has to be read first. It brings nodes the receiver lacks, and the connections
    // read next can only attach to nodes that exist there.
    readListFile(w.state, 1, ListKind::NodeList, "TEMP\\BBSLIST.NET", ListFileId::loose(), false,
                 UpdateMode);
    readListFile(w.state, 1, ListKind::ConnectionList, "TEMP\\CONNECT.NET", ListFileId::loose(),
                 false, UpdateMode);

    for (uint16_t n : selected) {
      SCOPED_TRACE(n);
      const NodeRecord* mine = findRecord(w.net(0).nodes, n);
      const NodeRecord* theirs = findRecord(w.net(1).nodes, n);
      ASSERT_NE(theirs, nullptr);
      EXPECT_EQ(theirs->rate, mine->rate);
      EXPECT_EQ(theirs->flags, mine->flags);
      EXPECT_EQ(theirs->flags2, mine->flags2);
      EXPECT_EQ(theirs->registration, mine->registration);
      EXPECT_EQ(std::vector<uint16_t>(theirs->phone, theirs->phone + 3),
                std::vector<uint16_t>(mine->phone, mine->phone + 3));
      EXPECT_EQ(theirs->region, mine->region);
      EXPECT_EQ(theirs->nameText(), mine->nameText());
      EXPECT_EQ(theirs->aliasText(), mine->aliasText());
      EXPECT_EQ(theirs->isDeleted(), mine->isDeleted());
      // Walks the sender's slots, where a target of 0 marks an unused one. Withdrawn connections
      // are included: their negative cost must arrive as it stands.
      auto targets = mine->slotNodes();
      auto costs = mine->slotCosts();
      for (size_t k = 0; k < targets.size(); ++k) {
        if (targets[k] == 0) continue;
        // A connection to a node the receiver does not know, and that the update does not
        // bring, has nowhere to go.
        if (findRecord(w.net(1).nodes, targets[k]) == nullptr) {
          // The one legitimate reason for a missing target is that it was not selected. Target 24
          // may be absent, but an absent 25 would mean that the node file failed to bring a marked
          // node.
          EXPECT_EQ(targets[k] % 3, 0);
          continue;
        }
        EXPECT_EQ(connectionCost(w.state, 1, n, targets[k]), costs[k]) << "to " << targets[k];
      }
    }
  }
}

// Node 10 loads two connections and then withdraws one on a second line, so the table holds 20 at
// 1.25 and 30 as withdrawn. Both must be written.
TEST(ChangeFiles, EntriesCarryEveryFieldAndEveryConnection) {
  World w(1, 10);
  w.writeText("NET0/BBSLIST.NET",
              "@10 & *206-555-0010 #9600 \"Ten\"\n"
              "@20 .% *001-002-0003 #0 'AL' [-5 :7 ;$ \"Twenty\"\n"
              "@30 \"Thirty\"\n");
  w.writeText("NET0/CONNECT.NET", "@10 20=1.25 30=0.00\n@10 -30\n");
  loadNetwork(w.state, 0, false);
  std::string out;
  for (const NodeRecord& node : w.net().nodes) appendChangeEntry(node, kNodeChanges, out);
  for (const NodeRecord& node : w.net().nodes) appendChangeEntry(node, kConnectionChanges, out);
  // Fields missing in the source come out explicitly, as a zero phone, rate, registration and
  // region. The flags given as ;$ return as $; because they are written in a fixed order. Two
  // blanks follow :0 where a node has no flag characters: one is written before the flags and one
  // before the name. Nodes without connections still get their bare @n line.
  EXPECT_EQ(out,
            "@10 & *206-555-0010 #9600 '' [0 :0  \"Ten\"\n"
            "@20 .% *001-002-0003 #0 'AL' [-5 :7 $; \"Twenty\"\n"
            "@30 *000-000-0000 #0 '' [0 :0  \"Thirty\"\n"
            "@10 20=1.25 -30\n"
            "@20\n"
            "@30\n");
}

// Node 1 is given 199 connections, far beyond the twelve of one line. The longest tokens, such as
// 199=199.99, take ten characters, so twelve with their separators need 132, well below the limit
// of 200 tested here.
TEST(ChangeFiles, AConnectionEntryIsContinuedOnShortLines) {
  World w(1, 1);
  std::string nodes = "@1 \"One\"\n";
  std::string links = "@1";
  for (unsigned t = 2; t <= 200; ++t) {
    nodes += format("@%u \"Node\"\n", t);
    links += format(" %u=%u.%02u", t, t, t % 100);
  }
  w.writeText("NET0/BBSLIST.NET", nodes);
  w.writeText("NET0/CONNECT.NET", links + "\n");
  loadNetwork(w.state, 0, false);
  std::string out;
  appendChangeEntry(*findRecord(w.net().nodes, 1), kConnectionChanges, out);
  size_t start = 0;
  // Steps from line end to line end. This relies on the entry closing with a newline, so that find
  // succeeds for the last line too.
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    EXPECT_LT(end - start, 200u);
    start = end + 1;
  }
  EXPECT_EQ(out.substr(0, 3), "@1 ");
  EXPECT_NE(out.find("\n\t"), std::string::npos);
}

// --- Jurisdiction: which Changed nodes a system may put into its change files.

TEST(WriteChanges, ASystemSpeaksForTheNodesItCoordinates) {
  // The expected numbers are listed in ascending order, since the comparison covers the order of
  // the lines in the file as well as the selection.
  struct Case {
    const char* name;
    const char* ownFlags;
    std::vector<uint16_t> written;
  };
  // The nodes are laid out to separate the rules. Node 22 shares region and area code with the own
  // node 21, and 23 shares only the region. Node 51 shares the area code 206 but lies in region 5,
  // so the area coordinator must not reach it.
  const Case cases[] = {
      {"a plain node: itself", "", {21}},
      {"the coordinator of its region: the region", "%", {21, 22, 23}},
      {"the coordinator of its area code: the area code within the region", "^", {21, 22}},
      {"the network coordinator: every node", "&", {10, 21, 22, 23, 51}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w(1, 21);
    // Node 10 carries the coordinator mark unless the own node does, so exactly one node in the
    // list has it in each case.
    bool nc = std::string(c.ownFlags) == "&";
    w.writeText("NET0/BBSLIST.NET", std::string(nc ? "@10 " : "@10 & ") +
                                        "*212-555-0010 :0 \"Ten\"\n" + "@21 " + c.ownFlags +
                                        " *206-555-0021 :2 \"Own\"\n" +
                                        "@22 *206-555-0022 :2 \"Same area\"\n"
                                        "@23 *503-555-0023 :2 \"Other area\"\n"
                                        "@51 *206-555-0051 :5 \"Other region\"\n");
    loadNetwork(w.state, 0, false);
    // With every node marked, the marks filter nothing, and what is missing from the file was held
    // back by the jurisdiction.
    for (NodeRecord& node : w.net().nodes) node.state |= NodeState::Changed;
    writeChanges(w.state, 0, kNodeChanges, "TEMP\\BBSLIST.NET", false, "");
    std::vector<uint16_t> written;
    std::string text = w.readText("TEMP/BBSLIST.NET");
    // Collects the number after each @. stoul stops at the blank behind the digits, and the extra
    // step of at keeps the same @ from being found twice. None of the names or aliases in this
    // list contains an @.
    for (size_t at = 0; (at = text.find('@', at)) != std::string::npos; ++at) {
      written.push_back(static_cast<uint16_t>(std::stoul(text.substr(at + 1))));
    }
    EXPECT_EQ(written, c.written);
  }
}

// --- "U" and "T".

std::string feedbackBody(const World& w, const std::string& network, uint16_t own,
                         const std::vector<std::string>& lines) {
  // The length 28 copies the title without its terminator; the NUL is then added on purpose as
  // part of the message. One header precedes the lines however many there are, since later
  // feedback is appended to the same file.
  std::string body("MERIDOX Transaction Feedback", 28);
  body.push_back('\0');
  body += format("Network Editor @%u.%s\r\n%s\r\n", unsigned{own}, network.c_str(),
                 time_text_local(World::now()));
  // Callers pass lines that already end in CR LF, so the one added here leaves an empty line after
  // each text.
  for (const std::string& line : lines) body += line + "\r\n";
  (void)w;
  return body;
}

// Covers the order of the packets, their recipients and the growth of the feedback file over two
// updates in a row.
TEST(IssueUpdate, FeedbackGoesToEachNodeAndTheChangeFilesToEveryOtherNode) {
  World w(1, 10);
  w.writeText("NET0/BBSLIST.NET", "@10 & \"Ten\"\n@20 \"Twenty\"\n@30 \"Thirty\"\n");
  loadNetwork(w.state, 0, false);
  w.state.settings.defaultMethod = 0;
  mark(w, 0, 20, NodeState::Changed | NodeState::ConnectionsChanged);
  mark(w, 0, 30, NodeState::Changed);
  w.state.currentNetwork = 0;
  issueUpdate(w.state);
  // Nothing clears the marks after the first update, so the second sends the same two nodes again,
  // this time on top of the feedback files already there.
  issueUpdate(w.state);
  std::vector<Packet> sent = packets(w);
  // Per "U": the node changes, the connection changes, and once they are queued feedback to
  // 20 and 30 for the node changes and to 20 for the connection changes.
  ASSERT_EQ(sent.size(), 10u);
  const std::string line = "Issued network update\n";
  struct Want {
    uint16_t to;
    uint16_t minor;
    std::vector<std::string> lines;
  };
  // giveFeedback sends the whole file each time, not just the new line. Node 20 is in both change
  // files and gets 1, 2, 3 and then 4 lines; node 30 is only in the node changes and gets 1, then
  // 2.
  const Want want[] = {
      {0, 0, {}},
      {0, 2, {}},
      {20, 10, {line}},
      {30, 10, {line}},
      {20, 10, {line, line}},
      {0, 0, {}},
      {0, 2, {}},
      {20, 10, {line, line, line}},
      {30, 10, {line, line}},
      {20, 10, {line, line, line, line}},
  };
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i].header.to_node, want[i].to);
    EXPECT_EQ(sent[i].header.main_type, MainType::Directive);
    EXPECT_EQ(sent[i].header.minor_type, want[i].minor);
    if (want[i].minor == 10) {
      std::vector<std::string> lines;
      for (const std::string& l : want[i].lines)
        lines.push_back(l.substr(0, l.size() - 1) + "\r\n");
      EXPECT_EQ(sent[i].body, feedbackBody(w, "NET0", 10, lines));
    } else {
      // A destination of 0 becomes a list of the other nodes; the own node 10 must not be in it.
      EXPECT_EQ(sent[i].list, (std::vector<uint16_t>{20, 30}));
    }
  }
  EXPECT_EQ(sent[0].body,
            "@20 *000-000-0000 #0 '' [0 :0  \"Twenty\"\r\n"
            "@30 *000-000-0000 #0 '' [0 :0  \"Thirty\"\r\n");
  // Node 20 is marked for connection changes but has none, which leaves its bare number as the
  // entry.
  EXPECT_EQ(sent[1].body, "@20\r\n");
}

// "U" on a full disk: change files that are not whole send nothing at all; an update that
// cannot be queued gives no feedback ("Issued network update" would be false); feedback files
// that cannot be written are told once, with a count, and the update still goes out.
TEST(IssueUpdate, OnAFullDiskNothingFalseIsSentAndFailuresAreToldOnce) {
  // The failing name is matched as part of the path, with forward slashes as the disk hook sees
  // it, although the messages show backslashes.
  struct Case {
    const char* what;
    const char* failing;      // the file whose writes fail
    size_t packets;           // in P1.NET afterwards
    bool feedbackFiles;       // MXQ files left in TEMP
    std::string message;      // shown, once
  };
  // The number of "Sending" texts tells how far the command came. A broken change file stops it
  // before the first send, and a broken queue stops it after the first. With broken feedback files
  // both updates go out. Those five failures are four marked nodes in the node changes plus node
  // 20 again for its connections, gathered into one message.
  const Case cases[] = {
      {"the connection change file", "TEMP/CONNECT.NET", 0, false,
       "\aUnable to write file:  TEMP\\CONNECT.NET (No space left on device)\n"
       "\aNetwork update not sent.\n"},
      {"the outbound file", "NET0/P1.NET", 0, false,
       "Sending \r\aUnable to write file:  NET0\\P1.NET (No space left on device)\n"
       "\aNetwork update not sent.\n"},
      {"every feedback file", "TEMP/MXQ", 2, false,
       "Sending \rSending \rUnable to write 5 Logfiles (first TEMP\\MXQ20.0: No space left on device).\n"
       "Logging Disabled\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w(1, 10);
    w.writeText("NET0/BBSLIST.NET", "@10 & \"Ten\"\n@20 \"Twenty\"\n@30 \"Thirty\"\n"
                                    "@40 \"Forty\"\n@50 \"Fifty\"\n");
    w.writeText("NET0/CONNECT.NET", "@20 30=1.00\n");
    loadNetwork(w.state, 0, false);
    w.state.settings.defaultMethod = 0;
    for (uint16_t n : {20, 30, 40, 50}) mark(w, 0, n, NodeState::Changed);
    mark(w, 0, 20, NodeState::ConnectionsChanged);
    w.state.currentNetwork = 0;
    w.console.clearOutput();
    const std::string failing = c.failing;
    {
      // The hook returns the errno to fail with, or 0 to let the operation through. It is in force
      // only inside this block, so the checks below read the disk undisturbed.
      platform::ScopedDiskFaults faults([&failing](platform::DiskOp op, const std::string& path) {
        return op == platform::DiskOp::Write && path.find(failing) != std::string::npos ? ENOSPC
                                                                                         : 0;
      });
      issueUpdate(w.state);
    }
    EXPECT_EQ(packets(w).size(), c.packets);
    // Holds in all three cases: either the update did not go out, so there is nothing to tell, or
    // there was no feedback file to send.
    for (const Packet& p : packets(w)) EXPECT_NE(p.header.minor_type, 10);
    bool feedback = false;
    for (const std::string& name : w.list("TEMP")) feedback |= name.starts_with("MXQ");
    EXPECT_EQ(feedback, c.feedbackFiles);
    EXPECT_EQ(w.console.output(), c.message);
  }
}

// The outbound file fills up after the two updates went out: every feedback message that did
// not reach it is counted as not sent, those that were still waiting to be written included,
// and none is in the file.
TEST(IssueUpdate, FeedbackLostToAFullOutboundFileIsCountedAsNotSent) {
  World w(1, 10);
  w.writeText("NET0/BBSLIST.NET", "@10 & \"Ten\"\n@20 \"Twenty\"\n@30 \"Thirty\"\n"
                                  "@40 \"Forty\"\n@50 \"Fifty\"\n");
  loadNetwork(w.state, 0, false);
  w.state.settings.defaultMethod = 0;
  for (uint16_t n : {20, 30, 40, 50}) mark(w, 0, n, NodeState::Changed);
  mark(w, 0, 20, NodeState::ConnectionsChanged);
  w.state.currentNetwork = 0;
  w.console.clearOutput();
  unsigned queueWrites = 0;
  {
    // Counts the writes to the queue. sendChanges flushes after each change file, so writes 1 and
    // 2 are the two updates, and the third, holding the gathered feedback, is the first to fail.
    platform::ScopedDiskFaults faults([&queueWrites](platform::DiskOp op, const std::string& path) {
      if (op != platform::DiskOp::Write || !path.ends_with("P1.NET")) return 0;
      return ++queueWrites > 2 ? ENOSPC : 0;
    });
    issueUpdate(w.state);
  }
  std::vector<Packet> queued = packets(w);
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].header.minor_type, Directive::NodeListUpdate);
  EXPECT_EQ(queued[1].header.minor_type, Directive::ConnectionUpdate);
  // Two updates and five feedback messages make seven "Sending" texts. The feedback was only
  // waiting in the batch, so the failure surfaces at the closing flush, and lost() then accounts
  // for all five messages.
  EXPECT_EQ(w.console.output(),
            "Sending \rSending \rSending \rSending \rSending \rSending \rSending \r"
            "\aUnable to write file:  NET0\\P1.NET (No space left on device)\n"
            "\aFeedback not sent to 5 nodes.\n");
  EXPECT_GT(w.state.failedWrites, 0u);
}

// The feedback files are removed at exit only once the packets they went out in are on the
// disk; when the outbound file cannot be synced they stay.
TEST(IssueUpdate, FeedbackFilesGoAtExitOnlyAfterTheOutboundFileIsSynced) {
  World w(1, 10);
  w.writeText("NET0/BBSLIST.NET", "@10 & \"Ten\"\n@20 \"Twenty\"\n");
  loadNetwork(w.state, 0, false);
  w.state.settings.defaultMethod = 0;
  mark(w, 0, 20, NodeState::Changed);
  w.state.currentNetwork = 0;
  issueUpdate(w.state);
  const std::string feedback = "MXQ20.0";
  // Looks at the directory afresh on each call, so the same check serves before the release, after
  // the failed one and after the good one.
  auto feedbackLeft = [&w, &feedback] {
    for (const std::string& name : w.list("TEMP")) {
      if (name == feedback) return true;
    }
    return false;
  };
  ASSERT_TRUE(feedbackLeft());
  {
    platform::ScopedDiskFaults faults([](platform::DiskOp op, const std::string& path) {
      return op == platform::DiskOp::Sync && path.ends_with("P1.NET") ? EIO : 0;
    });
    // The first release meets a failing sync of the queue, so the feedback file has to survive it.
    // The second one, without the fault, must still know about the file and remove it.
    w.state.services.releaseNetworks(w.state, true);
  }
  EXPECT_TRUE(feedbackLeft());
  std::vector<std::pair<platform::DiskOp, std::string>> ops;
  {
    // Fails nothing and only records the disk operations in the order they happen.
    platform::ScopedDiskFaults faults([&ops](platform::DiskOp op, const std::string& path) {
      ops.emplace_back(op, path);
      return 0;
    });
    w.state.services.releaseNetworks(w.state, true);
  }
  EXPECT_FALSE(feedbackLeft());
  // Gives the position of the first matching operation, or ops.size() when there is none.
  auto at = [&ops](platform::DiskOp op, const char* name) {
    return std::find_if(ops.begin(), ops.end(), [op, name](const auto& o) {
             return o.first == op && o.second.ends_with(name);
           }) - ops.begin();
  };
  EXPECT_LT(at(platform::DiskOp::Sync, "P1.NET"), at(platform::DiskOp::Remove, "MXQ20.0"));
  // Needed beside the check above, which would also pass if the file had never been removed: the
  // position would then be ops.size(), still behind the sync.
  EXPECT_LT(at(platform::DiskOp::Remove, "MXQ20.0"), static_cast<long>(ops.size()));
}

// Having nothing to report does not hold the update back. Both files are written empty and go out
// as packets of length 0, and with no node listed there is nobody to give feedback to.
TEST(IssueUpdate, ACoordinatorWithNoChangesSendsAnEmptyUpdateAndNoFeedback) {
  World w(1, 10);
  w.writeText("NET0/BBSLIST.NET", "@10 & \"Ten\"\n@20 \"Twenty\"\n");
  loadNetwork(w.state, 0, false);
  issueUpdate(w.state);
  std::vector<Packet> sent = packets(w);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header.minor_type, 0);
  EXPECT_EQ(sent[0].header.length, 0u);
  EXPECT_EQ(sent[1].header.minor_type, 2);
  EXPECT_TRUE(w.list("TEMP").size() == 2u);  // the two change files, no feedback file
}

TEST(IssueUpdate, ARegionCoordinatorIssuesTheChangesOfItsRegion) {
  World w(1, 21);
  w.writeText("NET0/BBSLIST.NET",
              "@10 & :0 \"Network coordinator\"\n"
              "@21 % :2 \"Region coordinator\"\n"
              "@22 :2 \"In the region\"\n"
              "@51 :5 \"Elsewhere\"\n");
  loadNetwork(w.state, 0, false);
  // The two asserts pin down the path under test: issueUpdate lets this system through as
  // coordinator of its group, not as network coordinator.
  ASSERT_EQ(w.net().groupCoordinator, 21);
  ASSERT_FALSE(w.net().has(NetStatus::IsCoordinator));
  // Of the three marked nodes only 22 lies in region 2. Nodes 10 and 51 must stay out of the file,
  // though both still receive the update.
  for (uint16_t n : {10, 22, 51}) mark(w, 0, n, NodeState::Changed);
  issueUpdate(w.state);
  std::vector<Packet> sent = packets(w);
  // The node changes of region 2 to every other node, the empty connections, then feedback
  // to 22.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].header.minor_type, 0);
  EXPECT_EQ(sent[0].list, (std::vector<uint16_t>{10, 22, 51}));
  EXPECT_EQ(sent[0].body, "@22 *000-000-0000 #0 '' [0 :2  \"In the region\"\r\n");
  EXPECT_EQ(sent[1].header.minor_type, 2);
  EXPECT_EQ(sent[1].body, "");
  EXPECT_EQ(sent[2].header.to_node, 22);
  EXPECT_EQ(sent[2].header.minor_type, 10);
}

// The own node 20 holds neither coordinator mark, so issueUpdate returns before it writes or
// queues anything, and its changed record makes no difference.
TEST(IssueUpdate, APlainNodeIssuesNothing) {
  World w(1, 20);
  w.writeText("NET0/BBSLIST.NET", "@10 & \"Ten\"\n@20 \"Twenty\"\n@30 % \"Thirty\"\n");
  loadNetwork(w.state, 0, false);
  mark(w, 0, 20, NodeState::Changed);
  issueUpdate(w.state);
  EXPECT_FALSE(w.exists("NET0/P1.NET"));
}

TEST(TransmitRequests, APlainNodeSendsItsChangesToItsRequestRoute) {
  World w(1, 20);
  w.writeText("NET0/BBSLIST.NET", "@10 & \"Ten\"\n@20 *206-555-0020 \"Twenty\"\n@30 \"Thirty\"\n");
  loadNetwork(w.state, 0, false);
  ASSERT_EQ(w.net().requestRoute, 10);  // it is its area's coordinator by the fallback
  w.state.settings.defaultMethod = 0;
  mark(w, 0, 20, NodeState::Changed | NodeState::ConnectionsChanged);
  mark(w, 0, 30, NodeState::Changed);  // not its to speak for
  transmitRequests(w.state);
  std::vector<Packet> sent = packets(w);
  // Two request files and two feedback messages. Node 30, though marked, adds neither an entry nor
  // feedback.
  ASSERT_EQ(sent.size(), 4u);
  // The requests first; then the own node's feedback, which is local mail to user 1, for
  // the node changes and for the connection changes.
  EXPECT_EQ(sent[0].header.to_node, 10);
  EXPECT_EQ(sent[0].header.minor_type, 1);
  EXPECT_EQ(sent[0].body, "@20 *206-555-0020 #0 '' [0 :0  \"Twenty\"\r\n");
  EXPECT_EQ(sent[1].header.to_node, 10);
  EXPECT_EQ(sent[1].header.minor_type, 3);
  EXPECT_EQ(sent[1].body, "@20\r\n");
  EXPECT_EQ(sent[2].header.main_type, MainType::Mail);
  EXPECT_EQ(sent[2].header.to_node, 20);
  EXPECT_EQ(sent[2].header.to_user, 1);
  // The text names the route, @10, while the header names the own node. The line is passed with
  // its own line end, as feedbackBody expects.
  EXPECT_EQ(sent[2].body,
            feedbackBody(w, "NET0", 20, {"Sent requests to @10 for further approval\r\n"}));
  EXPECT_EQ(sent[3].header.main_type, MainType::Mail);
}

// --- The controller menu.

TEST(ControllerMenu, EveryLetterSendsItsFilesAndRequests) {
  // The order main type, minor type, destination is the one used in the braces of the cases below.
  struct Sent {
    uint16_t main;
    uint16_t minor;
    uint16_t to;
  };
  struct Case {
    const char* name;
    std::vector<std::string> files;  // present in the tree
    std::string keys;
    std::vector<Sent> sent;
  };
  // Numbered files carry their number into the minor type: REGIONS.999 goes out as 13/999 and
  // SUBS.7 as 9/7. The news files do not, as both go out as 1/6. A region typed as abc counts as
  // region 0. Cases with extra files present, such as R 201, also show that nothing beyond the
  // chosen one is sent.
  const Case cases[] = {
      {"L", {"NET0/NETWORKS.LST"}, "L20\rQ", {{1, 8, 20}}},
      {"M", {"MAIL.TXT"}, "M20\rmail.txt\rQ", {{1, 0, 20}}},
      {"N",
       {"NET0/KARVNEWS.NET", "NET0/KARVNEWS.0", "NET0/KARVNEWS.255"},
       "N20\rQ",
       {{1, 4, 20}, {1, 6, 20}, {1, 6, 20}}},
      {"P", {}, "P20\rQ", {{20, 0, 20}}},
      {"R DAT", {"REGIONS/REGIONS.DAT"}, "R20\rDAT\rQ", {{1, 10, 20}}},
      {"R ALL",
       {"REGIONS/REGIONS.DAT", "REGIONS/REGIONS.5", "REGIONS/REGIONS.999"},
       "R20\rALL\rQ",
       {{1, 10, 20}, {13, 5, 20}, {13, 999, 20}}},
      {"R 201", {"REGIONS/REGIONS.201", "REGIONS/REGIONS.0"}, "R20\r201\rQ", {{13, 201, 20}}},
      {"R abc", {"REGIONS/REGIONS.0"}, "R20\rabc\rQ", {{13, 0, 20}}},
      {"S",
       {"NET0/SUBS.LST", "NET0/CATEG.NET", "NET0/SUBS.7"},
       "S20\rQ",
       {{1, 3, 20}, {1, 7, 20}, {9, 7, 20}}},
      {"T", {}, "T20\rQ", {{8, 8, 20}}},
      {"U",
       {"NET0/BBSLIST.NET", "NET0/CONNECT.NET", "NET0/FBACKHDR.NET", "NET0/BBSLIST.3",
        "NET0/CONNECT.3"},
       "U20\rQ",
       {{1, 1, 20}, {1, 2, 20}, {1, 5, 20}, {11, 3, 20}, {12, 3, 20}}},
      {"V", {}, "V20\rQ", {{8, 12, 20}}},
      {"X DAT", {}, "X20\rDAT\rQ", {{1, 10, 20}}},
      {"X 12", {}, "X20\r12\rQ", {{13, 12, 20}}},
      {"X ALL without unknown", {"REGIONS/REGIONS.4"}, "X20\rALL\rNQ", {{1, 10, 20}, {13, 4, 20}}},
      {"O and W ask for the node and send nothing", {"NET0/NETWORKS.LST"}, "O20\rW20\rQ", {}},
      {"no node number: nothing", {"NET0/NETWORKS.LST"}, "L\rQ", {}},
      {"a digit is not a command", {}, "5Q", {}},
      {"node 0: every other node", {"NET0/NETWORKS.LST"}, "L0\rQ", {{1, 8, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w(1, 10);
    w.writeText("NET0/BBSLIST.NET", "@10 & \"Ten\"\n@20 \"Twenty\"\n@30 \"Thirty\"\n");
    loadNetwork(w.state, 0, false);
    for (const std::string& f : c.files) w.write(f, "content of " + f);
    w.console.addKeys(c.keys);
    controllerMenu(w.state, 0);
    // Some cases queue nothing, so the file is parsed directly, without the completeness check
    // that packets() makes.
    std::vector<Packet> sent = testing::parsePackets(w.read("NET0/P1.NET"));
    ASSERT_EQ(sent.size(), c.sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].header.main_type, c.sent[i].main) << i;
      EXPECT_EQ(sent[i].header.minor_type, c.sent[i].minor) << i;
      EXPECT_EQ(sent[i].header.to_node, c.sent[i].to) << i;
      if (c.sent[i].to == 0) {
        EXPECT_EQ(sent[i].list, (std::vector<uint16_t>{20, 30}));
      }
    }
    // Leftover keys would mean that a prompt was skipped or that the menu ended early, even if the
    // packets happened to match.
    EXPECT_TRUE(w.console.pendingKeys().empty());
  }
}

// The keys run through C twice with a send in between. The first C shows the method still at 2;
// the send that follows falls back to 0, which is what the second C shows before it takes the 3.
// The four packets come from L, L, V and L.
TEST(ControllerMenu, CSetsTheMethodUntilADirectiveRequestSetsItBack) {
  World w(1, 10);
  w.writeText("NET0/BBSLIST.NET", "@10 & \"Ten\"\n@20 \"Twenty\"\n");
  loadNetwork(w.state, 0, false);
  w.state.settings.defaultMethod = 2;  // no encoder exists: directives go plain
  w.write("NET0/NETWORKS.LST", "list");
  w.console.addKeys("C\rL20\rC3\rL20\rV20\rL20\rQ");
  controllerMenu(w.state, 0);
  std::vector<Packet> sent = testing::parsePackets(w.read("NET0/P1.NET"));
  ASSERT_EQ(sent.size(), 4u);
  // Without EN2.EXE or EN3.EXE every packet goes out plain and the method falls back to 0.
  for (const Packet& p : sent) EXPECT_EQ(p.header.method, 0);
  EXPECT_NE(w.console.output().find("Current Method: 2\nDefault Method: 2\n\nNET0 Method: \n"),
            std::string::npos);
  EXPECT_NE(w.console.output().find("Current Method: 0\nDefault Method: 2\n\nNET0 Method: 3\n"),
            std::string::npos);
  EXPECT_NE(w.console.output().find("MERIDOX Command :Q\n"), std::string::npos);
}

// The file must remain with no content; deleting it would not do.
TEST(ControllerMenu, PEmptiesTheMessageBaseInformationFile) {
  World w(1, 10);
  w.writeText("NET0/BBSLIST.NET", "@10 & \"Ten\"\n@20 \"Twenty\"\n");
  loadNetwork(w.state, 0, false);
  w.write("NET0/SUBS.INF", "old");
  w.console.addKeys("P20\rQ");
  controllerMenu(w.state, 0);
  EXPECT_TRUE(w.exists("NET0/SUBS.INF"));
  EXPECT_EQ(w.read("NET0/SUBS.INF"), "");
}

// --- "A".

TEST(ChangeRequests, EachFileIsDeletedOnlyOnYes) {
  struct Case {
    const char* keys;
    bool nodesKept;
    bool connectionsKept;
  };
  // The two questions are answered independently, and a bare Enter counts as no: in the last case
  // it keeps the node requests while Y deletes the connection requests.
  const Case cases[] = {{"YY", false, false}, {"N\r", true, true}, {"\rY", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    World w(1, 10);
    w.write("NET0/BBSLIST.REQ", "r");
    w.write("NET0/CONNECT.REQ", "r");
    w.console.addKeys(c.keys);
    changeRequests(w.state);
    EXPECT_EQ(w.exists("NET0/BBSLIST.REQ"), c.nodesKept);
    EXPECT_EQ(w.exists("NET0/CONNECT.REQ"), c.connectionsKept);
    EXPECT_EQ(w.console.output(),
              "Request System Disabled\n\n\nPurge node requests file (Y/N)? "
              "Request System Disabled\n\n\nPurge connection request file (Y/N)? ");
  }
}

// A yes whose file cannot be deleted is told, not taken for done; a file that is not there
// is already empty and says nothing.
TEST(ChangeRequests, ARequestFileThatCannotBeDeletedIsNamed) {
  // CONNECT.REQ is left out, so one run covers both a file that refuses to be deleted and one that
  // is not there.
  World w(1, 10);
  w.write("NET0/BBSLIST.REQ", "r");
  w.console.addKeys("YY");
  {
    platform::ScopedDiskFaults faults([](platform::DiskOp op, const std::string& path) {
      return op == platform::DiskOp::Remove && path.ends_with("BBSLIST.REQ") ? EACCES : 0;
    });
    changeRequests(w.state);
  }
  EXPECT_TRUE(w.exists("NET0/BBSLIST.REQ"));
  EXPECT_EQ(w.console.output(),
            "Request System Disabled\n\n\nPurge node requests file (Y/N)? "
            "\aUnable to write file:  NET0\\BBSLIST.REQ (Permission denied)\n"
            "Request System Disabled\n\n\nPurge connection request file (Y/N)? ");
  // Exactly one failure is counted; the yes for the absent file must not add a second.
  EXPECT_EQ(w.state.failedWrites, 1u);  // the run ends with return code 16
}

}  // namespace
}  // namespace karv::editor
