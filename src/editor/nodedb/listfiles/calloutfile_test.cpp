#include "editor/nodedb/listfiles/calloutfile.h"

#include <gtest/gtest.h>

#include <string>

#include "editor/nodedb/tables/tableops.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::World;

constexpr const char* kExample = "@1234  &+~   %5  /3  (6  )22";

std::string written(World& w) {
  platform::File f;
  EXPECT_TRUE(f.open("OUT.TXT", platform::Mode::Replace, true));
  EXPECT_TRUE(writeCallouts(w.state, 0, f));
  return w.readText("OUT.TXT");
}

// Own node 100 with nodes 1234 and 2000; own -> 1234 connected.
struct CalloutWorld : World {
  CalloutWorld() : World(1, 100) {
    own = addNode(state, 0, 100);
    addNode(state, 0, 1234);
    addNode(state, 0, 2000);
  }
  NodeRecord* own;
};

TEST(CalloutLine, ExampleReadAndWrittenBack) {
  CalloutWorld w;
  CalloutRecord* e = readCalloutLine(w.state, 0, nullptr, kExample);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->number, 1234);
  EXPECT_EQ(e->options, CalloutOption::S | CalloutOption::N | CalloutOption::R);
  EXPECT_EQ(e->macro, 5);
  EXPECT_EQ(e->forceDays, 3);
  EXPECT_EQ(e->windowOpen, 6);
  EXPECT_EQ(e->windowClose, 22);
  EXPECT_EQ(e->everyDays, 0);
  EXPECT_EQ(written(w), "");  // no connection with the own node yet
  setConnection(w.state, 0, *w.own, 1234, 1.0f, 0);
  EXPECT_EQ(written(w), std::string(kExample) + "\n");
}

TEST(CalloutLine, FieldsPasswordsAndCurrentEntry) {
  CalloutWorld w;
  CalloutRecord* e = readCalloutLine(w.state, 0, nullptr,
                                     "@2000 \"ABCDEFGHIJKLMNOPQRSTUVWXYZ\" # !4 |300 \\2 ^$*;=-");
  EXPECT_EQ(e->passwordText(), "ABCDEFGHIJKLMNOPQ");  // 17 characters kept
  EXPECT_EQ(e->everyDays, 1);                         // "#" without a digit
  EXPECT_EQ(e->timesPerDay, 4);
  EXPECT_EQ(e->minKb, 300);
  EXPECT_EQ(e->instance, 2);
  EXPECT_EQ(e->options, CalloutOption::B | CalloutOption::L | CalloutOption::Star |
                            CalloutOption::C | CalloutOption::P | CalloutOption::A);
  readCalloutLine(w.state, 0, e, "%300 (1000 !");  // 8-bit fields keep the low 8 bits
  EXPECT_EQ(e->macro, 300 % 256);
  EXPECT_EQ(e->windowOpen, 1000 % 256);
  EXPECT_EQ(e->timesPerDay, 1);
  EXPECT_EQ(readCalloutLine(w.state, 0, e, "@0 %7"), nullptr);  // no node 0
  EXPECT_EQ(e->macro, 300 % 256);
  EXPECT_EQ(readCalloutLine(w.state, 0, nullptr, "%9 \"x\" & @2000"), e);  // same entry again
  EXPECT_EQ(w.net().callouts.size(), 1u);
  // "@" reads its number like "%u": blanks before it, options right after it.
  CalloutRecord* f = readCalloutLine(w.state, 0, nullptr, "@ 1234&");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->number, 1234);
  EXPECT_EQ(f->options, CalloutOption::S);
  EXPECT_EQ(readCalloutLine(w.state, 0, f, "@x %5"), nullptr);
  EXPECT_EQ(f->macro, 0);
  f->edited |= CalloutEdited::Deleted;

  // With a password; windowClose above 23 is not written; windowOpen >= 128 becomes 0.
  setConnection(w.state, 0, *findRecord(w.net().nodes, 2000), 100, 0.0f, 0);
  e->windowClose = 24;
  EXPECT_EQ(written(w), "@2000  \"ABCDEFGHIJKLMNOPQ\" ^*;$=- %44 !1  #1  |300 \\2 \n");
  EXPECT_EQ(e->windowOpen, 0);
}

TEST(CalloutWriter, DropsNewWindowsDeletedAndDeadEntries) {
  CalloutWorld w;
  NodeRecord* far = findRecord(w.net().nodes, 2000);
  setConnection(w.state, 0, *w.own, 1234, 1.0f, 0);  // creates the entry for 1234
  setConnection(w.state, 0, *far, 100, -1.0f, 0);    // only a withdrawn one for 2000
  setConnection(w.state, 0, *w.own, 2000, -1.0f, 0);
  addCallout(w.state, 0, 2000);
  EXPECT_EQ(written(w), "@1234  +~   \n");  // the 255 windows of a new entry are dropped
  findRecord(w.net().callouts, 1234)->edited |= CalloutEdited::Deleted;
  EXPECT_EQ(written(w), "");
}

}  // namespace
}  // namespace karv::editor
