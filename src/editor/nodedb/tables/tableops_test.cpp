/*
 * Runs the table operations on a World fixture, which sets up networks and, when given, the own
 * node number, and then reads records, status bits and the table memory counter directly. Records
 * are made with the real add calls, so the index pages and the arena take part in each test. Where
 * a test is about marks, it first sets status, state or routeRoot by hand, so that what it finds
 * afterwards must come from the call under test.
 */
#include "editor/nodedb/tables/tableops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::World;

// Collects the numbers in walking order, so that comparing the result checks order and content at
// once.
std::vector<uint16_t> numbers(const NodeTable& table) {
  std::vector<uint16_t> out;
  for (const NodeRecord& node : table) out.push_back(node.number);
  return out;
}

TEST(NodeTable, AddKeepsAscendingOrderAndCounts) {
  World w;
  // Any value but 0 would do; it shows that adding a node resets the root.
  w.net().routeRoot = 77;
  for (uint16_t n : {5, 3, 9}) ASSERT_NE(addNode(w.state, 0, n), nullptr);
  EXPECT_EQ(numbers(w.net().nodes), (std::vector<uint16_t>{3, 5, 9}));
  EXPECT_EQ(w.net().nodeCount, 3);
  EXPECT_EQ(w.net().routeRoot, 0);
  // Present numbers are returned as they are; 0 names no node.
  NodeRecord* five = findRecord(w.net().nodes, 5);
  // Comparing pointers proves that the record itself came back and not a second one with the same
  // number.
  EXPECT_EQ(addNode(w.state, 0, 5), five);
  EXPECT_EQ(w.net().nodeCount, 3);
  EXPECT_EQ(addNode(w.state, 0, 0), nullptr);
  EXPECT_EQ(findRecord(w.net().nodes, 0), nullptr);
  EXPECT_EQ(findRecord(w.net().nodes, 4), nullptr);
}

TEST(NodeTable, WalksAcrossIndexPages) {
  World w;
  // With 256 entries to a page, 255 and 256 lie on either side of a page border, 65535 is the last
  // entry of the last page, and the pages between 257 and 40000 are empty and have to be skipped.
  for (uint16_t n : {65535, 1, 255, 256, 257, 40000}) addNode(w.state, 0, n);
  const NodeTable& t = w.net().nodes;
  EXPECT_EQ(numbers(t), (std::vector<uint16_t>{1, 255, 256, 257, 40000, 65535}));
  EXPECT_EQ(t.first()->number, 1);
  EXPECT_EQ(t.last()->number, 65535);
  EXPECT_EQ(t.next(255)->number, 256);
  // 300 is not in the table: the walk can start from an absent number.
  EXPECT_EQ(t.next(300)->number, 40000);
  EXPECT_EQ(t.next(65535), nullptr);
  EXPECT_EQ(t.previous(256)->number, 255);
  EXPECT_EQ(t.previous(40000)->number, 257);
  EXPECT_EQ(t.previous(1), nullptr);
  EXPECT_EQ(t.size(), 6u);
}

