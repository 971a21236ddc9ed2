/*
 * Tests isTypedNameInside with a list of names it must accept and one it must refuse, printing the
 * name on failure.
 */
#include "editor/core/typed_name.h"

#include <gtest/gtest.h>

namespace karv::editor {
namespace {

TEST(TypedName, StaysInsideTheBbsTree) {
  // "A..B" and "..X\\Y" pass because a component is refused only when it is exactly "..".
  for (const char* inside : {"ALIASES.NET", "5", "NET0\\N5.NET", "LISTS/N7.NET", "A..B",
                             "..X\\Y", "SUB\\.\\N1.NET", "N 5.NET"}) {
    EXPECT_TRUE(isTypedNameInside(inside)) << inside;
  }
  for (const char* outside : {"", "\\ETC\\PASSWD", "/etc/passwd", "C:\\AUTOEXEC.BAT",
                              "C:N5.NET", "..", "..\\OTHER\\N5.NET", "NET0\\..\\..\\X",
                              "NET0/..", "A\tB", "A\x1b[2J", "A\x7f"}) {
    EXPECT_FALSE(isTypedNameInside(outside)) << outside;
  }
}

}  // namespace
}  // namespace karv::editor
