// Values the shell stores and shows: REPLACE evaluates every value, checks
// it against its field and stores it typed; ? shows numbers with the
// decimals their operands carry; dates keep their four-digit years.
#include <algorithm>

#include "shell/shell_fixture.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

// Runs scripts of shell commands and compares the printed text, the success flag and, where a case
// asks for it, raw bytes of the table file. Most tests hand check() a list of transcripts; each of
// these gets the one-record table `values` created anew, so no stored value carries over from one
// case to the next. The cases cover values that are stored as well as values that are refused. Two
// tests near the end call run() directly, one to evaluate expressions with no table open, the
// other on a table of its own, `vt`.
class ShellValuesTest : public ShellFixture {
 protected:
  // Filled by position: a case that only has bytes to exclude must still write `{}` for inFile
  // before them. Both lists default to empty, which skips the byte checks.
  struct Transcript {
    const char* title;
    std::string script;    // after a fresh one-record table is made
    const char* printed;
    // One failing command makes the whole run false, even when the commands after it succeed and
    // print.
    bool ok;
    // Searched for as substrings of the whole file, so neighbouring fields can be checked as one
    // run: c and n holding `ok` and 7 lie there as `ok`, three spaces of padding, two of alignment
    // and the 7.
    std::vector<std::string> inFile = {};   // bytes the table file holds afterwards
    std::vector<std::string> notInFile = {};
  };

  // Each transcript runs on a new table in which every type has a field.
  void check(const std::vector<Transcript>& transcripts) {
    for (const Transcript& t : transcripts) {
      SCOPED_TRACE(t.title);
      // Some scripts change SET DATE or SET CENTURY, while the cases count on starting from
      // MM/DD/YY.
      restoreDateFormat();
      // Before the first transcript there is nothing to remove; that failure is ignored.
      std::remove(path("values.dbf").c_str());
      std::remove(path("values.fpt").c_str());
      // Starts as the opposite of what is expected, so that a run() that never set the flag would
      // fail the comparison below.
      bool ok = !t.ok;
      std::string out = run("CREATE " + path("values") +
                                " FIELDS c C 5, n N 3, p N 9 2, d D, e D, l L, m M, i I, v V 10, f D 3; "
                                "APPEND BLANK; " +
                                t.script,
                            &ok);
      EXPECT_EQ(out, t.printed);
      EXPECT_EQ(ok, t.ok);
      // Reads past the shell's own formatting, so that padding, alignment and the stored form of
      // dates are checked too.
      std::vector<std::uint8_t> bytes = readFileBytes(path("values.dbf"));
      std::string file(bytes.begin(), bytes.end());
      for (const std::string& held : t.inFile) EXPECT_NE(file.find(held), std::string::npos) << held;
      for (const std::string& absent : t.notInFile) EXPECT_EQ(file.find(absent), std::string::npos) << absent;
    }
  }
};

// In the first case d becomes 07/04/99, e copies it and only then is d + 1 stored, so d ends a day
// after e. The file holds both side by side, as 19990705 and 19990704. After the refused dates the
// script runs on, and its final `? d` shows that the earlier value survived each of them.
TEST_F(ShellValuesTest, DatesFromEveryExpressionAreStored) {
  check({
      {"a bare date, a date field, date arithmetic",
       "REPLACE d WITH 07/04/99; REPLACE e WITH d; REPLACE d WITH d + 1; ? d, e", "07/05/99 07/04/99\n", true,
       {"1999070519990704"}},
      {"date functions", "REPLACE d WITH STOD('20201225'), e WITH CTOD('01/02/2021'); ? DTOS(d), DTOS(e); "
       "REPLACE d WITH DATE(); ? d = DATE()",
       "20201225 20210102\n.T.\n", true},
      {"date literals in braces, and the empty one",
       "REPLACE d WITH {07/04/99} + 2; ? DTOS(d); REPLACE d WITH {}; ? EMPTY(d)", "19990706\n.T.\n", true},
      {"a date asked with length 3 keeps it in three bytes",
       "REPLACE f WITH 07/04/99; ? f; REPLACE f WITH {12/31/99} - 1; ? f", "07/04/99\n12/30/99\n", true},
      {"an impossible date is refused and the old one stays",
       "REPLACE d WITH 07/04/99; REPLACE d WITH 02/30/99; REPLACE d WITH CTOD('13/45/99'); ? d",
       "Error 7300: XBase expression parameter invalid (date)\n"
       "Error: REPLACE D: 02/30/99 is not a date in the format MM/DD/YY\n"
       "Error 7300: XBase expression parameter invalid (date)\n"
       "Error: REPLACE D: no value: the expression failed\n"
       "07/04/99\n",
       false, {"19990704"}},
  });
}

