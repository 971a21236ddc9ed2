#include "editor/editors/callout_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "editor/core/abort.h"
#include "editor/nodedb/network_tables.h"
#include "tests/fixture/world.h"

namespace karv::editor {
namespace {

using testing::World;

constexpr const char* kHead =
    "\f\r Node #  Cost   Flags     M#  Days Freq.  Hours  MinKb  Ins  Password\n"
    " ------  ----  ---------  --  ---- -----  -----  -----  ---  --------\n";

struct Sent {
  unsigned net;
  uint16_t destination;
  std::string body;
  uint16_t mainType;
  uint16_t minorType;
  bool progress;
};
// Shared by the tests in this file, because recordSend is a free function with no world to write
// to; the CalloutEditorWorld constructor empties it.
std::vector<Sent> sent;

int recordSend(EditorState&, unsigned net, uint16_t destination, std::string body,
               uint16_t mainType, uint16_t minorType, bool progress) {
  sent.push_back({net, destination, std::move(body), mainType, minorType, progress});
  return 0;
}

// Own node 1 with nodes 2, 3 and 4: the connection 1 -> 2 (1.25) made the entry of node 2
// (hours not set, options N and R); node 3's entry comes from the file (no connection); node
// 4's entry has a password. Table order: 4, 3, 2 (new entries go to the head).
// MERIDOX's services with the editor's packets recorded, not sent.
EditorServices recordingServices() {
  EditorServices services = meridoxServices();
  services.send = recordSend;
  return services;
}

struct CalloutEditorWorld : World {
  explicit CalloutEditorWorld(EditorServices services = recordingServices())
      : World(std::move(services)) {
    state.access = AccessLevel::Sysop;
    sent.clear();
    NodeRecord* own = addNode(state, 0, 1);
    for (uint16_t n : {2, 3, 4}) addNode(state, 0, n);
    setConnection(state, 0, *own, 2, 1.25f, 0);
    addCallout(state, 0, 3);
    CalloutRecord* four = addCallout(state, 0, 4);
    std::strcpy(four->password, "SECRET");
    for (CalloutRecord* e : net().callouts) e->edited = 0;  // as read from the file
    net().status = NetStatus::Loaded;
    net().routeRoot = 1;
  }
  CalloutRecord& entry(uint16_t n) { return *findRecord(net().callouts, n); }
  // Runs the editor with keys (a final "q" is added) and returns what it printed.
  std::string run(const std::string& keys) {
    console.clearOutput();
    console.addKeys(keys + "q");
    calloutEditor(state, 0);
    EXPECT_TRUE(console.pendingKeys().empty());
    return console.output();
  }
};

TEST(CalloutEditor, ScreenShowsEveryColumnAndSetsUnsetHours) {
  CalloutEditorWorld w;
  CalloutRecord& three = w.entry(3);
  // These are the first, fourth and last flag columns, so a shifted column shows up. Several of
  // the values below are the largest the editor stores, to check that the columns still line up.
  three.options = CalloutOption::S | CalloutOption::Star | CalloutOption::L;
  three.macro = 12;
  three.forceDays = 3;
  three.everyDays = 10;
  three.timesPerDay = 13;
  three.windowOpen = 6;
  three.windowClose = 22;
  three.minKb = 65535;
  three.instance = 999;
  w.net().editCallout = &three;
  std::string out = w.run("");
  // Nodes 3 and 4 have no connection from node 1 and show a cost of -1.00, while node 2 shows the
  // 1.25 of its connection.
  EXPECT_EQ(out, std::string(kHead) +
                     " @4     -1.00  ---------   0  0/ 0    0   00-24      0    0  ********\n"
                     ">@3     -1.00  S--*----L  12  3/10   13   06-22  65535  999  \n"
                     " @2      1.25  ----NR---   0  0/ 0    0   00-24      0    0  \n"
                     "\nCallout Editor :Q\n");
  // The unset hours were stored as 0 and 24, marking nothing.
  EXPECT_EQ(w.entry(2).windowOpen, 0);
  EXPECT_EQ(w.entry(2).windowClose, 24);
  EXPECT_EQ(w.entry(2).edited, 0);
  EXPECT_FALSE(w.net().has(NetStatus::Modified));
}

TEST(CalloutEditor, OptionKeysFlipTheirBitAndColumn) {
  struct Case {
    char key;
    uint16_t bit;
    size_t column;  // in the flag column
    bool staleRoutes;
  };
  const Case cases[] = {
      {'S', CalloutOption::S, 0, false}, {'B', CalloutOption::B, 1, false},
      {'C', CalloutOption::C, 2, false}, {'*', CalloutOption::Star, 3, false},
      {'N', CalloutOption::N, 4, true},  {'R', CalloutOption::R, 5, true},
      {'A', CalloutOption::A, 6, false}, {'P', CalloutOption::P, 7, false},
      {'L', CalloutOption::L, 8, false},
  };
  // Each key gets a new world, so entry 3 starts with no option set, no mark and routeRoot 1.
  for (const Case& c : cases) {
    CalloutEditorWorld w;
    w.net().editCallout = &w.entry(3);
    // The first run types the key in lower case and the second in upper case; both must reach the
    // same command.
    std::string out = w.run(std::string(1, static_cast<char>(std::tolower(c.key))));
    EXPECT_EQ(w.entry(3).options, c.bit) << c.key;
    EXPECT_EQ(w.entry(3).edited, CalloutEdited::Changed) << c.key;
    EXPECT_TRUE(w.net().has(NetStatus::Modified)) << c.key;
    EXPECT_EQ(w.net().routeRoot, c.staleRoutes ? 0 : 1) << c.key;
    std::string flags(9, '-');
    flags[c.column] = c.key;
    EXPECT_NE(out.find(">@3     -1.00  " + flags), std::string::npos) << c.key << out;
    w.run(std::string(1, c.key));
    EXPECT_EQ(w.entry(3).options, 0) << c.key;
  }
}

TEST(CalloutEditor, StarSendsOneAliasListRequestWhenSwitchedOn) {
  CalloutEditorWorld w;
  w.net().editCallout = &w.entry(3);
  w.run("*");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].net, 0u);
  EXPECT_EQ(sent[0].destination, 3);
  EXPECT_EQ(sent[0].body, "");
  EXPECT_EQ(sent[0].mainType, 8);
  EXPECT_EQ(sent[0].minorType, 14);
  EXPECT_TRUE(sent[0].progress);
  w.run("*");  // off again: nothing sent
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(w.entry(3).options, 0);
  // Without a send path the bit still goes on.
  EditorServices unsent = meridoxServices();
  unsent.send = nullptr;
  CalloutEditorWorld without(unsent);
  without.net().editCallout = &without.entry(3);
  without.run("*");
  EXPECT_EQ(without.entry(3).options, CalloutOption::Star);
}

