/*
 * Scripted keys drive the editor over a four-node network with its own BBS directory, and the
 * checks compare the printed text, the selection with its sub number and file name, and the files
 * on disk. Each test builds a fresh SubsWorld, but the runs inside one test share it: a later run
 * starts from the list and file name the earlier one left, so their order matters.
 */
#include "editor/editors/subscriber_editor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/settings.h"
#include "editor/nodedb/network_tables.h"
#include "platform/disk.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::World;

// Own node 1; nodes 1, 7, 12 and 30 ("Node n"; 12 is "Twelve Oaks").
struct SubsWorld : World {
  SubsWorld() {
    state.access = AccessLevel::Sysop;
    for (uint16_t n : {1, 7, 12, 30}) {
      NodeRecord* node = addNode(state, 0, n);
      std::snprintf(node->name, sizeof node->name, "%s",
                    n == 12 ? "Twelve Oaks" : ("Node " + std::to_string(n)).c_str());
    }
    // Assigned, not or-ed, so any other status bit set while the nodes were added is dropped.
    net().status = NetStatus::Loaded;
    net().editNode = findRecord(net().nodes, 1);
  }
  // Appends the "q" that leaves the editor, so keys need only end back at its prompt. The
  // pending-key check catches an editor that returns before it has read them all.
  std::string run(const std::string& keys) {
    console.clearOutput();
    console.addKeys(keys + "q");
    subscriberEditor(state, 0);
    EXPECT_TRUE(console.pendingKeys().empty());
    return console.output();
  }
  std::vector<uint16_t> selection() {
    const NetworkState& ns = net();
    return std::vector<uint16_t>(ns.selection.begin(), ns.selection.begin() + ns.selectionCount);
  }
  std::string file() { return std::string(net().selectionFile); }
};

TEST(SubscriberEditor, ASubNumberReadsItsListFromTheNetworkDirectoryAndWritesItBack) {
  SubsWorld w;
  // 30 appears twice and 99 has no node: the listing below is sorted, shows 30 once and stars 99.
  w.writeText("NET0/N5.NET", "30\n99\n7\n30\n");
  std::string out = w.run("r5\r");
  EXPECT_EQ(out,
            "\nSubs Editor :R\nEnter Sub # or Filename: 5\n"
            "\f\rNode Listing for NET0\\N5.NET (5):\n\n"
            " @7\t @30\t*@99\t\n\n3 Nodes listed\n"
            "\nSubs Editor :Q\n");
  EXPECT_EQ(w.net().selectionSub, 5);
  EXPECT_EQ(w.file(), "NET0\\N5.NET");
  out = w.run("w");
  EXPECT_NE(out.find("\nSubs Editor :W\n\f\rNode Listing for NET0\\N5.NET (5):"),
            std::string::npos)
      << out;
  EXPECT_EQ(w.read("NET0/N5.NET"), "7\r\n30\r\n");  // node 99 is gone
  // The next visit shows the same list: writing dropped 99 from the file only.
  out = w.run("");
  EXPECT_EQ(out.find("\f\rNode Listing for NET0\\N5.NET (5):\n\n @7\t @30\t*@99\t\n"), 0u) << out;
}

