// Operators and built-in functions, evaluated through dbfCompile and
// dbfEvalBlock on the first STAFF record (Smith, 12.50, 3, 2024-01-15, T).
#include <cstring>

#include "expr/expression_fixture.h"

namespace qf::test {
namespace {

// Evaluates expression texts on the current STAFF record and compares the result's type letter and
// text with fixed values. Tables of valid expressions go through CaseTable::check, which also
// demands that no error was reported; expressions that must fail have their own loop at the end.
// Evaluation reads live state, such as the task's date format, the record position and the deleted
// mark, so a test that changes one of these affects the checks after it.
struct Case {
  const char* text;
  char type;
  // A std::string, not a C string, because a result may contain NUL bytes: L2BIN(258) ends in two
  // of them.
  std::string value;
};

using FunctionsTest = ExpressionTest;

class CaseTable : public FunctionsTest {
 protected:
  void check(std::initializer_list<Case> cases) {
    // The checks in the loop are non-fatal, so one wrong expression does not hide the results of
    // those behind it.
    for (const Case& c : cases) {
      Evaluated result = evaluate(c.text);
      EXPECT_TRUE(result.ok) << c.text;
      EXPECT_TRUE(result.errors.empty()) << c.text << ": first error " << (result.errors.empty() ? 0 : result.errors[0]);
      EXPECT_EQ(result.type, c.type) << c.text;
      EXPECT_EQ(result.text, c.value) << c.text;
    }
  }
};

TEST_F(CaseTable, EndToEndExamples) {
  // STR(12.5, 6, 2) is " 12.50", six wide, which puts the blank after ABC. TIMEODAY counts minutes
  // from midnight: 65 is one hour and five minutes, with the hour padded to two places.
  check({
      {"UPPER('abc') + STR(12.5, 6, 2)", 'C', "ABC 12.50"},
      {"SOUNDEX('Tymczak')", 'C', "T522"},
      {"TIMEODAY(65)", 'C', " 1:05 am"},
  });
}

TEST_F(CaseTable, Operators) {
  // On strings, = compares up to the length of the right operand, so 'abc' = 'ab' holds and the
  // reverse does not, while == wants equal strings. String minus moves the left side's trailing
  // blanks to the end. Dividing by zero gives 0 without a report. NOT binds tighter than .OR.:
  // with active true, NOT active .OR. .T. is true, where negating the whole would give false.
  check({
      {"'ab' $ 'xaby'", 'L', ".T."},
      {"'' $ 'abc'", 'L', ".F."},
      {"'abc' = 'ab'", 'L', ".T."},
      {"'ab' = 'abc'", 'L', ".F."},
      {"'abc' == 'ab'", 'L', ".F."},
      {"'ab' == 'ab'", 'L', ".T."},
      {"1 # 2", 'L', ".T."},
      {"2 <> 2", 'L', ".F."},
      {"2 >= 2", 'L', ".T."},
      {"1 <= 0", 'L', ".F."},
      {"'b' < 'a'", 'L', ".F."},
      {"hired > hired - 1", 'L', ".T."},
      {"active = .T.", 'L', ".T."},
      {"active != .T.", 'L', ".F."},
      {"hired + 1 - hired", 'N', "1"},
      {"hired - 1", 'D', "20240114"},
      {"1 + hired", 'D', "20240116"},
      {"price * qty", 'N', "37.5"},
      {"1 / 0", 'N', "0"},
      {"7 % 0", 'N', "0"},
      {"7 % 3", 'N', "1"},
      {"2 ^ 10", 'N', "1024"},
      {"2 ** 3 ** 2", 'N', "64"},
      {"10 - 4 - 3", 'N', "3"},
      {"'abc  ' - 'de'", 'C', "abcde  "},
      {"'abc' + 'de'", 'C', "abcde"},
      {"name + '|'", 'C', "Smith     |"},
      {".T. .AND. .F.", 'L', ".F."},
      {".F. .OR. .T.", 'L', ".T."},
      {"!.T.", 'L', ".F."},
      {"NOT active .OR. .T.", 'L', ".T."},
      {"NOT (qty > 5)", 'L', ".T."},
  });
}

TEST_F(CaseTable, CharacterFunctions) {
  // PADC puts the odd fill character on the right: three stars around 'ab' split into one and two.
  // PADL cuts a long text to its first characters, and an empty fill means blanks. A SUBSTR start
  // of 0 counts as 1. DESCEND turns a byte into 256 minus its value, so 65 becomes 191, or 0xBF.
  // L2BIN stores the low byte first: 258 is 2 + 1 * 256.
  check({
      {"SOUNDEX('Robert')", 'C', "R163"},
      {"SOUNDEX('Rupert')", 'C', "R163"},
      {"SOUNDEX('')", 'C', "0000"},
      {"SOUNDEX('a-b')", 'C', "A100"},
      {"SUBSTR('abc', 0, 2)", 'C', "ab"},
      {"SUBSTR('abc', 4, 1)", 'C', ""},
      {"SUBSTR('abc', 9, 1)", 'C', ""},
      {"SUBSTR('abcdef', 3)", 'C', "cdef"},
      {"SUBSTR('abcdef', 2, 9)", 'C', "bcdef"},
      {"RIGHT('abc', 5)", 'C', "abc"},
      {"RIGHT('abc', 2)", 'C', "bc"},
      {"RIGHT('abc', -1)", 'C', ""},
      {"LEFT('abc', 2)", 'C', "ab"},
      {"LEFT('abc', 7)", 'C', "abc"},
      {"PADC('ab', 5, '*')", 'C', "*ab**"},
      {"PADL('abcdef', 3, ' ')", 'C', "abc"},
      {"PADL('ab', 4, '')", 'C', "  ab"},
      {"PADR('ab', 4, '.')", 'C', "ab.."},
      {"PADL('ab', -1, '*')", 'C', ""},
      {"AT('', 'abc')", 'N', "0"},
      {"AT('an', 'banana')", 'N', "2"},
      {"AT('x', 'banana')", 'N', "0"},
      {"RAT('a', 'banana')", 'N', "6"},
      {"ALLTRIM('  a b  ')", 'C', "a b"},
      {"ALLTRIM('   ')", 'C', ""},
      {"TRIM('ab  ')", 'C', "ab"},
      {"RTRIM(name)", 'C', "Smith"},
      {"LTRIM('  ab ')", 'C', "ab "},
      {"UPPER(name)", 'C', "SMITH     "},
      {"LOWER('AbC')", 'C', "abc"},
      {"LEN(name)", 'N', "10"},
      {"CHR(65)", 'C', "A"},
      {"SPACE(3)", 'C', "   "},
      {"DESCEND('A')", 'C', "\xBF"},
      {"VAL('  12.5xyz')", 'N', "12.5"},
      {"L2BIN(258)", 'C', std::string("\x02\x01\x00\x00", 4)},
      {"I2BIN(-1)", 'C', "\xFF\xFF"},
      {"IIF(active, 'yes', 'no')", 'C', "yes"},
      {"IF(qty > 5, 1, 2)", 'N', "2"},
      {"IIF(.F., hired, hired + 1)", 'D', "20240116"},
      {"EMPTY(0)", 'L', ".T."},
      {"EMPTY(-0)", 'L', ".T."},
      {"EMPTY(CTOD(''))", 'L', ".T."},
      {"EMPTY('  ')", 'L', ".T."},
      {"EMPTY(name)", 'L', ".F."},
      {"EMPTY(.F.)", 'L', ".T."},
  });
}

TEST_F(CaseTable, NumberTextAndTransform) {
  // STRZERO replaces the leading blanks and leaves the sign beside the digit, hence "00-5". In a
  // character picture a literal uses up a source character, so X-X turns abcd into a-c; with @R it
  // is inserted instead, giving a-b. A comma with no digit before it becomes a blank, which keeps
  // 34.5 eight wide.
  check({
      {"STRZERO(-5, 4, 0)", 'C', "00-5"},
      {"STRZERO(42, 5, 0)", 'C', "00042"},
      {"STR(3.14159, 8, 3)", 'C', "   3.142"},
      {"STR(price)", 'C', "  12.50"},
      {"STR(qty)", 'C', "   3"},
      {"STR(1)", 'C', "         1"},
      {"TRANSFORM('abc', '@!')", 'C', "ABC"},
      {"TRANSFORM('abcd', 'X-X')", 'C', "a-c"},
      {"TRANSFORM('abcd', '@R X-X')", 'C', "a-b"},
      {"TRANSFORM('ab', 'XXXX')", 'C', "abXX"},
      {"TRANSFORM('abc', '!X')", 'C', "Ab"},
      {"TRANSFORM(1234.5, '9,999.99')", 'C', "1,234.50"},
      {"TRANSFORM(34.5, '9,999.99')", 'C', "   34.50"},
      {"TRANSFORM(-234.5, '9,999.99')", 'C', " -234.50"},
      {"TRANSFORM(-5, '@( 999')", 'C', " (5)"},
      {"TRANSFORM(5, '@C 999')", 'C', "  5CR"},
      {"TRANSFORM(-5, '@X 999')", 'C', "  5DR"},
      {"TRANSFORM(0, '@Z 999')", 'C', "   "},
      {"TRANSFORM(12, '@B 9999')", 'C', "12"},
      {"TRANSFORM(12, '**99')", 'C', "**12"},
      {"TRANSFORM(12, '$999')", 'C', " $12"},
      {"TRANSFORM(12.5, '')", 'C', ""},
      {"TRANSFORM('5', '@N 99.9')", 'C', " 5.0"},
      {"TRANSFORM(.T., 'Y')", 'C', "Y"},
      {"TRANSFORM(.F., '@L')", 'C', "F"},
      {"TRANSFORM(active, '@LY')", 'C', "Y"},
  });
}

// Unary minus binds to the operand behind it, like the minus of a literal
// (-2 ^ 2 is 4); a negated date is a number. Results are never -0.
TEST_F(CaseTable, UnaryMinus) {
  // The minus is applied before the power, so -qty ^ 2 is (-3) ^ 2 = 9. Negated dates order in
  // reverse, and adding a date to its own negative gives the empty date, shown as eight blanks.
  // STR(-price) keeps the field's width of 7 and its 2 decimals.
  check({
      {"-price", 'N', "-12.5"},
      {"- qty * 2", 'N', "-6"},
      {"-(price + 1)", 'N', "-13.5"},
      {"--qty", 'N', "3"},
      {"10 - -qty", 'N', "13"},
      {"-qty ^ 2", 'N', "9"},
      {"-2 ^ 2", 'N', "4"},
      {"-RECNO()", 'N', "-1"},
      {"-(qty - 3)", 'N', "0"},
      {"-hired < -(hired - 1)", 'L', ".T."},
      {"-hired + hired", 'D', "        "},
      {"STR(-price)", 'C', " -12.50"},
      {"-", 'N', "0"},
  });
}

TEST_F(CaseTable, IntRoundModAbsMaxMin) {
  // Several cases compare inside the expression because the fixture prints numbers with ten
  // significant digits, too few to show 12345678901 or 123456789012.35 in full. MOD adds the
  // divisor when the remainder has the other sign: -7 by 3 leaves -1, and -1 + 3 = 2.
  check({
      // INT truncates toward zero.
      {"INT(price)", 'N', "12"},
      {"INT(-price)", 'N', "-12"},
      {"INT(-0.5)", 'N', "0"},
      {"INT(7 / 2)", 'N', "3"},
      {"INT(-7 / 2)", 'N', "-3"},
      {"INT(12345678901.9) = 12345678901", 'L', ".T."},
      // ROUND: half away from zero, on the decimal digits the number shows.
      {"ROUND(2.5, 0)", 'N', "3"},
      {"ROUND(-2.5, 0)", 'N', "-3"},
      {"ROUND(0.5, 0)", 'N', "1"},
      {"ROUND(-0.4, 0)", 'N', "0"},
      {"ROUND(2.675, 2) = 2.68", 'L', ".T."},
      {"ROUND(1.005, 2) = 1.01", 'L', ".T."},
      {"ROUND(-1.005, 2) = -1.01", 'L', ".T."},
      {"ROUND(1.0049, 2) = 1", 'L', ".T."},
      {"ROUND(0.05, 1) = 0.1", 'L', ".T."},
      {"ROUND(0.04, 1)", 'N', "0"},
      {"ROUND(price, 1)", 'N', "12.5"},
      {"ROUND(price, 0)", 'N', "13"},
      {"ROUND(12.5, 2.9)", 'N', "12.5"},
      {"ROUND(1234.5678, -2)", 'N', "1200"},
      {"ROUND(1250, -2)", 'N', "1300"},
      {"ROUND(-1250, -2)", 'N', "-1300"},
      {"ROUND(49, -2)", 'N', "0"},
      {"ROUND(50, -2)", 'N', "100"},
      {"ROUND(5, -400)", 'N', "0"},
      {"ROUND(1.23456789, 20) = 1.23456789", 'L', ".T."},
      {"ROUND(123456789012.345, 2) = 123456789012.35", 'L', ".T."},
      {"ROUND(0, 2)", 'N', "0"},
      // MOD takes the sign of the divisor; by zero it gives 0, as % does.
      {"MOD(7, 3)", 'N', "1"},
      {"MOD(-7, 3)", 'N', "2"},
      {"MOD(7, -3)", 'N', "-2"},
      {"MOD(-7, -3)", 'N', "-1"},
      {"MOD(6, -3)", 'N', "0"},
      {"MOD(-6, 3)", 'N', "0"},
      {"MOD(5.5, 2)", 'N', "1.5"},
      {"MOD(-5.5, 2)", 'N', "0.5"},
      {"MOD(7, 0)", 'N', "0"},
      {"MOD(qty, 2)", 'N', "1"},
      // ABS, MAX and MIN; MAX and MIN of dates are dates.
      {"ABS(-price)", 'N', "12.5"},
      {"ABS(price)", 'N', "12.5"},
      {"ABS(-0)", 'N', "0"},
      {"MAX(price, qty)", 'N', "12.5"},
      {"MIN(price, qty)", 'N', "3"},
      {"MAX(-1, -2)", 'N', "-1"},
      {"MIN(-1, -2)", 'N', "-2"},
      {"MAX(3, 3)", 'N', "3"},
      {"MAX(hired, hired + 3)", 'D', "20240118"},
      {"MIN(hired, hired + 3)", 'D', "20240115"},
      {"DTOS(MIN(hired - 1, hired))", 'C', "20240114"},
      {"STR(MAX(price, 100))", 'C', " 100.00"},
      {"STR(ROUND(2.5, 0))", 'C', "         3"},
  });
}

TEST_F(CaseTable, DateAndTimeFunctions) {
  // Clock results change from run to run, so TIME() is checked by its length and colons, and
  // DATE() by a difference and a lower bound. For TIMEODAY, 750 is 12 * 60 + 30, half past noon.
  check({
      {"DTOS(hired)", 'C', "20240115"},
      {"DTOC(hired)", 'C', "01/15/24"},
      {"DAY(hired)", 'N', "15"},
      {"MONTH(hired)", 'N', "1"},
      {"YEAR(hired)", 'N', "2024"},
      {"DTOS(STOD('19991231') + 1)", 'C', "20000101"},
      {"STOD('        ')", 'D', "        "},
      {"DTOS(CTOD('12/31/99'))", 'C', "19991231"},
      {"CTOD('  /  /  ')", 'D', "        "},
      {"LEN(TIME())", 'N', "8"},
      {"SUBSTR(TIME(), 3, 1) + SUBSTR(TIME(), 6, 1)", 'C', "::"},
      {"DATE() - DATE()", 'N', "0"},
      {"YEAR(DATE()) > 2000", 'L', ".T."},
      {"TIMEODAY(0)", 'C', "12:00 am"},
      {"TIMEODAY(750)", 'C', "12:30 pm"},
      {"TIMEODAY(1439)", 'C', "11:59 pm"},
  });
}

TEST_F(CaseTable, DatesFollowTheTaskFormat) {
  // The 11 bytes are the ten format characters and their NUL. DTOC and CTOD both follow this
  // format, so it has to be set before the cases run.
  std::memcpy(task().context().dateFormat, "DD.MM.CCYY", 11);
  check({
      {"DTOC(hired)", 'C', "15.01.2024"},
      {"DTOS(CTOD('31.12.1999'))", 'C', "19991231"},
  });
  std::memcpy(task().context().dateFormat, "MM/DD/YY", 9);
}

TEST_F(CaseTable, RecordAndAreaFunctions) {
  check({
      {"RECNO()", 'N', "1"},
      {"RECCOUNT()", 'N', "4"},
      {"LASTREC()", 'N', "4"},
      {"DELETED()", 'L', ".F."},
      {"EOF()", 'L', ".F."},
      {"BOF()", 'L', ".F."},
      {"FOUND()", 'L', ".F."},
      {"ALIAS()", 'C', "STAFF"},
      {"SELECT()", 'N', std::to_string(staff_->areaNumber)},
      {"ORDER()", 'N', "0"},
      {"ORDKEY()", 'C', ""},
      {"INDEXKEY()", 'C', ""},
      {"QKEYVAL('byname')", 'C', ""},
      {"QX_VFGET(name, 3)", 'C', "Smi"},
      {"QX_VFGET(name, 12)", 'C', "Smith       "},
  });
  // Deleting comes after the table above, which expects DELETED() to be false on this same record.
  ASSERT_EQ(m().dbfDelete(staff_), 1);
  check({{"DELETED()", 'L', ".T."}});
  // Going to record 0 leaves the area at end of file, where RECNO() is one past the last record: 4
  // + 1 = 5.
  ASSERT_EQ(m().dbfGo(staff_, 0), 0);
  check({{"EOF()", 'L', ".T."}, {"RECNO()", 'N', "5"}});
}

TEST_F(FunctionsTest, FailuresEndTheEvaluation) {
  struct Failure {
    const char* text;
    std::vector<std::uint16_t> errors;
  };
  // An empty list means the evaluation must fail without any report. The length cases surround the
  // limit for one string: 4095 bytes pass at the end of this test, while SPACE(4096), 4095 + 1 and
  // 2000 + 2000 + 200 = 4200 all fail.
  const Failure failures[] = {
      {"CTOD('13/45/99')", {kExprDateParameter}},
      {"STOD('2024x101')", {kExprDateParameter}},
      // A negative count fails without a report.
      {"LEFT('abc', -1)", {}},
      {"SUBSTR('abc', 1, -1)", {}},
      {"SPACE(-1)", {}},
      {"STR(1, -2)", {}},
      {"STRZERO(1, -2, 0)", {}},
      {"SPACE(4096)", {kExprTooManyParameters}},
      {"SPACE(2000) + SPACE(2000) + SPACE(200)", {kExprTooManyParameters}},
      {"UPPER(SPACE(4095)) + 'x'", {kExprTooManyParameters}},
  };
  for (const Failure& f : failures) {
    Evaluated result = evaluate(f.text);
    EXPECT_FALSE(result.ok) << f.text;
    EXPECT_EQ(result.errors, f.errors) << f.text;
    // The result slot must have type 5 after a failure, including the failures that report
    // nothing.
    EXPECT_EQ(+staff_->resultValue->type, 5) << f.text;
  }
  Evaluated full = evaluate("UPPER(SPACE(4095))");
  EXPECT_TRUE(full.ok);
  EXPECT_EQ(full.text.size(), 4095u);
}

}  // namespace
}  // namespace qf::test