TEST(CalloutEditor, ValuePromptsStoreOnlyWhatTheirRangeAccepts) {
  struct Case {
    const char* keys;
    const char* prompts;  // what the prompts show
    // open and close stand in that order here, though the editor asks for the closing hour first:
    // the keys w22 and 6 expect open 6 and close 22.
    int forceDays, everyDays, timesPerDay, instance, minKb, macro, open, close;
    bool marked;
  };
  // Entry 3 starts with hours 0 and 24 (the screen sets them) and every value 0.
  const Case cases[] = {
      {"d\r5\r", "Force callout how often (days)? \nCallout frequency (days)? 5\n", 0, 5, 0, 0,
       0, 0, 0, 24, true},
      {"d11\r3\r", "Force callout how often (days)? 11\nCallout frequency (days)? 3\n", 0, 3, 0,
       0, 0, 0, 0, 24, true},
      {"d7\rx\r", "Force callout how often (days)? 7\nCallout frequency (days)? X\n", 7, 0, 0, 0,
       0, 0, 0, 24, true},
      {"f13\r", "Callout frequency (times/day)? 13\n", 0, 0, 13, 0, 0, 0, 0, 24, true},
      {"f14\r", "Callout frequency (times/day)? 14\n", 0, 0, 0, 0, 0, 0, 0, 24, false},
      {"i999\r", "Instance (0=ALL)? 999\n", 0, 0, 0, 999, 0, 0, 0, 24, true},
      {"i1000\r", "Instance (0=ALL)? 1000\n", 0, 0, 0, 100, 0, 0, 0, 24, true},
      {"k300\r", "Min. Kb waiting? 300\n", 0, 0, 0, 0, 300, 0, 0, 24, true},
      {"k4294967295\r", "Min. Kb waiting? 4294967295\n", 0, 0, 0, 0, 65535, 0, 0, 24, true},
      {"m99\r", "Use Macro #? 99\n", 0, 0, 0, 0, 0, 99, 0, 24, true},
      {"m\r", "Use Macro #? \n", 0, 0, 0, 0, 0, 0, 0, 24, false},
      // 24 closes the window but cannot open it.
      {"w24\r24\r", "Callout window closes at? 24\nCallout window opens at? 24\n", 0, 0, 0, 0, 0,
       0, 0, 24, true},
      {"w22\r6\r", "Callout window closes at? 22\nCallout window opens at? 6\n", 0, 0, 0, 0, 0,
       0, 6, 22, true},
      {"w25\r23\r", "Callout window closes at? 25\nCallout window opens at? 23\n", 0, 0, 0, 0, 0,
       0, 23, 24, true},
  };
  for (const Case& c : cases) {
    CalloutEditorWorld w;
    w.net().editCallout = &w.entry(3);
    std::string out = w.run(c.keys);
    // The match runs from the command prompt through the echoed key and the questions to the form
    // feed that opens the next screen, so any extra text between them fails.
    EXPECT_NE(out.find(std::string("\nCallout Editor :") + static_cast<char>(
                           std::toupper(c.keys[0])) + "\n" + c.prompts + "\f\r"),
              std::string::npos)
        << c.keys << out;
    const CalloutRecord& e = w.entry(3);
    EXPECT_EQ(e.forceDays, c.forceDays) << c.keys;
    EXPECT_EQ(e.everyDays, c.everyDays) << c.keys;
    EXPECT_EQ(e.timesPerDay, c.timesPerDay) << c.keys;
    EXPECT_EQ(e.instance, c.instance) << c.keys;
    EXPECT_EQ(e.minKb, c.minKb) << c.keys;
    EXPECT_EQ(e.macro, c.macro) << c.keys;
    EXPECT_EQ(e.windowOpen, c.open) << c.keys;
    EXPECT_EQ(e.windowClose, c.close) << c.keys;
    EXPECT_EQ(e.edited != 0, c.marked) << c.keys;
    EXPECT_EQ(w.net().has(NetStatus::Modified), c.marked) << c.keys;
  }
}

