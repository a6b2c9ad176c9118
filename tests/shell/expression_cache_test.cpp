// The shell keeps compiled expressions by text and area; a program names
// fields by their place in the table, so opening, making or closing a table
// must not leave programs compiled for the one before.
#include <sstream>

#include "shell/expression_cache.h"
#include "shell/shell_fixture.h"

namespace qf::test {
namespace {

class ExpressionCacheOfTheShell : public ShellTest {
 protected:
  // The tests run their own shell, whose areas outlive it in the task.
  void TearDown() override {
    freeAreas();
    ShellTest::TearDown();
  }
  void SetUp() override {
    ShellTest::SetUp();
    // The same names as FRUIT's, in the other order and of other sizes.
    DbfBuilder b;
    b.field("QTY", 'N', 3).field("NAME", 'C', 10).field("EXTRA", 'C', 4);
    b.record({"42", "apricot", "x"}).write(path("OTHER.DBF"));
  }
};

TEST_F(ExpressionCacheOfTheShell, CachedExpressionsFollowTheTableInTheArea) {
  std::ostringstream out;
  shell::Shell shell(engine(), out);
  struct Step {
    const char* command;  // "%" stands for the test's folder
    const char* printed;
    bool ok;
  };
  const Step steps[] = {
      {"USE %FRUIT", "", true},
      {"? qty + 0, TRIM(name)", "3.5 pear\n", true},
      {"? qty * 2", "7.0\n", true},
      {"USE %OTHER", "", true},
      {"? qty + 0, TRIM(name)", "42 apricot\n", true},
      {"? qty * 2", "84\n", true},
      {"? TRIM(extra)", "x\n", true},
      {"SET SAFETY OFF", "", true},
      {"CREATE %MADE FIELDS extra N 4, qty C 3", "", true},
      {"APPEND BLANK", "", true},
      {"REPLACE extra WITH 9, qty WITH 'abc'", "", true},
      {"? extra + 0, TRIM(qty)", "9 abc\n", true},
      {"? qty * 2", nullptr, false},  // text times a number
      {"USE %FRUIT", "", true},
      {"? TRIM(extra)", nullptr, false},  // FRUIT has no EXTRA
      {"? qty + 0, TRIM(name)", "3.5 pear\n", true},
      {"SELECT 2", "", true},
      {"USE %OTHER", "", true},
      {"? qty + 0, TRIM(name)", "42 apricot\n", true},
      {"SELECT 1", "", true},
      {"? qty + 0, TRIM(name)", "3.5 pear\n", true},
      {"CLOSE", "", true},
      {"? qty + 0", nullptr, false},  // area 1 holds no table now
  };
  for (const Step& step : steps) {
    std::string command = step.command;
    if (std::size_t at = command.find('%'); at != std::string::npos) command.replace(at, 1, dir_);
    SCOPED_TRACE(command);
    out.str("");
    EXPECT_EQ(shell.execute(command), step.ok) << out.str();
    if (step.printed != nullptr) {
      EXPECT_EQ(out.str(), step.printed);
    }
  }
}

TEST_F(ExpressionCacheOfTheShell, RepeatedExpressionsCompileOnce) {
  std::ostringstream out;
  shell::Shell shell(engine(), out);
  ASSERT_TRUE(shell.execute("USE " + path("FRUIT")));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(shell.execute("? qty * 2, UPPER(name)")) << out.str();
    ASSERT_TRUE(shell.execute("SUM qty FOR qty > 0 WHILE .T.")) << out.str();
  }
  EXPECT_EQ(shell.expressions().size(), 5u);
  ASSERT_TRUE(shell.execute("USE " + path("OTHER"))) << out.str();
  EXPECT_EQ(shell.expressions().size(), 0u);
  // Many different texts do not pile up without bound.
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(shell.execute("? qty + " + std::to_string(i))) << out.str();
  EXPECT_LE(shell.expressions().size(), 1024u);
}

}  // namespace
}  // namespace qf::test
