// The size of a compiled block, found by walking it to its end item within
// the bytes that may be read.
#include "expr/compiled_program.h"
#include "expr/expression_fixture.h"

namespace qf::test {
namespace {

using expr::kProgramSpare;
using expr::programSize;

// Hand-made blocks, each in a vector of exactly the bytes given: a walk that
// strays beyond them is caught by the sanitizer build.
TEST(ProgramSize, IsWhereTheEndItemEnds) {
  std::vector<std::uint8_t> block =
      programBlock("NAME+'ab'", 1, BodyBytes().field(0, 1, 1).text("ab").row(37).number(2.5).row(40));
  const std::size_t used = block.size() - kProgramSpare;
  EXPECT_EQ(programSize(block.data(), block.size()), used);
  EXPECT_EQ(block[used - 2], 0xFF);
  EXPECT_EQ(block[used - 1], 0xFF);
  // Any limit that cuts into the program gives 0, any that holds it the same size.
  for (std::size_t limit = 0; limit <= block.size(); ++limit) {
    std::vector<std::uint8_t> cut(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(limit));
    EXPECT_EQ(programSize(cut.data(), cut.size()), limit < used ? 0u : used) << "limit " << limit;
  }
}

TEST(ProgramSize, DamagedBlocksHaveNone) {
  EXPECT_EQ(programSize(nullptr, 100), 0u);

  // No end item: the walk runs into the end of the bytes.
  std::vector<std::uint8_t> endless = programBlock("1", 1, BodyBytes().number(1));
  endless.resize(endless.size() - kProgramSpare - 2);
  EXPECT_EQ(programSize(endless.data(), endless.size()), 0u);

  // A literal whose length runs past the bytes.
  std::vector<std::uint8_t> literal = programBlock("'x'", 1, BodyBytes().text("x"));
  const std::size_t lengthAt = literal.size() - kProgramSpare - 2 - 1 - 2;
  literal[lengthAt] = 0xF0;
  literal[lengthAt + 1] = 0x0F;
  EXPECT_EQ(programSize(literal.data(), literal.size()), 0u);

  // A source text without its NUL, and a header that is not one.
  std::vector<std::uint8_t> unterminated = programBlock("x", 1, BodyBytes().number(1));
  unterminated[5] = 'y';
  EXPECT_EQ(programSize(unterminated.data(), unterminated.size()), 0u);
  std::vector<std::uint8_t> notHeader = programBlock("x", 1, BodyBytes().number(1));
  notHeader[0] = 7;
  EXPECT_EQ(programSize(notHeader.data(), notHeader.size()), 0u);
}

using CompiledBlockTest = ExpressionTest;

// What the compiler hands over is the program through its end item, then the
// spare bytes, zero; the fixture's own walk agrees on where the end lies.
TEST_F(CompiledBlockTest, EndsWithItsEndItemThenTheSpareBytes) {
  const std::string longLiteral = "'" + std::string(1970, 'q') + "'";
  for (const std::string text : {"1", "UPPER(name) = 'X' .AND. price > 1.5", "STR(price)+SUBSTR(name,2)",
                                 longLiteral.c_str()}) {
    ASSERT_NE(m().dbfCompile(staff_, text.c_str()), 0) << text;
    const auto* block = static_cast<const std::uint8_t*>(staff_->resultValue->payload.pointer);
    const std::size_t allocation = host::blockSize(block);
    const std::size_t size = programSize(block, allocation);
    EXPECT_EQ(size + kProgramSpare, allocation) << text;
    for (std::size_t i = size; i < allocation; ++i) EXPECT_EQ(block[i], 0) << text << " spare byte " << i;
    host::releaseBlock(staff_->resultValue->payload.pointer);
    staff_->resultValue->payload.pointer = nullptr;
    EXPECT_EQ(compile(text).size(), size) << text;
  }
  EXPECT_GT(compile(longLiteral).size(), 3900u);
}

}  // namespace
}  // namespace qf::test