TEST(SubscriberEditor, AFileOnlyInTheNetworkDirectoryHasNoSubNumber) {
  SubsWorld w;
  // With this option the listing and the written file carry the node name beside each number.
  w.state.settings.options = SubscriberNames;
  w.writeText("NET0/LIST.TXT", "12\n7\n12\nletters\n");
  std::string out = w.run("rlist.txt\r");
  EXPECT_NE(out.find("Enter Sub # or Filename: LIST.TXT\n"
                     "\f\rNode Listing for NET0\\LIST.TXT :\n\n"
                     " @7\tNode 7\n @12\tTwelve Oaks\n\n\n2 Nodes listed\n\nSubs Editor :Q\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(w.net().selectionSub, 0);
  // 30 joins 7 and 12, and "W" asks for no path because the read stored one.
  w.run("a30\rw");
  EXPECT_EQ(w.readText("NET0/LIST.TXT"), "7      Node 7\n12     Twelve Oaks\n30     Node 30\n");
}

TEST(SubscriberEditor, AddDeleteClearAndWrite) {
  SubsWorld w;
  // "D" on an empty selection asks nothing; "W" without a file asks for one.
  std::string out = w.run("da7\ra99\ra7\ra\rax\r");
  // Without a file name the listing has no heading.
  EXPECT_EQ(out.find("\nSubs Editor :D\n\nSubs Editor :A\nEnter Node # to add: 7\n"
                     " @7\t\n\n1 Node listed\n"),
            0u)
      << out;
  // The second 7 is a duplicate, and the empty line and "x" are not numbers, so four prompts after
  // the first add only 99, which needs no node record.
  EXPECT_EQ(w.selection(), (std::vector<uint16_t>{7, 99}));
  // 99 is removed; 12 is not in the list, so deleting it changes nothing.
  out = w.run("d99\rd12\r");
  EXPECT_NE(out.find("\nSubs Editor :D\nEnter Node # to delete: 99\n"), std::string::npos);
  EXPECT_EQ(w.selection(), (std::vector<uint16_t>{7}));
  // An empty path leaves the file name empty, so the next "W" asks again.
  out = w.run("w\r");
  EXPECT_NE(out.find("\nSubs Editor :W\nEnter Pathname: \n"), std::string::npos) << out;
  EXPECT_EQ(w.file(), "");
  w.run("wnet0\\n8.net\r");
  EXPECT_EQ(w.file(), "NET0\\N8.NET");
  EXPECT_EQ(w.readText("NET0/N8.NET"), "7\n");
  // "C" empties the list, its number and its file; "W" then writes nothing.
  w.run("c");
  EXPECT_TRUE(w.net().selection.empty());
  EXPECT_EQ(w.file(), "");
  // The cleared list has no file name, so "W" asks for one, yet the empty selection creates no
  // file.
  out = w.run("wNET0\\N9.NET\r");
  EXPECT_FALSE(w.exists("NET0/N9.NET"));
  EXPECT_EQ(w.readText("NET0/N8.NET"), "7\n");
  // "P" clears like "C"; the last "D" of the list frees it.
  w.run("a7\rp");
  EXPECT_TRUE(w.net().selection.empty());
  w.run("a7\rd7\r");
  EXPECT_TRUE(w.net().selection.empty());
  EXPECT_NE(w.run("?").find("\nSubs Editor :?\n"), std::string::npos);
}

TEST(SubscriberEditor, AListNotFoundLeavesTheSelectionEmptyAndTheFileName) {
  SubsWorld w;
  w.writeText("NET0/N5.NET", "7\n");
  w.run("r5\r");
  // The first listing still shows list 5; only the failed read empties the selection, so the
  // second pass prints no listing.
  std::string out = w.run("rNOPE\r");
  EXPECT_TRUE(w.net().selection.empty());
  EXPECT_EQ(w.net().selectionSub, 0);
  EXPECT_EQ(w.file(), "NET0\\N5.NET");
  EXPECT_EQ(out,
            "\f\rNode Listing for NET0\\N5.NET (5):\n\n @7\t\n\n1 Node listed\n"
            "\nSubs Editor :R\nEnter Sub # or Filename: NOPE\n\nSubs Editor :Q\n");
  // Empty input changes nothing at all.
  w.run("r5\rr\r");
  EXPECT_EQ(w.selection(), (std::vector<uint16_t>{7}));
}

TEST(SubscriberEditor, TypedNamesStayInsideTheBbsTree) {
  SubsWorld w;
  std::filesystem::path outside = std::filesystem::path(w.dir.path()).parent_path();
  // The process id keeps this name apart from files of other runs, since the checks look in
  // directories outside the test's own.
  std::string escape = "KARV-SUBS-ESCAPE-" + std::to_string(::getpid()) + ".NET";
  std::string inside = std::filesystem::path(w.dir.path()).filename().string();
  w.writeText("NET0/N5.NET", "7\n");
  // A path that climbs out and back in is refused like one that stays out.
  w.run("r..\\" + inside + "\\NET0\\N5.NET\r");
  // The path leads back to the existing N5.NET, so an empty selection shows that the name was
  // refused, not that the file was absent.
  EXPECT_TRUE(w.net().selection.empty());
  // Three ways out are tried: a parent directory, a path from the root and a drive letter. A
  // refused name is not stored, so each "w" prompts afresh.
  std::string out =
      w.run("a7\rw..\\" + escape + "\rw\\TMP\\" + escape + "\rwC:" + escape + "\r");
  EXPECT_FALSE(std::filesystem::exists(outside / escape));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path("/tmp") / escape));
  EXPECT_EQ(w.file(), "");
  for (const std::string& name : {"..\\" + escape, "\\TMP\\" + escape, "C:" + escape}) {
    EXPECT_NE(out.find("Enter Pathname: " + name + "\n\aFile name refused:  " + name +
                       " (outside the BBS directory)\n"),
              std::string::npos)
        << out;
  }
  // A list that cannot be written says so, and the file on disk stays as it was.
  w.writeText("NET0/N9.NET", "3\n");
  {
    // Only writes to paths containing N9.NET fail, with ENOSPC; the inner block ends the fault
    // before the file is read back.
    platform::ScopedDiskFaults faults([](platform::DiskOp op, const std::string& path) {
      return op == platform::DiskOp::Write && path.find("N9.NET") != std::string::npos ? ENOSPC
                                                                                        : 0;
    });
    out = w.run("wNET0\\N9.NET\r");
  }
  EXPECT_EQ(w.readText("NET0/N9.NET"), "3\n");
  EXPECT_NE(out.find("\aUnable to write file:  NET0\\N9.NET (No space left on device)\n"),
            std::string::npos)
      << out;
}

