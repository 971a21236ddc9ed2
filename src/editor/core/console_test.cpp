/*
 * Checks that the scripted console returns its keys as unsigned bytes in order, then reports the
 * end of input, and that write and print gather into one output text.
 */
#include "editor/core/console.h"

#include <gtest/gtest.h>

#include "platform/keyboard.h"

namespace karv::editor {
namespace {

TEST(ScriptedConsole, PlaysKeysThenEndsAndRecordsOutput) {
  ScriptedConsole console("A\r\xfe");
  EXPECT_EQ(console.getKey(), 'A');
  EXPECT_EQ(console.getKey(), '\r');
  EXPECT_EQ(console.getKey(), 0xFE);  // a byte, never negative
  EXPECT_EQ(console.getKey(), platform::kEndOfInput);
  EXPECT_EQ(console.getKey(), platform::kEndOfInput);
  // The end of input repeats while no keys are left, but it is not final: keys added afterwards
  // are played as usual.
  console.addKeys("q");
  EXPECT_EQ(console.pendingKeys(), "q");
  EXPECT_EQ(console.getKey(), 'q');

  console.write("Command :");
  console.print("Reading file:  %s\t\r", "NET\\BBSLIST.NET");
  console.print("%-4.2f|%5u|%c", 1.54, 7u, 'X');
  EXPECT_EQ(console.output(), "Command :Reading file:  NET\\BBSLIST.NET\t\r1.54|    7|X");
  console.clearOutput();
  std::string big(5000, 'x');
  console.print("%s!", big.c_str());  // longer than any fixed buffer
  EXPECT_EQ(console.output(), big + "!");
}

}  // namespace
}  // namespace karv::editor
