// Arguments out of range fail and change nothing; messages carry the
// driver's text; keywords take their abbreviations; scripts may start with a
// byte-order mark; HELP fits the terminal; LIST lines up.
#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "shell/shell_fixture.h"
#include "shell/terminal_width.h"

namespace qf::test {
namespace {

// Feeds command lines and scripts to the shell and checks the exact text, or the telling parts of
// it, and the success flag. The range cases are rows of this struct, each run on a freshly opened
// shared table; a failed command does not stop the line, so a closing STATUS can show that the
// record did not move. The other tests build their own input, and the HELP test compares the
// output word by word with the shell's command list.
struct Transcript {
  const char* commands;  // after USE of the table, shared
  const char* printed;
  bool ok;
};

TEST_F(ShellTest, ArgumentsOutOfRangeAreErrors) {
  // The SKIP counts are chosen to show up a cut to 32 bits: 4294967297 and -4294967295 would both
  // become 1 and move to record 3, while the last count does not fit 64 bits either. After GO
  // BOTTOM and SKIP the position is 4, one past the last record, which LOCK must refuse.
  const Transcript cases[] = {
      {"LOCK -1", "Error: LOCK: no record -1 (the table has 3)\n", false},
      {"LOCK 0", "Error: LOCK: no record 0 (the table has 3)\n", false},
      {"LOCK 99", "Error: LOCK: no record 99 (the table has 3)\n", false},
      {"GO BOTTOM; SKIP; LOCK", "Error: LOCK: no record 4 (the table has 3)\n", false},
      {"LOCK 3; LOCK", "Locked\nLocked\n", true},
      {"UNLOCK -1", "Error: UNLOCK: nothing or ALL (every lock), or a record number\n", false},
      {"GO 2; SKIP 2147483648; STATUS",
       "Error: SKIP: a number of records from -2147483648 to 2147483647\n"
       "Area 1 FRUIT: record 2 of 3  BOF() .F.  EOF() .F.  DELETED() .T.  FOUND() .F.\n",
       false},
      {"GO 2; SKIP 4294967297; SKIP -4294967295; SKIP 99999999999999999999; STATUS",
       "Error: SKIP: a number of records from -2147483648 to 2147483647\n"
       "Error: SKIP: a number of records from -2147483648 to 2147483647\n"
       "Error: SKIP: a number of records from -2147483648 to 2147483647\n"
       "Area 1 FRUIT: record 2 of 3  BOF() .F.  EOF() .F.  DELETED() .T.  FOUND() .F.\n",
       false},
      {"CLOSE foo; GO 3; STATUS",
       "Error: CLOSE: nothing (the selected table) or ALL, not foo\n"
       "Area 1 FRUIT: record 3 of 3  BOF() .F.  EOF() .F.  DELETED() .F.  FOUND() .F.\n",
       false},
      // The report's text names what the message does not.
      {"? FOO(1)", "Error 6400: XBase expression contains unsupported function : FOO(1)\n", false},
  };
  for (const Transcript& c : cases) {
    SCOPED_TRACE(c.commands);
    // Starts as the opposite of what is expected, so a flag that was never set fails the check.
    bool ok = !c.ok;
    std::string out = run("USE " + path("fruit") + " SHARED; " + c.commands, &ok);
    EXPECT_EQ(out, c.printed);
    EXPECT_EQ(ok, c.ok);
  }
}

TEST_F(ShellTest, KeywordsTakeTheirFourLetterAbbreviations) {
  bool ok = false;
  std::string out = run("CREA " + path("short") + " FIEL name C 6, qty N 3; APPE BLAN; REPL name WITH 'x' RECO 1; "
                        "DISP STRU; LIST name RECO 1; COUN WHIL qty = 0",
                        &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_NE(out.find("Number of records:   1\n"), std::string::npos) << out;
  // The final 1 is COUNT's result: the blank qty of the one record compares equal to 0.
  EXPECT_NE(out.find("Record#  NAME\n      1  x     \n1\n"), std::string::npos) << out;
}

TEST_F(ShellTest, AScriptMayStartWithAByteOrderMark) {
  // The last literal is split because C is a hex digit: written together, \xBFC would be read as
  // one escape. The U of USE is none, so the first mark needs no split.
  std::istringstream script("\xEF\xBB\xBFUSE " + path("fruit") + "\nCOUNT\n\xEF\xBB\xBF" "COUNT\n");
  std::ostringstream out;
  shell::Shell shell(engine(), out);
  EXPECT_FALSE(shell.runStream(script, false)) << "only the first line's mark is a mark";
  freeAreas();
  // The 3 is the table's record count, so USE behind the mark was understood.
  EXPECT_EQ(out.str().substr(0, 2), "3\n") << out.str();
  EXPECT_NE(out.str().find("unknown command"), std::string::npos) << out.str();
}

// HELP fits the terminal's width (80 columns when standard output is no
// terminal): every usage and description word in its order, no line
// longer, and every description line starting in one column.
TEST_F(ShellTest, HelpFitsItsLinesToTheTerminalsWidth) {
  if (!platform::standardOutputIsTerminal()) {
    EXPECT_EQ(shell::terminalColumns(), 80u);
  }
  const std::size_t width = shell::terminalColumns();
  std::ostringstream out;
  shell::Shell shell(engine(), out);
  ASSERT_TRUE(shell.execute("HELP"));
  struct Word {
    std::string text;
    std::size_t column;
    bool startsLine;
  };
  std::vector<Word> printed;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), width) << line;
    // Cuts the line at spaces, keeping the offset of each word as its column; the last word ends
    // at the line's end.
    for (std::size_t at = line.find_first_not_of(' '); at != std::string::npos; at = line.find_first_not_of(' ', at)) {
      std::size_t end = std::min(line.find(' ', at), line.size());
      printed.push_back({line.substr(at, end - at), at, at == line.find_first_not_of(' ')});
      at = end;
    }
  }
  auto words = [](const char* text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
  };
  // `next` runs on through all commands, which ties the words to one order over the whole output.
  // A `column` of 0 means not yet known.
  std::size_t next = 0;
  std::size_t column = 0;
  for (const shell::Command& command : shell.commands()) {
    for (const std::string& word : words(command.usage)) {
      ASSERT_LT(next, printed.size());
      EXPECT_EQ(printed[next++].text, word) << command.usage;
    }
    bool first = true;
    for (const std::string& word : words(command.help)) {
      ASSERT_LT(next, printed.size());
      const Word& shown = printed[next++];
      EXPECT_EQ(shown.text, word) << command.usage;
      // The first description word may follow the usage on the same line, so it is checked even
      // when it starts no line; later words count only where a line was wrapped.
      if (first || shown.startsLine) {
        if (column == 0) column = shown.column;
        EXPECT_EQ(shown.column, column) << command.usage << ": " << word;
      }
      first = false;
    }
  }
  // Nothing may be printed beyond the usages and descriptions.
  EXPECT_EQ(next, printed.size());
}

// Each name stands at the start of its column, however wide the column is.
TEST_F(ShellTest, ListHeadersStandOverTheirColumns) {
  bool ok = false;
  std::string out = run("CREATE " + path("wide") + " FIELDS a C 10, longername N 3, b L, when D; APPEND BLANK; "
                        "REPLACE a WITH 'text', longername WITH 7, b WITH .T., when WITH 01/02/03; LIST",
                        &ok);
  ASSERT_TRUE(ok) << out;
  // A column is as wide as the larger of name and value: LONGERNAME widens a three-digit field to
  // 10, with the 7 at its right edge, and .T. widens B to 3.
  EXPECT_EQ(out, "Record#  A          LONGERNAME B   WHEN\n      1  text                7 .T. 01/02/03\n");
}

}  // namespace
}  // namespace qf::test
