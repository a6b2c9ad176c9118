// A number typed alone (REPLACE n WITH 12, SEEK 42, ? 1.50) is read by the
// shell without compiling it; what it gives must be exactly what the
// driver's compiler gives for the same literal, and every other text must
// still go to the compiler.
#include <cstring>
#include <sstream>

#include "shell/command_text.h"
#include "shell/expression_value.h"
#include "shell/shell_fixture.h"

namespace qf::test {
namespace {

class LiteralValuesTest : public ShellTest {
 protected:
  void TearDown() override {
    freeAreas();
    ShellTest::TearDown();
  }
};

TEST_F(LiteralValuesTest, NumbersTypedAloneAreTheCompilersNumbers) {
  std::ostringstream out;
  shell::Shell shell(engine(), out);
  ASSERT_TRUE(shell.execute("USE " + path("FRUIT")));
  WORKAREA* wa = shell.expressionArea();
  ASSERT_NE(wa, nullptr);
  const char* literals[] = {
      "0", "-0", "7", "+7", "-12", "007", "123456789012345", "9007199254740993", "99999999999999999999",
      "0.1", "1.50", "-3.25", "+0.5", "12345678.9", "0.000001", "2.675", "1.7976931348623157",
      "123456789012345678901234567890123456789012345678",  // 48 digits: the longest taken here
  };
  for (const char* literal : literals) {
    SCOPED_TRACE(literal);
    double read = 0;
    EXPECT_TRUE(shell::numericLiteral(literal, read));
    // In parentheses the text is an expression the driver compiles.
    shell::ExpressionValue direct, compiled;
    ASSERT_TRUE(shell::evaluateExpression(shell, wa, literal, direct));
    ASSERT_TRUE(shell::evaluateExpression(shell, wa, std::string("(") + literal + ")", compiled)) << out.str();
    EXPECT_EQ(direct.type, 'N');
    EXPECT_EQ(compiled.type, 'N');
    EXPECT_EQ(std::memcmp(&direct.number, &compiled.number, sizeof(double)), 0)
        << direct.number << " against " << compiled.number;
    EXPECT_EQ(direct.decimals, compiled.decimals);
    EXPECT_EQ(shell::showValue(shell, wa, direct), shell::showValue(shell, wa, compiled));
  }
}

TEST_F(LiteralValuesTest, OtherTextsAreLeftToTheCompiler) {
  const char* texts[] = {
      "",    " 7", "7 ", "1.", ".5", "-.5", "1e5", "1.2.3", "--1", "+-1", "- 1", "1+1", "0x10", "qty", "'7'",
      "1.AND.x",
      "1234567890123456789012345678901234567890123456789",  // 49 characters: the compiler cuts it
  };
  for (const char* text : texts) {
    double read = 0;
    EXPECT_FALSE(shell::numericLiteral(text, read)) << text;
  }
}

// Whole numbers against a field's width, at the edges: the shell's own test
// of the fit and the driver's stored text agree.
TEST_F(LiteralValuesTest, WholeNumbersFitByTheirDigitsAndSign) {
  DbfBuilder b;
  b.field("N", 'N', 3).field("P", 'N', 5, 1);
  b.record({"", ""}).write(path("FIT.DBF"));
  std::string printed = run("USE " + path("FIT") +
                            "; REPLACE n WITH 999, p WITH 12345; ? n, p; REPLACE n WITH -99, p WITH -1234; ? n, p; "
                            "REPLACE n WITH -0, p WITH 0; ? n, p; REPLACE n WITH 1000; REPLACE n WITH -100; "
                            "REPLACE p WITH 123456; REPLACE p WITH -12345; ? n, p");
  EXPECT_EQ(printed,
            "999 12345\n"
            "-99 -1234\n"
            "  0   0.0\n"
            "Error: REPLACE N: 1000 does not fit the field (N 3)\n"
            "Error: REPLACE N: -100 does not fit the field (N 3)\n"
            "Error: REPLACE P: 123456 does not fit the field (N 5 1)\n"
            "Error: REPLACE P: -12345 does not fit the field (N 5 1)\n"
            "  0   0.0\n");
}

}  // namespace
}  // namespace qf::test