TEST(CalloutEditor, PasswordIsHiddenAndRestoredExactly) {
  // The lengths matter: with "X" nothing remains once the first character is taken, so the hidden
  // form is 0, 0, X, while the 17 letters put their first one at index 18.
  for (const char* password : {"SECRET", "X", "ABCDEFGHIJKLMNOPQ"}) {
    CalloutEditorWorld w;
    CalloutRecord& four = w.entry(4);
    // strcpy alone would leave older bytes behind the new text, and hiding uses the byte after its
    // terminating zero. Starting from zeros makes the comparison of the whole field after
    // restoring valid.
    std::memset(four.password, 0, sizeof four.password);
    std::strcpy(four.password, password);
    const std::vector<char> before(four.password, four.password + sizeof four.password);
    w.net().editCallout = &four;
    // "N" keeps it.
    std::string out = w.run("\"n");
    EXPECT_NE(out.find("\nCallout Editor :\"\nDelete network password? \f\r"), std::string::npos)
        << out;
    EXPECT_EQ(four.edited, 0);
    EXPECT_EQ(four.passwordText(), password);
    // "Y" hides it: the column is empty, the text is empty, the bytes are kept.
    out = w.run("\"y");
    EXPECT_NE(out.find(">@4     -1.00  ---------   0  0/ 0    0   00-24      0    0  \n"),
              std::string::npos)
        << out;
    EXPECT_EQ(four.passwordText(), "");
    EXPECT_TRUE(hasHiddenPassword(four)) << password;
    EXPECT_EQ(four.edited, CalloutEdited::Changed);
    EXPECT_EQ(out.find(password), std::string::npos);
    // The same key restores it without a question.
    four.edited = 0;
    out = w.run("\"");
    EXPECT_EQ(out.find("Delete network password?"), std::string::npos);
    // The whole field is compared, not just the text, so the byte borrowed behind the terminating
    // zero must be zero again.
    EXPECT_EQ(std::vector<char>(four.password, four.password + sizeof four.password), before)
        << password;
    EXPECT_EQ(four.edited, CalloutEdited::Changed);
    EXPECT_NE(out.find(">@4     -1.00  ---------   0  0/ 0    0   00-24      0    0  ********\n"),
              std::string::npos);
    EXPECT_EQ(out.find(password), std::string::npos);
  }
  // No password at all: nothing happens.
  CalloutEditorWorld w;
  w.net().editCallout = &w.entry(3);
  w.run("\"");
  EXPECT_EQ(w.entry(3).edited, 0);
  EXPECT_FALSE(hasHiddenPassword(w.entry(3)));
}

