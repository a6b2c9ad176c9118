// The evaluator: field operands of every kind, direct and through the host,
// the room and depth bounds, damaged programs and the state it leaves.
#include <cstring>

#include "expr/evaluator.h"
#include "expr/expression_fixture.h"
#include "expr/work_buffer_snapshot.h"
#include "values/value_conversions.h"

namespace qf::test {
namespace {

using EvaluatorTest = ExpressionTest;

// Numbers are compared as the fixture prints them, with %.10g, so the stored 12.50 is expected as
// 12.5. Text keeps its full field width: Smith comes back padded to 10 characters.
TEST_F(EvaluatorTest, ReadsFieldsOfEveryKind) {
  struct Row {
    int record;
    const char* expression;
    char type;
    std::string value;
  };
  const Row rows[] = {
      {1, "name", 'C', "Smith     "},
      {1, "price", 'N', "12.5"},
      {1, "hired", 'D', "20240115"},
      {1, "active", 'L', ".T."},
      {2, "active", 'L', ".T."},   // stored 'y'
      {2, "price", 'N', "-3.25"},
      {3, "active", 'L', ".F."},   // stored 'F'
      {3, "price", 'N', "12"},     // "  12,50": the number reader stops at the comma
      {3, "name", 'C', "  Brown   "},
      {4, "active", 'L', ".F."},   // blank
      {4, "hired", 'D', "        "},
      {4, "EMPTY(hired)", 'L', ".T."},
      {4, "price", 'N', "0"},
  };
  for (const Row& row : rows) {
    ASSERT_EQ(m().dbfGo(staff_, row.record), 1);
    Evaluated result = evaluate(row.expression);
    EXPECT_TRUE(result.ok) << row.expression;
    EXPECT_EQ(result.type, row.type) << row.record << " " << row.expression;
    EXPECT_EQ(result.text, row.value) << row.record << " " << row.expression;
  }
}

// Raw numeric and date text operands (kinds 5 and 3) in programs made by hand.
TEST_F(EvaluatorTest, NumericTextOperandsUseTheDecimalPoint) {
  const std::uint16_t a = staff_->areaNumber;
  ASSERT_EQ(m().dbfGo(staff_, 3), 1);
  // The compiler gives price kind 4, so kind 5 is put into a program by hand. From the same stored
  // 12,50 kind 4 reads 12, while kind 5 turns the comma into a point first and gives 12.5.
  Evaluated asText = evaluateBlock(programBlock("price", a, BodyBytes().field(5, 2, a)));
  EXPECT_EQ(asText.type, 'N');
  EXPECT_EQ(asText.text, "12.5") << "the stored comma became the point";
  EXPECT_EQ(+task().context().lastNumericDecimals, 2);
  Evaluated asDate = evaluateBlock(programBlock("hired", a, BodyBytes().field(3, 4, a)));
  EXPECT_EQ(asDate.type, 'D');
  EXPECT_EQ(asDate.text, "19991231");
}

TEST_F(EvaluatorTest, ReadsThroughTheHostForAreasOfOtherDrivers) {
  const std::uint16_t a = staff_->areaNumber;
  const std::string expression = "name + STR(price, 7, 2) + DTOS(hired) + IIF(active, 'T', 'F')";
  std::vector<std::uint8_t> block = compile(expression);
  ASSERT_FALSE(block.empty());
  const std::uint16_t mode = task().context().hostMode;
  const std::uint16_t kind = task().context().workAreaTable[a].kind;
  // Changing the table entry alone sends the same block down the other path; the block was
  // compiled beforehand, with the real kind in place.
  task().context().workAreaTable[a].kind = 2;
  Evaluated throughHost = evaluateBlock(block);
  ASSERT_EQ(m().dbfGo(staff_, 3), 1);
  Evaluated textThroughHost = evaluateBlock(programBlock("price", a, BodyBytes().field(5, 2, a)));
  // The kind is put back and record 1 selected again, so the direct run reads the same data as the
  // first one. The expected text is 10 characters of name, 7 of price, eight date digits and T.
  task().context().workAreaTable[a].kind = kind;
  ASSERT_EQ(m().dbfGo(staff_, 1), 1);
  Evaluated direct = evaluateBlock(block);
  EXPECT_EQ(throughHost.text, "Smith       12.5020240115T");
  EXPECT_EQ(direct.text, throughHost.text);
  EXPECT_EQ(textThroughHost.text, "12.5");
  EXPECT_EQ(+task().context().hostMode, mode) << "the mode word is put back";
}

// Eighteen values fit, so that program fails only at its end, where exactly one value must be
// left; the nineteenth finds no place and gives a different code. Field 40 lies past the six
// fields of the staff table. Comparing whole error lists also shows that each failure is reported
// once.
TEST_F(EvaluatorTest, BoundsAndDamagedPrograms) {
  const std::uint16_t a = staff_->areaNumber;
  BodyBytes eighteen, nineteen;
  for (int i = 0; i < 18; ++i) eighteen.text("x");
  for (int i = 0; i < 19; ++i) nineteen.text("x");
  struct Case {
    const char* what;
    BodyBytes body;
    bool ok;
    std::vector<std::uint16_t> errors;
  };
  const Case cases[] = {
      {"two values left", BodyBytes().text("ab").text("cd"), false, {kExprLength}},
      {"eighteen values", eighteen, false, {kExprLength}},
      {"nineteen values", nineteen, false, {kExprTooManyParameters}},
      {"unknown row", BodyBytes().number(1).row(200), false, {kExprEvaluation}},
      {"operator without operands", BodyBytes().number(1).row(35), false, {kExprEvaluation}},
      {"field beyond the table", BodyBytes().field(0, 40, a), false, {kExprEvaluation}},
      {"empty body", BodyBytes(), false, {kExprEvaluation}},
  };
  for (const Case& c : cases) {
    Evaluated result = evaluateBlock(programBlock("x", a, c.body));
    EXPECT_EQ(result.ok, c.ok) << c.what;
    EXPECT_EQ(result.errors, c.errors) << c.what;
  }
}

TEST_F(EvaluatorTest, NullBlockClearsTheResult) {
  VALUE block{};
  // The result starts out non-null, so the null found afterwards must come from the call.
  staff_->resultValue->payload.pointer = &block;
  EXPECT_EQ(m().dbfEvalBlock(staff_, &block), 0);
  EXPECT_EQ(+staff_->resultValue->payload.pointer, nullptr);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kInvalidAddress}) << "a failure is reported";
}

