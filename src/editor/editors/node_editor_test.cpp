// The node editor driven with keys on a scripted console: moving, field prompts, flags,
// connections, delete/restore, copy, coordinator roles and the condition editor.
#include "editor/editors/node_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/editors/condition.h"
#include "editor/nodedb/selection.h"
#include "tests/support/netgen.h"
#include "editor/routing/routes.h"
#include "editor/routing/shownode.h"

namespace karv::editor {
namespace {

using netgen::World;

class NodeEditorTest : public ::testing::Test {
 protected:
  NodeEditorTest() { w.state.access = AccessLevel::Sysop; }
  // Plays keys (ending with "Q" leaves the editor) and returns what was printed.
  std::string run(const std::string& keys) {
    w.console.clearOutput();
    w.console.addKeys(keys);
    nodeEditor(w.state, 0);
    EXPECT_TRUE(w.console.pendingKeys().empty());
    return w.console.output();
  }
  uint16_t current() { return w.net().editNode ? w.net().editNode->number : 0; }
  std::vector<uint16_t> selected() {
    const NetworkState& ns = w.net();
    if (ns.selection.empty()) return {};
    return {ns.selection.begin(), ns.selection.begin() + ns.selectionCount};
  }
  World w;
};

TEST_F(NodeEditorTest, EmptyTableShowsNothingAndEWithANewNumberCreatesTheFirstNode) {
  std::string out = run("+-q");
  EXPECT_EQ(out, "Network Editor: +\nNetwork Editor: -\nNetwork Editor: Q\n");
  w.net().ownRegion = 7;
  out = run("e12\ryq");
  EXPECT_EQ(out.substr(0, 76),
            "Network Editor: E\nNode #? 12\nNode 12 does not exist.  Create it? \f\rSystem:  ");
  ASSERT_EQ(current(), 12);
  EXPECT_EQ(w.find(12)->state, NodeState::Added);
  EXPECT_EQ(w.find(12)->region, 7);
  EXPECT_TRUE(w.net().has(NetStatus::Modified));
}

TEST_F(NodeEditorTest, EachCycleIsTheNodeDisplayAndThePrompt) {
  w.node(3);
  w.node(5);
  w.net().editNode = w.find(3);
  std::string out = run("+q");
  std::string three = nodeDisplay(w.state, 0, *w.find(3), "");
  std::string five = nodeDisplay(w.state, 0, *w.find(5), "");
  EXPECT_EQ(out, "\f" + three + "\nNetwork Editor: +\n\f" + five + "\nNetwork Editor: Q\n");
  run("+q");  // after the last: the first
  EXPECT_EQ(current(), 3);
  run("-q");  // before the first: the last
  EXPECT_EQ(current(), 5);
}

TEST_F(NodeEditorTest, ConditionVThirtyTwoWithIsdnSelectsEitherAndTheWalkVisitsThem) {
  w.node(1);
  w.node(2, 9600, NodeFlag::V32);
  w.node(3);
  w.node(4).flags2 = NodeFlag2::ISDN;
  w.node(5, 9600, NodeFlag::V32 | NodeFlag::FAX);
  w.net().editNode = w.find(1);
  w.state.access = AccessLevel::User;  // criteria can be set at either access level
  std::string out = run("f!jqq");
  EXPECT_NE(out.find("Condition Editor: !\n"), std::string::npos);
  EXPECT_EQ(selected(), (std::vector<uint16_t>{2, 4, 5}));
  EXPECT_EQ(current(), 2);
  EXPECT_FALSE(w.net().has(NetStatus::Modified));
  run("]]]q");
  EXPECT_EQ(current(), 2);  // cursor 0 -> 1 -> 2 -> 0
  run("[q");
  EXPECT_EQ(current(), 5);
}

}  // namespace
}  // namespace karv::editor