TEST(SubscriberEditor, TheNodeEditorBuildsTheListFromACondition) {
  SubsWorld w;
  w.writeText("NET0/N5.NET", "7\n");
  w.run("r5\r");
  // "F": node editor, condition editor, a name criterion, apply, back.
  std::string out = w.run("ffnnode\rqq");
  EXPECT_EQ(w.selection(), (std::vector<uint16_t>{1, 7, 30}));
  // The built list is no longer sub 5's, so the heading loses its "(5)", but the kept file name
  // lets "W" overwrite N5.NET without asking.
  EXPECT_EQ(w.net().selectionSub, 0);
  EXPECT_EQ(w.file(), "NET0\\N5.NET");
  EXPECT_NE(out.find("\f\rNode Listing for NET0\\N5.NET :\n\n @1\t @7\t @30\t\n\n3 Nodes listed\n"
                     "\nSubs Editor :Q\n"),
            std::string::npos)
      << out;
  w.run("w");
  EXPECT_EQ(w.readText("NET0/N5.NET"), "1\n7\n30\n");
}

TEST(SubscriberEditor, UserAccessRunsNothing) {
  SubsWorld w;
  w.state.access = AccessLevel::User;
  w.writeText("NET0/N5.NET", "7\n");
  // Keys are added directly because run() expects them all to be read, while here the editor
  // returns before reading one.
  w.console.addKeys("r5\ra12\rwq");
  subscriberEditor(w.state, 0);
  EXPECT_EQ(w.console.output(), "");
  EXPECT_TRUE(w.net().selection.empty());
  EXPECT_EQ(w.readText("NET0/N5.NET"), "7\n");
}

}  // namespace
}  // namespace karv::editor