// DTOS shows the stored year whatever the display format: 20201225 stands beside 12/25/20. SET
// CENTURY outlasts a change of style: while it is on, BRITISH prints 02/01/2020, and once it is
// off, GERMAN prints 02.01.20. The bare SET then reports the format with CCYY, and MAYBE causes
// the one error that makes that run fail.
TEST_F(ShellValuesTest, FourDigitYearsStayTheirYears) {
  check({
      {"with a two-digit year format", "REPLACE d WITH 12/25/2020, e WITH CTOD('01/02/1920'); ? DTOS(d), DTOS(e), d",
       "20201225 19200102 12/25/20\n", true, {"2020122519200102"}},
      {"YYYY in SET DATE", "REPLACE d WITH {12/25/2020}; SET DATE MM/DD/YYYY; ? d; SET DATE DD.MM.YYYY; ? d",
       "12/25/2020\n25.12.2020\n", true},
      {"SET CENTURY, and styles keep it",
       "REPLACE d WITH 01/02/2020; SET CENTURY ON; ? d; SET DATE BRITISH; ? d; SET CENTURY OFF; ? d; "
       "SET DATE GERMAN; ? d; SET CENTURY ON; SET; SET CENTURY MAYBE",
       "01/02/2020\n02/01/2020\n02/01/20\n02.01.20\n"
       "DATE FORMAT DD.MM.CCYY  DELETED OFF  EXACT OFF  SOFTSEEK OFF  LOCKWAIT 1  MEMOBLOCK 64  CENTURY ON  SAFETY ON\n"
       "Error: SET: ON or OFF\n",
       false},
      {"a four-digit year typed with the century on",
       "SET CENTURY ON; REPLACE d WITH 07/04/1999; ? DTOS(d), d", "19990704 07/04/1999\n", true},
  });
}

// Fields print at their own width: 42 in the three places of n, then 2.50 in the nine of p. Field
// v takes the type of each new value in turn, from text to number to logical. A number read back
// from v shows two decimals (2.5 * 2 gives 5.00), where the bare product 3.5 * 2 in a later test
// shows one (7.0).
TEST_F(ShellValuesTest, EveryTypeTakesAnExpression) {
  check({
      {"character, logical and memo", "REPLACE c WITH UPPER('ab') + 'c', l WITH 1 > 0, m WITH 'x' + 'y'; ? c, l, m",
       "ABc   .T. xy\n", true, {"ABc  "}},
      {"quoted text is the text", "REPLACE c WITH 'a+b', m WITH \"it's\"; ? c, m", "a+b   it's\n", true},
      {"numbers, integers and variable fields",
       "REPLACE n WITH 6 * 7, p WITH 10 / 4, i WITH -5 * 3, v WITH 'hi' + '!'; ? n, p, i, v; "
       "REPLACE v WITH 2.5 * 2; ? v; REPLACE v WITH .T.; ? v",
       " 42      2.50 -15 hi!\n5.00\n.T.\n", true},
      {"I and V fields show as their values", "REPLACE i WITH 12345, v WITH 'text'; DISPLAY",
       "Record#  C     N   P         D        E        L M          I    V                F  \n"
       "      1                                                     12345 text               /  /  \n",
       true},
  });
}

// The sign takes up a place: -100 needs four and is refused by N 3, while 999.4 rounds to 999 and
// fits. In p, 999999.996 rounds to 1000000.00, ten characters for nine places, so the zero
// decimals are dropped and 1000000 is stored. A REPLACE of several fields is all or nothing: the
// wrong type for d also keeps n and c blank. The absent `*` shows that no overflow was stored as
// asterisks.
TEST_F(ShellValuesTest, RefusedValuesNameTheFieldAndChangeNothing) {
  check({
      {"too wide, out of range, the wrong type",
       "REPLACE n WITH 7, i WITH 9, c WITH 'ok', l WITH .T.; REPLACE n WITH 12345; REPLACE n WITH -100; "
       "REPLACE i WITH 99999999999; REPLACE d WITH 5; REPLACE l WITH 'x'; REPLACE c WITH 'abcdefg'; "
       "REPLACE c WITH 12; REPLACE m WITH .T.; ? n, i, c, l, d",
       "Error: REPLACE N: 12345 does not fit the field (N 3)\n"
       "Error: REPLACE N: -100 does not fit the field (N 3)\n"
       "Error: REPLACE I: 99999999999 is beyond the range of an integer field (-2147483648 to 2147483647)\n"
       "Error: REPLACE D: the value is numeric, the field is D\n"
       "Error: REPLACE L: the value is character, the field is L\n"
       "Error: REPLACE C: the text is 7 characters long, the field holds 5 (C 5)\n"
       "Error: REPLACE C: the value is numeric, the field is C 5\n"
       "Error: REPLACE M: the value is logical, the field is M\n"
       "  7 9 ok    .T.   /  /  \n",
       false, {"ok     7"}, {"*"}},
      {"what fits after rounding or dropping zero decimals is stored",
       "REPLACE n WITH 999.4, p WITH 999999.996; ? n, p", "999   1000000\n", true, {"999  1000000"}},
      {"no finite number", "REPLACE p WITH 10^400; REPLACE v WITH 10^400; ? v",
       "Error: REPLACE P: inf does not fit the field (N 9 2)\nError: REPLACE V: inf is no number to store\n\n", false},
      {"one refused value stores none of the others", "REPLACE n WITH 1, c WITH 'new', d WITH 'x'; ? n, c",
       "Error: REPLACE D: the value is character, the field is D\n         \n", false, {}, {"new"}},
      {"an unterminated string is an error", "REPLACE c WITH 'abc",
       "Error 7600: XBase expression string delimiter missing : 'abc\n"
       "Error: REPLACE C: no value: the expression failed\n",
       false, {}, {"'abc"}},
      {"a field of no type the shell stores", "REPLACE nothing WITH 1", "Error: REPLACE: no field nothing\n", false},
      {"without WITH", "REPLACE c 'x'", "Error: REPLACE field WITH value [, field WITH value ...]\n", false},
  });
}

