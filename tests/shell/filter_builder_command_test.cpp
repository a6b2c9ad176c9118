// FILTER BUILDER where there is no dialog to show: it says what it needs.
// The dialog itself is run by the GUI tests (tests/ui/gui).
#include <gtest/gtest.h>

#include "shell/shell_fixture.h"

namespace qf::test {
namespace {

class FilterBuilderCommandTest : public ShellTest {};

TEST_F(FilterBuilderCommandTest, SaysTheDialogNeedsTheWindowsBuild) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows build shows the dialog: tests/ui/gui runs it on a display";
#else
  bool ok = true;
  std::string out = run("USE " + path("fruit") + "; FILTER BUILDER", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(out.find("Error: FILTER BUILDER: the dialog needs the Windows build of qorfox"), std::string::npos) << out;
  EXPECT_EQ(out.find("6230"), std::string::npos) << out;
#endif
}

TEST_F(FilterBuilderCommandTest, NeedsATableAndItsWord) {
  bool ok = true;
  std::string out = run("FILTER BUILDER", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(out.find("no table is open"), std::string::npos) << out;
  out = run("USE " + path("fruit") + "; FILTER SOMETHING", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(out.find("Error: FILTER BUILDER"), std::string::npos) << out;
}

}  // namespace
}  // namespace qf::test