// The result is 11 bytes long, 10 from the field at full width and 1 from the literal. The room
// left in the 4096-byte work buffer shrinks by the same 11, to 4085.
TEST_F(EvaluatorTest, LeavesItsStateInTheTaskContext) {
  Evaluated result = evaluate("name + 'x'");
  ASSERT_TRUE(result.ok);
  const TaskContext& context = task().context();
  EXPECT_EQ(+context.evaluationRunning, 0);
  EXPECT_EQ(+context.expressionArea, staff_->areaNumber);
  EXPECT_EQ(+context.resultLength, 11);
  EXPECT_EQ(+context.workBufferRoom, 4096 - 11);
}

using EvaluatorInternalsTest = ExpressionInternalsTest;

// RunExpression leaves out the conversion to a double that dbfEvalBlock delivers. Type n is number
// text, here the field's 7 bytes with the comma already turned into a point.
TEST_F(EvaluatorInternalsTest, RunExpressionKeepsRawNumericText) {
  const std::uint16_t a = staff_->areaNumber;
  ASSERT_EQ(m().dbfGo(staff_, 3), 1);
  std::vector<std::uint8_t> block = programBlock("price", a, BodyBytes().field(5, 2, a));
  std::uint8_t* result = expr::RunExpression(context(), block.data());
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(expr::ExpressionResultType(context()), 'n');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(result), expr::ExpressionResultLength(context())), "  12.50");
}

// One compiled block is evaluated three times. The key form gives a date as an 8-byte double of
// type d, the plain form as eight digits of type D. The test owns the block and releases it once,
// after the last run.
TEST_F(EvaluatorInternalsTest, KeyEvaluationGivesDayNumbers) {
  ASSERT_TRUE(m().dbfCompile(staff_, "hired"));
  auto* block = static_cast<std::uint8_t*>(staff_->resultValue->payload.pointer);
  double day = 0;
  std::uint8_t* result = expr::EvaluateKeyExpression(context(), block);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(expr::ExpressionResultType(context()), 'd');
  std::memcpy(&day, result, sizeof day);
  EXPECT_EQ(day, values::dayNumberFromDate(2024, 1, 15));
  // The key evaluation leaves its flag down, so the plain evaluation below gives date text again.
  EXPECT_EQ(+staff_->keyEvaluation, 0);

  result = expr::EvaluateExpression(context(), block);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(expr::ExpressionResultType(context()), 'D');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(result), 8), "20240115");

  ASSERT_EQ(m().dbfGo(staff_, 4), 1);
  result = expr::EvaluateKeyExpression(context(), block);
  ASSERT_NE(result, nullptr);
  std::memcpy(&day, result, sizeof day);
  EXPECT_EQ(day, 0.0) << "a blank date is day number 0";
  host::releaseBlock(block);
}

// What settling a pending relation relies on: the values already computed,
// the room and the expression's area survive whatever runs in between.
TEST_F(EvaluatorInternalsTest, SnapshotRestoresTheWorkBuffer) {
  TaskContext& task = context();
  // These values play an outer expression caught halfway, with results in the buffer and the
  // running flag set.
  std::memcpy(task.workBuffer, "outer values", 12);
  task.workBufferRoom = 4000;
  task.expressionArea = 7;
  task.evaluationRunning = 1;
  std::size_t blocks = host::Engine::liveBlocks();
  {
    // Must come before the inner expression runs over the buffer; its destructor puts the state
    // back at the closing brace.
    expr::WorkBufferSnapshot snapshot(task);
    ASSERT_TRUE(snapshot.taken());
    ASSERT_TRUE(m().dbfCompile(staff_, "'inner' + name"));
    void* inner = staff_->resultValue->payload.pointer;
    ASSERT_NE(expr::RunExpression(task, static_cast<std::uint8_t*>(inner)), nullptr);
    host::releaseBlock(inner);
    // Shows that the inner run did overwrite the buffer, so the match after the closing brace is
    // the work of the restore.
    EXPECT_EQ(std::memcmp(task.workBuffer, "innerSmith", 10), 0);
  }
  EXPECT_EQ(std::memcmp(task.workBuffer, "outer values", 12), 0);
  EXPECT_EQ(+task.workBufferRoom, 4000);
  EXPECT_EQ(+task.expressionArea, 7);
  EXPECT_EQ(+task.evaluationRunning, 1);
  // Counted before the snapshot was made, so equality means that its storage and the inner program
  // are both freed.
  EXPECT_EQ(host::Engine::liveBlocks(), blocks);
  // The flag was set by hand above, so no evaluation will clear it before the fixture is torn
  // down.
  task.evaluationRunning = 0;
}

}  // namespace
}  // namespace qf::test