// SKIP from the last record leads to a phantom one whose fields read blank, hence the five spaces
// from `? c`. The REPLACE there must neither append a record nor touch the last one: `two` is
// nowhere in the file, and STATUS still counts one record.
TEST_F(ShellValuesTest, NothingIsReplacedAtTheEndOfTheFile) {
  check({
      {"the phantom record after the last",
       "REPLACE c WITH 'one'; GO BOTTOM; SKIP; REPLACE c WITH 'two'; ? c; GO 1; ? c; STATUS",
       "Error: REPLACE: no current record (end of file)\n     \none  \n"
       "Area 1 VALUES: record 1 of 1  BOF() .F.  EOF() .F.  DELETED() .F.  FOUND() .F.\n",
       false, {"one"}, {"two"}},
  });
}

// Field p carries two decimals, so 4100.5 * 12 shows 49206.00; subtracting 0.125 raises them to
// three. Whole numbers multiply without decimals, yet 1 / 4 shows 0.25. In the EVAL line the 4 is
// the length of the text 3.00.
TEST_F(ShellValuesTest, NumbersShowTheDecimalsTheirOperandsCarry) {
  check({
      {"fields and literals", "REPLACE p WITH 4100.5; ? p * 12, p / 5, p - 0.125, 1 / 4, 2 * 3, 3.5 * 2",
       "49206.00 820.10 4100.375 0.25 6 7.0\n", true},
      {"EVAL counts the decimals too", "REPLACE p WITH 1.5; EVAL p * 2", "N 4 3.00\n", true},
  });
}

// Marked memo values such as those MemoBuilder::picture writes also begin with `@`, so a text that
// merely starts with it must keep all six characters and compare, convert and print as text.
TEST_F(ShellValuesTest, MemoTextsBeginningWithAtAreTexts) {
  check({
      {"as expressions and as memos", "REPLACE m WITH '@hello'; ? LEN(m), m = '@hello', UPPER(m); MEMO m",
       "6 .T. @HELLO\n@hello\n", true},
  });
}

// With no table open, expressions that read one are refused: the shell's
// own scratch table, on which other expressions run, never shows through.
TEST_F(ShellValuesTest, ExpressionsThatNeedATableSayThereIsNone) {
  bool ok = true;
  std::string out = run("? RECCOUNT(); ? ALIAS(); ? X; ? RECNO() + 1; ? SELECT(); EVAL EOF(); ? 1 + 1, DATE() > {01/01/2000}",
                        &ok);
  EXPECT_FALSE(ok);
  std::string refused = "Error: no table in use in area 1\n";
  // Six statements read a table, SELECT() among them, and each reports the refusal without ending
  // the script. The seventh needs none and prints its values.
  EXPECT_EQ(out, refused + refused + refused + refused + refused + refused + "2 .T.\n");
  // The USE names a table that was never created here, and the script goes on to SELECT 2. The
  // message is searched for, not compared whole, since the USE may print an error of its own
  // first.
  out = run("USE " + path("none") + "; SELECT 2; ? ALIAS()", &ok);
  EXPECT_NE(out.find("Error: no table in use in area 2\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace qf::test

namespace qf::test {
namespace {

// Variable fields show and evaluate as the kind of value they hold, and
// LIST puts the numbers among them in right-aligned columns.
TEST_F(ShellValuesTest, VariableFieldsHaveTheirValuesTypes) {
  std::string out = run("CREATE " + path("vt") + " FIELDS n I, d D 3, v V 10; APPEND BLANK; "
                        "REPLACE n WITH 42, d WITH {07/04/99}, v WITH 'hello'; EVAL d, v, n; LIST n, d");
  // EVAL prints type, length and value: the date counts 8 although its field takes 3 bytes. The
  // integer column in LIST is eleven places wide, as many as -2147483648 needs.
  EXPECT_EQ(out,
            "D 8 07/04/99\n"
            "C 5 hello\n"
            "N 2 42\n"
            "Record#  N           D\n"
            "      1           42 07/04/99\n");
}

}  // namespace
}  // namespace qf::test
