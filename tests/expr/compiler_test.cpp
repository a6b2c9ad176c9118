// The compiler: programs byte for byte, name lookup, defaults, aliases, the
// type check and every error code.
#include <string>

#include "expr/compiled_program.h"
#include "expr/expression_fixture.h"
#include "expr/type_check.h"

namespace qf::test {
namespace {

// Compiles expression text on the STAFF area and compares the outcome with bodies assembled by
// hand in BodyBytes. A compiled block is a header with the source text and area number, then
// postfix items, so bodyOf cuts the header off before a comparison. Failed compilations are judged
// by error code, by the argument of the report and by the count of live blocks. Reports gather in
// the task, so a loop that counts them has to clear the list between cases. The type check at the
// end works on hand-made bodies without opening a table.
class CompilerTest : public ExpressionTest {
 protected:
  std::uint16_t area() const { return staff_->areaNumber; }
};

TEST_F(CompilerTest, HeaderHoldsTheSourceTextAndTheArea) {
  std::vector<std::uint8_t> block = compile("UPPER(name) = 'X'");
  ASSERT_FALSE(block.empty());
  const std::string source = "UPPER(name) = 'X'";
  // Four header bytes, the text, its NUL and the two-byte area number must be there before the
  // reads below index them: 24 bytes for this 17-character source, with a stored length of 18 and
  // the area at 22.
  ASSERT_GE(block.size(), 4 + source.size() + 3);
  EXPECT_EQ(block[0] | (block[1] << 8), 6);
  EXPECT_EQ(block[2] | (block[3] << 8), static_cast<int>(source.size() + 1));
  EXPECT_EQ(std::string(block.begin() + 4, block.begin() + 4 + static_cast<std::ptrdiff_t>(source.size()) + 1),
            source + '\0');
  std::size_t areaAt = 4 + source.size() + 1;
  EXPECT_EQ(block[areaAt] | (block[areaAt + 1] << 8), area());
  EXPECT_EQ(bodyOf(block), BodyBytes().field(0, 1, area()).row(91).text("X").row(52).bytes());
}

// Operands come out in reading order, an operator after its operands: 1 + 2 * 3 gives 1, 2, 3,
// then row 44 for the product and row 35 for the sum. Equal operators group from the left, so 2 ^
// 3 ^ 2 has its first row 15 before the last 2.
TEST_F(CompilerTest, CompilesPostfixBodies) {
  const std::uint16_t a = area();
  struct Case {
    const char* text;
    // In these cases field kind 0 goes with character and memo fields, 1 with logical, 2 with date
    // and 4 with numeric ones. The row depends on the operand types as well as the operator: + is
    // 35 for two numbers, 37 for date plus number, 36 for number plus date.
    BodyBytes body;
  };
  // An argument left out is compiled in as a literal. STR takes width and decimals from a plain
  // field (7 and 2 for price, 4 and 0 for qty), but 10 and 0 for a literal or LEN(name). A ')'
  // that closes nothing ends the expression, so the word after it in "name ) garbage" adds no
  // item.
  const Case cases[] = {
      {"price-qty", BodyBytes().field(4, 2, a).field(4, 3, a).row(40)},
      {"price - -1", BodyBytes().field(4, 2, a).number(-1).row(40)},
      {"2 ^ 3 ^ 2", BodyBytes().number(2).number(3).row(15).number(2).row(15)},
      {"1 + 2 * 3", BodyBytes().number(1).number(2).number(3).row(44).row(35)},
      {"(1 + 2) * 3", BodyBytes().number(1).number(2).row(35).number(3).row(44)},
      {"1.2.3", BodyBytes().number(1.2)},
      {"qty = 1.AND.active", BodyBytes().field(4, 3, a).number(1).row(53).field(1, 5, a).row(65)},
      {"active.AND.active", BodyBytes().field(1, 5, a).field(1, 5, a).row(65)},
      {"active and .t.", BodyBytes().field(1, 5, a).row(9).row(63)},
      {"NOT active", BodyBytes().field(1, 5, a).row(14)},
      {".not.active", BodyBytes().field(1, 5, a).row(12)},
      {"!.NOT. !active", BodyBytes().field(1, 5, a).row(13).row(12).row(13)},
      {"!(qty > 1)", BodyBytes().field(4, 3, a).number(1).row(57).row(13)},
      {"\"it's\"", BodyBytes().text("it's")},
      {"'say \"hi\"'", BodyBytes().text("say \"hi\"")},
      {"''", BodyBytes().text("")},
      {"staff.name", BodyBytes().field(0, 1, a)},
      {"staff->name", BodyBytes().field(0, 1, a)},
      {"field->NAME", BodyBytes().field(0, 1, a)},
      {"notes", BodyBytes().field(0, 6, a)},
      {"UPPER (name)", BodyBytes().field(0, 1, a).row(91)},
      {"name ) garbage", BodyBytes().field(0, 1, a)},
      // Variant choice and its result types.
      {"hired + 1", BodyBytes().field(2, 4, a).number(1).row(37)},
      {"1 + hired", BodyBytes().number(1).field(2, 4, a).row(36)},
      {"hired - hired", BodyBytes().field(2, 4, a).field(2, 4, a).row(41)},
      {"name + name", BodyBytes().field(0, 1, a).field(0, 1, a).row(39)},
      {"IIF(active, hired, hired)", BodyBytes().field(1, 5, a).field(2, 4, a).field(2, 4, a).row(82)},
      {"DTOS(hired)", BodyBytes().field(2, 4, a).row(68)},
      {"EMPTY(hired)", BodyBytes().field(2, 4, a).row(105)},
      {"TRAN(qty, '999')", BodyBytes().field(4, 3, a).text("999").row(111)},
      {"active # .F.", BodyBytes().field(1, 5, a).row(11).row(20)},
      // Unary minus binds to the operand right behind it, like a negation;
      // before a digit the '-' still starts the literal.
      {"-price", BodyBytes().field(4, 2, a).row(137)},
      {"- qty * 2", BodyBytes().field(4, 3, a).row(137).number(2).row(44)},
      {"-qty ^ 2", BodyBytes().field(4, 3, a).row(137).number(2).row(15)},
      {"--(qty)", BodyBytes().field(4, 3, a).row(137).row(137)},
      {"- 5", BodyBytes().number(5).row(137)},
      {"-5", BodyBytes().number(-5)},
      {"qty--qty", BodyBytes().field(4, 3, a).field(4, 3, a).row(137).row(40)},
      {"-hired", BodyBytes().field(2, 4, a).row(138)},
      {"-RECNO()", BodyBytes().row(87).row(137)},
      {"INT(price)", BodyBytes().field(4, 2, a).row(139)},
      {"ROUN(price, 1)", BodyBytes().field(4, 2, a).number(1).row(140)},
      {"MOD(qty, 2)", BodyBytes().field(4, 3, a).number(2).row(141)},
      {"ABS(price)", BodyBytes().field(4, 2, a).row(142)},
      {"MAX(price, qty)", BodyBytes().field(4, 2, a).field(4, 3, a).row(143)},
      {"MAX(hired, hired)", BodyBytes().field(2, 4, a).field(2, 4, a).row(144)},
      {"MIN(qty, 1)", BodyBytes().field(4, 3, a).number(1).row(145)},
      {"MIN(hired, hired)", BodyBytes().field(2, 4, a).field(2, 4, a).row(146)},
      // Defaults.
      {"SUBS(name, 2)", BodyBytes().field(0, 1, a).number(2).number(32767).row(89)},
      {"STR(price)", BodyBytes().field(4, 2, a).number(7).number(2).row(88)},
      {"STR(price, 9)", BodyBytes().field(4, 2, a).number(9).number(2).row(88)},
      {"STR(qty)", BodyBytes().field(4, 3, a).number(4).number(0).row(88)},
      {"STR(1)", BodyBytes().number(1).number(10).number(0).row(88)},
      {"STR(LEN(name))", BodyBytes().field(0, 1, a).row(99).number(10).number(0).row(88)},
      {"QX_VFGET(name, 5)", BodyBytes().field(0, 1, a).number(5).text("name").row(130)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bodyOf(compile(c.text)), c.body.bytes()) << c.text;
    EXPECT_TRUE(takeErrorCodes().empty()) << c.text;
  }
}

TEST_F(CompilerTest, RecordsTheResultType) {
  const std::pair<const char*, char> cases[] = {
      {"hired + 1", 'd'}, {"hired - hired", 'N'}, {"name + 'x'", 'C'}, {"qty > 1", 'L'},
      {"DATE()", 'd'},    {"QKEYVAL('t')", 'C'},  {"price", 'N'},
  };
  for (const auto& [text, type] : cases) {
    // Stops at a failed compilation, because the type read next lives in the task context and
    // could still be that of the case before.
    ASSERT_FALSE(compile(text).empty()) << text;
    EXPECT_EQ(+task().context().resultType, type) << text;
  }
}

TEST_F(CompilerTest, AliasesNameOtherAreas) {
  DbfBuilder cust;
  cust.field("CNAME", 'C', 8).record({"Acme"});
  cust.write(path("CUST.DBF"));
  WORKAREA* other = openTable("cust", "CUST");
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(m().dbfGo(other, 1), 1);
  // A name without an alias is looked up in the current area, which has to be STAFF here whatever
  // opening CUST selected.
  task().select(area());
  std::uint16_t b = other->areaNumber;
  // Both operands are field 1 of kind 0, so the area number alone tells cname from name.
  EXPECT_EQ(bodyOf(compile("cust->cname + name")), BodyBytes().field(0, 1, b).field(0, 1, area()).row(39).bytes());
  EXPECT_EQ(bodyOf(compile("CUST.CNAME")), BodyBytes().field(0, 1, b).bytes());
  EXPECT_EQ(+task().context().currentArea, area()) << "the alias's area is current only for its operand";
  EXPECT_EQ(compileError("cname"), kExprParameter) << "not a field of the current area";
  EXPECT_EQ(evaluate("TRIM(cust->cname) + '/' + TRIM(name)").text, "Acme/Smith");
}

TEST_F(CompilerTest, ReportsEachErrorOnce) {
  struct Case {
    std::string text;
    std::uint16_t code;
  };
  std::string nineteen, eighteen;
  // n opening groups and a last literal keep n + 1 values waiting.
  for (int i = 0; i < 17; ++i) eighteen += "(1+";
  // Seventeen groups leave 18 values waiting at the innermost literal, which still compiles; the
  // eighteenth group below makes it 19, one too many.
  eighteen += "1" + std::string(17, ')');
  for (int i = 0; i < 18; ++i) nineteen += "(1+";
  nineteen += "1" + std::string(18, ')');
  // Some limits are tested from both sides: 64 nested parentheses compile and 65 fail, 900
  // negations compile and 1400 fail. Close texts can differ in code: "UPPER(name,)" lacks an
  // operand, while "UPPER(name," meets the end of the text and counts as a parenthesis error.
  const Case cases[] = {
      {"-name", kExprParameterTypes},
      {"-active", kExprParameterTypes},
      {"+name", kExprOperator},
      {"MAX(price, hired)", kExprParameterTypes},
      {"MIN('a', 'b')", kExprParameterTypes},
      {"INT(name)", kExprParameterTypes},
      {"ROUND(price)", kExprParameterCount},
      {"MOD(1)", kExprParameterCount},
      {"ABS()", kExprParameterCount},
      {"MA(1, 2)", kExprFunction},
      {"1.5e3", kExprOperator},
      {"name name", kExprOperator},
      {"NOT(active)", kExprFunction},
      {"TRI(name)", kExprFunction},
      {"NOSUCH(name)", kExprFunction},
      {"UPPER(name,)", kExprParameter},
      {"UPPER(name", kExprParentheses},
      {"UPPER(name,", kExprParentheses},
      {"UPPER(", kExprParentheses},
      {"UPPER(name name)", kExprDelimiters},
      {"(name", kExprParentheses},
      {"name +", kExprParameter},
      {"1 + * 2", kExprParameter},
      {"", kExprParameter},
      {"'abc", kExprStringDelimiter},
      {"nosuch", kExprParameter},
      {"averyverylongname", kExprParameter},
      {"nosuch->name", kExprAlias},
      {"'a' > 1", kExprParameterTypes},
      {"active + 1", kExprParameterTypes},
      {"RECNO(1)", kExprParameterCount},
      {"SUBSTR(name)", kExprParameterCount},
      {"UPPER()", kExprParameterCount},
      {nineteen, kExprTooManyParameters},
      {eighteen, 0},
      {std::string(65, '(') + "1" + std::string(65, ')'), kExprTooManyParameters},
      {std::string(64, '(') + "1" + std::string(64, ')'), 0},
      {"'" + std::string(3970, 'x') + "'", kExprTooManyParameters},
      {std::string(1400, '!') + "active", kExprTooManyParameters},
      {std::string(900, '!') + "active", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compileError(c.text), c.code) << c.text.substr(0, 60);
  }
}

TEST_F(CompilerTest, ErrorTextsPointAtTheFault) {
  struct Case {
    const char* text;
    const char* argument;
  };
  // After "1.5" is read as a number, "e3" is what remains and becomes the argument; blanks before
  // the fault are kept, as in " ? 2". A faulty call is quoted from its function name, an open
  // group from its parenthesis.
  const Case cases[] = {
      {"1.5e3", "e3"},
      {"+name", "name"},
      {"name  # 1 ? 2", " ? 2"},
      {"name +", ""},
      {"name + ", " "},
      {"qty + 'abc", " 'abc"},
      {"1 + UPPER(name name)", "UPPER(name name)"},
      {"(name", "(name"},
  };
  for (const Case& c : cases) {
    compile(c.text);
    // The first report is read below, so it must exist; clearing the list at the end of the pass
    // lets the next case count from zero.
    ASSERT_EQ(task().errors().size(), 1u) << c.text;
    EXPECT_TRUE(task().errors()[0].hasArgument) << c.text;
    EXPECT_EQ(task().errors()[0].argument, c.argument) << c.text;
    task().clearErrors();
  }
}

TEST_F(CompilerTest, FailuresLeaveNoBlockBehind) {
  // The fixture's open table may own blocks too, so the count is compared with its value just
  // before the call, not with zero.
  std::size_t before = host::Engine::liveBlocks();
  EXPECT_EQ(m().dbfCompile(staff_, "UPPER(name"), 0);
  EXPECT_EQ(+staff_->resultValue->payload.pointer, nullptr);
  EXPECT_EQ(host::Engine::liveBlocks(), before);
}

// Raw date and number operands are converted where a variant needs them.
TEST(TypeCheck, ConvertsRawFieldKinds) {
  BodyBytes numberText;
  numberText.field(5, 2, 1).number(1).row(35);
  // typeCheckBody rewrites items in place, so it gets a copy of the bytes. Raw kind 5 becomes kind
  // 4, which row 35 accepts, and the row itself stays.
  std::vector<std::uint8_t> body = numberText.bytes();
  EXPECT_EQ(expr::typeCheckBody(body.data(), body.size()), 'N');
  EXPECT_EQ(body, BodyBytes().field(4, 2, 1).number(1).row(35).bytes());

  // Here the row changes along with the operand: kind 3 becomes kind 2 and row 35 gives way to 37,
  // so the sum is a date.
  BodyBytes dateText;
  dateText.field(3, 4, 1).number(1).row(35);
  body = dateText.bytes();
  EXPECT_EQ(expr::typeCheckBody(body.data(), body.size()), 'd');
  EXPECT_EQ(body, BodyBytes().field(2, 4, 1).number(1).row(37).bytes()) << "first acceptable variant: d + N";

  // Row 67 accepts kind 3 as it stands, so the body must come back unchanged; a kind 2 field would
  // need row 68.
  BodyBytes exact;
  exact.field(3, 4, 1).row(67);   // DTOS of the date text keeps the text
  body = exact.bytes();
  EXPECT_EQ(expr::typeCheckBody(body.data(), body.size()), 'C');
  EXPECT_EQ(body, BodyBytes().field(3, 4, 1).row(67).bytes());
}

}  // namespace
}  // namespace qf::test
