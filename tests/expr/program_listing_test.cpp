// The listing of a compiled program, item by item.
#include "expr/expression_fixture.h"
#include "expr/program_listing.h"

namespace qf::test {
namespace {

using ProgramListingTest = ExpressionTest;

// Compiles an expression, or builds a block by hand, and compares the listing line by line. Each
// item line starts with its byte offset in the block, so the tests also pin the size of every
// item.
TEST_F(ProgramListingTest, ListsEveryItem) {
  std::vector<std::uint8_t> block = compile("UPPER(name) = 'X' .AND. price > 1.5");
  ASSERT_FALSE(block.empty());
  std::vector<std::string> lines = expr::listProgram(block.data(), block.size());
  const std::string a = std::to_string(staff_->areaNumber);
  // The offsets follow from the item sizes: a field takes 6 bytes (42 to 48), an operator row 2,
  // the one-character literal 5 and a number 10 (63 to 73).
  const std::vector<std::string> expected = {
      "source \"UPPER(name) = 'X' .AND. price > 1.5\"",
      "area " + a,
      "  42  field 1 of area " + a + ", kind 0: character field (C)",
      "  48  row 91 UPPER (C <- C)",
      "  50  literal C \"X\"",
      "  55  row 52 = (L <- C,C)",
      "  57  field 2 of area " + a + ", kind 4: numeric field as number (N)",
      "  63  literal N 1.5",
      "  73  row 57 > (L <- N,N)",
      "  75  row 65 .AND. (L <- L,L)",
      "  77  end",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(ProgramListingTest, StopsAtDamage) {
  std::vector<std::uint8_t> block = programBlock("x", 1, BodyBytes().number(1).row(999));
  std::vector<std::string> lines = expr::listProgram(block.data(), block.size());
  // Source, area and number come first; the listing then ends at the unknown row, without an end
  // line.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "  18  damaged item (word 999)");
  EXPECT_EQ(expr::listProgram(block.data(), 3), std::vector<std::string>{"not a compiled expression"});
}

}  // namespace
}  // namespace qf::test