TEST(CalloutEditor, MovingGoingToAndSorting) {
  CalloutEditorWorld w;  // table order 4, 3, 2
  auto current = [&] { return w.net().editCallout ? w.net().editCallout->number : 0; };
  EXPECT_EQ(current(), 0);
  w.run("+");
  EXPECT_EQ(current(), 4);  // no current entry: "+" takes the first
  // editCallout outlasts each run, so this one starts at 4 and passes 3 to reach 2.
  w.run("++");
  EXPECT_EQ(current(), 2);
  w.run("+");
  EXPECT_EQ(current(), 4);  // after the last: the first
  w.run("-");
  EXPECT_EQ(current(), 2);  // before the first: the last
  w.net().editCallout = nullptr;
  w.run("-");
  EXPECT_EQ(current(), 2);
  std::string out = w.run("e3\r");
  EXPECT_NE(out.find("\nCallout Editor :E\nNET0 Node # ? 3\n\f\r"), std::string::npos) << out;
  EXPECT_EQ(current(), 3);
  w.run("@9\r");  // no entry for node 9: unchanged
  EXPECT_EQ(current(), 3);
  w.run("#\r");
  EXPECT_EQ(current(), 3);
  w.run("#2\r");
  EXPECT_EQ(current(), 2);
  // "O" sorts the table; the current entry stays current.
  out = w.run("o");
  EXPECT_NE(out.find("\nCallout Editor :O\nSorting\r\f\r"), std::string::npos) << out;
  std::vector<uint16_t> order;
  for (const CalloutRecord* e : w.net().callouts) order.push_back(e->number);
  EXPECT_EQ(order, (std::vector<uint16_t>{2, 3, 4}));
  // The current entry is held as a pointer to its record, so its new place in the table does not
  // matter.
  EXPECT_EQ(current(), 2);
  // The next visit starts on the same entry.
  out = w.run("");
  EXPECT_NE(out.find(">@2 "), std::string::npos);
}

TEST(CalloutEditor, WithoutACurrentEntryOnlyMovingWorks) {
  CalloutEditorWorld w;
  std::string out = w.run("sabnr*d1\r1\rw3\r");
  for (const CalloutRecord* e : w.net().callouts) {
    EXPECT_EQ(e->edited, 0);
    // N and R are left out because node 2's entry got them when its connection was made; the
    // edited check above covers a flip of those.
    EXPECT_EQ(e->options & ~(CalloutOption::N | CalloutOption::R), 0);
  }
  EXPECT_FALSE(w.net().has(NetStatus::Modified));
  EXPECT_TRUE(sent.empty());
  // The value keys asked nothing, so the digits ran as commands and did nothing either.
  EXPECT_EQ(out.find("Force callout"), std::string::npos);
  // An empty table: "+" and "-" find no entry.
  World empty;
  // A plain World has no callout entries here, so nextEntry and previousEntry return null and the
  // screen is the heading alone. The "s" that follows must then find nothing to change.
  empty.state.access = AccessLevel::Sysop;
  empty.console.addKeys("+-sq");
  calloutEditor(empty.state, 0);
  EXPECT_EQ(empty.net().editCallout, nullptr);
  EXPECT_EQ(empty.console.output(), std::string(kHead) + "\nCallout Editor :+\n" + kHead +
                                        "\nCallout Editor :-\n" + kHead +
                                        "\nCallout Editor :S\n" + kHead +
                                        "\nCallout Editor :Q\n");
}

TEST(CalloutEditor, UserAccessRunsNothing) {
  CalloutEditorWorld w;
  w.state.access = AccessLevel::User;
  w.net().editCallout = &w.entry(3);
  // run is not used, as it expects the keys to be consumed; here the editor must return before it
  // reads one or draws the table.
  w.console.addKeys("s\"q");
  calloutEditor(w.state, 0);
  EXPECT_EQ(w.console.output(), "");
  EXPECT_EQ(w.entry(3).options, 0);
}

TEST(CalloutEditor, EndOfKeysEndsTheProgramThroughTheExitRoutine) {
  CalloutEditorWorld w;
  // No "q" follows, so the read after "+" finds no key and leaves through EditorExit with code 14;
  // a normal return would reach FAIL.
  w.console.addKeys("+");
  try {
    calloutEditor(w.state, 0);
    FAIL() << "returned";
  } catch (const EditorExit& exit) {
    EXPECT_EQ(exit.code, 14u);
  }
}

}  // namespace
}  // namespace karv::editor