TEST(SetConnection, StoresCostsInCentsFromSinglePrecision) {
  // The cases cover rounding (0.29 in single precision is slightly below 0.29, yet 29.49...
  // truncates to 29), the cap at 32767, and negative costs, which all become -100 whatever their
  // amount.
  struct Case {
    float dollars;
    int16_t cents;
  } cases[] = {{1.25f, 125},    {0.999f, 100},  {0.0f, 0},  {0.29f, 29},    {327.67f, 32767},
               {400.0f, 32767}, {1e30f, 32767}, {-0.0f, 0}, {-2.50f, -100}, {-1.0f, -100}};
  for (const Case& c : cases) EXPECT_EQ(centsFromDollars(c.dollars), c.cents) << c.dollars;
  EXPECT_EQ(centsFromDollars(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(centsFromDollars(std::numeric_limits<float>::infinity()), 32767);
}

TEST(SetConnection, SelfWithdrawnSameCostAndMissingTarget) {
  World w(1, 100);
  NodeRecord* a = addNode(w.state, 0, 10);
  addNode(w.state, 0, 20);
  NetworkState& ns = w.net();

  // The own node is 100, so connections between 10 and 20 create no callout entries that would set
  // Modified and disturb the status checks.
  EXPECT_EQ(setConnection(w.state, 0, *a, 10, 1.00f, 1), a);
  EXPECT_EQ(a->slotCount, 0);
  EXPECT_EQ(ns.status, 0);

  // A withdrawal for a target without a slot still takes one and stores -100 there. The lookups
  // that follow give the same -100 for an unknown target and an unknown source, so the cost alone
  // does not tell these cases apart.
  ASSERT_NE(setConnection(w.state, 0, *a, 20, -2.50f, 1), nullptr);
  EXPECT_EQ(a->slotCosts()[0], -100);
  EXPECT_EQ(connectionCost(w.state, 0, 10, 20), -100);
  EXPECT_EQ(connectionCost(w.state, 0, 10, 30), -100);
  EXPECT_EQ(connectionCost(w.state, 0, 99, 20), -100);
  EXPECT_EQ(connectionCost(w.state, 0, 10, 0), -100);  // a free slot is no connection to 0

  setConnection(w.state, 0, *a, 20, 1.50f, 1);
  EXPECT_EQ(connectionCost(w.state, 0, 10, 20), 150);
  EXPECT_EQ(a->slotNodes()[0], 20);  // the same slot was used again
  // Both sorted marks and the root are set by hand; a repeat of the same cost must leave all three
  // alone.
  ns.status = NetStatus::ConnectionsSorted;
  ns.routeRoot = 10;
  a->state = NodeState::ConnectionsSorted;
  setConnection(w.state, 0, *a, 20, 1.50f, 1);  // same cost: nothing changes
  EXPECT_EQ(ns.status, NetStatus::ConnectionsSorted);
  EXPECT_EQ(ns.routeRoot, 10);
  EXPECT_EQ(a->state, NodeState::ConnectionsSorted);

  // The new cost clears the sorted marks and the root, while reported = 0 keeps Modified and
  // ConnectionsChanged from being set; all fields therefore end at 0.
  setConnection(w.state, 0, *a, 20, 2.0f, 0);  // unreported: no Modified, no mark
  EXPECT_EQ(ns.status, 0);
  EXPECT_EQ(ns.routeRoot, 0);
  EXPECT_EQ(a->state, 0);

  EXPECT_EQ(setConnection(w.state, 0, *a, 30, 1.0f, 1), nullptr);  // no node 30
  EXPECT_EQ(setConnection(w.state, 0, *a, 0, 1.0f, 1), nullptr);
  // The unknown target was turned down before a slot was chosen, so the second slot is still free.
  EXPECT_EQ(a->slotNodes()[1], 0);
}

TEST(SetConnection, GrowsByEightAndReusesFreeSlotsFirst) {
  World w;
  NodeRecord* a = addNode(w.state, 0, 1000);
  for (uint16_t n = 1; n <= 9; ++n) addNode(w.state, 0, n);
  for (uint16_t n = 1; n <= 8; ++n) setConnection(w.state, 0, *a, n, 1.0f, 0);
  EXPECT_EQ(a->slotCount, 8);
  // Slot 3 held target 4. Target 9 takes the gap without growth, and target 4, now without a slot,
  // becomes the ninth connection and forces the step to 16.
  a->slotNodes()[3] = 0;  // a freed slot
  setConnection(w.state, 0, *a, 9, 1.0f, 0);
  EXPECT_EQ(a->slotCount, 8);
  EXPECT_EQ(a->slotNodes()[3], 9);
  setConnection(w.state, 0, *a, 4, 0.5f, 0);  // the ninth live connection
  EXPECT_EQ(a->slotCount, 16);
  EXPECT_EQ(a->slotNodes()[8], 4);
  EXPECT_EQ(a->slotCosts()[8], 50);
  // Reading the first cost after growth checks that the costs moved along with the larger target
  // array and are not read from where they used to start.
  EXPECT_EQ(a->slotCosts()[0], 100);  // old slots copied with their costs
  EXPECT_EQ(a->slotNodes()[9], 0);
  EXPECT_EQ(a->slotNodes().size(), a->slotCosts().size());
}

TEST(SetConnection, RefusesBeyond248SlotsAndKeepsTheTableConsistent) {
  World w;
  NodeRecord* a = addNode(w.state, 0, 60000);
  // Node 249 exists, so its refusal below can only come from the full slots and not from a missing
  // target.
  for (uint16_t n = 1; n <= 249; ++n) addNode(w.state, 0, n);
  for (uint16_t n = 1; n <= 248; ++n) ASSERT_NE(setConnection(w.state, 0, *a, n, 1.0f, 1), nullptr);
  EXPECT_EQ(a->slotCount, 248);
  // The 248 reported connections left marks; clearing them shows that the refused one adds none.
  w.net().status = 0;
  a->state = 0;
  EXPECT_EQ(setConnection(w.state, 0, *a, 249, 1.0f, 1), nullptr);
  EXPECT_FALSE(growConnections(w.state, 0, *a));
  EXPECT_EQ(a->slotCount, 248);
  EXPECT_EQ(connectionCost(w.state, 0, 60000, 249), -100);
  EXPECT_EQ(w.net().status, 0);  // nothing marked for a refused connection
  EXPECT_EQ(a->state, 0);
  // An existing slot can still change its cost.
  ASSERT_NE(setConnection(w.state, 0, *a, 248, 2.0f, 1), nullptr);
  // The existing target is found before a free slot is needed, so the limit does not apply.
  EXPECT_EQ(connectionCost(w.state, 0, 60000, 248), 200);
}

TEST(SetConnection, CreatesCalloutEntriesForTheOwnNodesNeighbours) {
  World w(1, 100);
  NodeRecord* own = addNode(w.state, 0, 100);
  NodeRecord* b = addNode(w.state, 0, 200);
  // The connection is unreported, yet Modified is expected below: creating the callout entry sets
  // it regardless of reported.
  setConnection(w.state, 0, *own, 200, 1.0f, 0);
  CalloutRecord* entry = findRecord(w.net().callouts, 200);
  ASSERT_NE(entry, nullptr);
  // 0x0018 is N (0x0008) together with R (0x0010).
  EXPECT_EQ(entry->options, 0x0018);
  EXPECT_EQ(entry->edited, CalloutEdited::Changed);
  EXPECT_EQ(entry->windowOpen, 255);
  EXPECT_TRUE(w.net().has(NetStatus::Modified));

  // Towards the own node, even to a target that does not exist.
  NodeRecord* c = addNode(w.state, 0, 300);
  setConnection(w.state, 0, *c, 100, 0.0f, 0);
  EXPECT_NE(findRecord(w.net().callouts, 300), nullptr);
  // Null is returned for the missing node 400, but its callout entry has already been made by
  // then.
  EXPECT_EQ(setConnection(w.state, 0, *own, 400, 1.0f, 0), nullptr);
  EXPECT_NE(findRecord(w.net().callouts, 400), nullptr);
  // A withdrawal creates nothing; an existing entry is left alone.
  setConnection(w.state, 0, *b, 100, -1.0f, 0);
  // Clearing the options makes an overwrite visible: a new connection to the own node would
  // otherwise leave the same 0x0018 behind.
  entry->options = 0;
  setConnection(w.state, 0, *b, 100, 1.0f, 0);
  EXPECT_EQ(entry->options, 0);
  // The three entries are 200, 300 and 400; the withdrawal and the repeated connection added none.
  EXPECT_EQ(w.net().callouts.size(), 3u);
  EXPECT_EQ(w.net().callouts.entries().front()->number, 400);  // newest at the head
}

TEST(FindCoordinator, CandidatesFlagsAndFallback) {
  World w;
  auto node = [&](uint16_t n, uint8_t region, uint16_t area, uint16_t flags) {
    NodeRecord* r = addNode(w.state, 0, n);
    r->region = region;
    r->phone[0] = area;
    r->flags = flags;
    return r;
  };
  // Nodes 12 and 30 share region 7 and area 206, while 5 stands apart in both, so a wrong match on
  // region or area would show up as 5.
  node(5, 3, 212, 0);
  node(12, 7, 206, 0);
  NodeRecord* thirty = node(30, 7, 206, NodeFlag::GroupCoordinator);
  EXPECT_EQ(findCoordinator(w.state, 0, 7, NodeFlag::GroupCoordinator, true), 30);
  // Without the flag, the fallback gives the lowest number in the region, 12, and not 5, the
  // lowest in the network.
  thirty->flags = 0;
  EXPECT_EQ(findCoordinator(w.state, 0, 7, NodeFlag::GroupCoordinator, true), 12);
  EXPECT_EQ(findCoordinator(w.state, 0, 7, NodeFlag::GroupCoordinator, false), 0);

  node(40, 1, 206, NodeFlag::AreaCoordinator | NodeFlag::Network_Server)->state =
      NodeState::Deleted;  // deleted nodes are candidates too
  // Nodes 12 and 30 have the same area and come first in the walk, but lack the flag, so the
  // search goes on to 40.
  EXPECT_EQ(findCoordinator(w.state, 0, 206, NodeFlag::AreaCoordinator, true), 40);
  EXPECT_EQ(findCoordinator(w.state, 0, 206, NodeFlag::Network_Server, false), 40);
  // No node has area 999, so even with the fallback there is nothing to return.
  EXPECT_EQ(findCoordinator(w.state, 0, 999, NodeFlag::AreaCoordinator, true), 0);
  // The value is ignored for this flag: every node is a candidate and the fallback is 5, the
  // lowest.
  EXPECT_EQ(findCoordinator(w.state, 0, 0, NodeFlag::NetworkCoordinator, true), 5);
  node(50, 0, 0, NodeFlag::NetworkCoordinator);
  EXPECT_EQ(findCoordinator(w.state, 0, 1234, NodeFlag::NetworkCoordinator, false), 50);
  // A flag that is not a coordinator or server flag gives 0, fallback or not.
  EXPECT_EQ(findCoordinator(w.state, 0, 7, NodeFlag::FAX, true), 0);
}

TEST(CalloutTable, HeadInsertionUnlinkAndSortedBit) {
  World w;
  w.net().status = NetStatus::CalloutsSorted;
  for (uint16_t n : {7, 3, 9}) addCallout(w.state, 0, n);
  EXPECT_FALSE(w.net().has(NetStatus::CalloutsSorted));
  std::vector<uint16_t> order;
  for (const CalloutRecord* e : w.net().callouts) order.push_back(e->number);
  EXPECT_EQ(order, (std::vector<uint16_t>{9, 3, 7}));
  EXPECT_EQ(addCallout(w.state, 0, 0), nullptr);
  // The third argument unlinks the entry; the pointer is only compared with null afterwards.
  CalloutRecord* three = findRecord(w.net().callouts, 3, true);
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(findRecord(w.net().callouts, 3), nullptr);
  EXPECT_EQ(w.net().callouts.size(), 2u);
}

TEST(ContactTable, HeadOrderAndMemoryGivenBack) {
  World w;
  ContactTable contacts;
  for (uint16_t n : {2, 5, 9}) addContact(w.state, n, contacts);
  EXPECT_EQ(addContact(w.state, 5, contacts), findRecord(contacts, 5));
  std::vector<uint16_t> order;
  for (const ContactRecord* c : contacts.records) order.push_back(c->number());
  EXPECT_EQ(order, (std::vector<uint16_t>{9, 5, 2}));  // descending: visited ascending
  // The counter must be above 0 first, or the check for 0 after clearing would prove nothing.
  EXPECT_GT(w.state.tableMemory, 0u);
  clearContacts(w.state, contacts);
  EXPECT_EQ(w.state.tableMemory, 0u);
  EXPECT_EQ(findRecord(contacts, 5), nullptr);
}

TEST(ContactTable, GrowingItNeverEvictsTheCurrentNetwork) {
  // Network 0 is current, network 1 another loaded one; both unmodified, so either could be
  // read again. The contact records are made while network 0's nodes are walked.
  World w(2);
  for (unsigned n = 0; n < 2; ++n) {
    addNode(w.state, n, 5);
    w.net(n).status = NetStatus::Loaded;
  }
  w.state.currentNetwork = 0;
  // 64 bytes of headroom cannot hold an index page of 256 pointers, so adding the first contact
  // has to evict a network.
  w.state.settings.memoryLimit = w.state.tableMemory + 64;
  ContactTable contacts;
  ASSERT_NE(addContact(w.state, 5, contacts), nullptr);
  EXPECT_NE(findRecord(w.net(0).nodes, 5), nullptr);
  EXPECT_TRUE(w.net(0).has(NetStatus::Loaded));
  EXPECT_TRUE(w.net(1).nodes.empty());  // the other network made the room
  clearContacts(w.state, contacts);
}

TEST(ReleaseNetwork, FreesTablesKeepsCountsTimesAndBits) {
  World w(2, 1);
  NetworkState& ns = w.net();
  NodeRecord* a = addNode(w.state, 0, 1);
  addNode(w.state, 0, 2);
  setConnection(w.state, 0, *a, 2, 1.0f, 1);
  ns.editNode = a;
  ns.savedEditNode = a;
  ns.editCallout = addCallout(w.state, 0, 5);
  // The selection is filled directly, without selectionAdd, because only its release is tested
  // here.
  ns.selection = {1, 2};
  ns.selectionCount = 2;
  ns.selectionCursor = 1;
  ns.selectionSub = 3;
  ns.selectionFile[0] = 'X';
  ns.nodeListTime[4] = 123;
  ns.networkCoordinator = 9;
  ns.status =
      NetStatus::Loaded | NetStatus::Modified | NetStatus::Accessed | NetStatus::IsCoordinator;
  // The extension is the network's index: two files belong to network 0 and one to network 1.
  w.dir.write("TEMP/MXQ1.0", "x");
  w.dir.write("TEMP/MXQ22.0", "x");
  w.dir.write("TEMP/MXQ1.1", "x");
  ASSERT_GT(w.state.tableMemory, 0u);

  releaseNetwork(w.state, 0, true);
  EXPECT_TRUE(ns.nodes.empty());
  EXPECT_TRUE(ns.callouts.empty());
  EXPECT_TRUE(ns.selection.empty());
  EXPECT_EQ(ns.editNode, nullptr);
  EXPECT_EQ(ns.savedEditNode, nullptr);
  EXPECT_EQ(ns.editCallout, nullptr);
  EXPECT_EQ(ns.selectionCount + ns.selectionCursor + ns.selectionSub, 0);
  EXPECT_EQ(ns.selectionFile[0], '\0');
  // Only Loaded is gone; the other three bits outlive the tables.
  EXPECT_EQ(ns.status, NetStatus::Modified | NetStatus::Accessed | NetStatus::IsCoordinator);
  // The count stays at 2 although the table is now empty, so it must not be read as the number of
  // records in memory.
  EXPECT_EQ(ns.nodeCount, 2);
  EXPECT_EQ(ns.nodeListTime[4], 123u);
  EXPECT_EQ(ns.networkCoordinator, 9);
  EXPECT_EQ(w.state.tableMemory, 0u);
  EXPECT_FALSE(w.exists("TEMP/MXQ1.0"));
  EXPECT_FALSE(w.exists("TEMP/MXQ22.0"));
  EXPECT_TRUE(w.exists("TEMP/MXQ1.1"));  // another network's feedback stays
  // With removeFeedback false, network 1's own file stays as well.
  releaseNetwork(w.state, 1, false);
  EXPECT_TRUE(w.exists("TEMP/MXQ1.1"));
}

}  // namespace
}  // namespace karv::editor
