// The shell as a person uses it: command lines in, printed text out.
#include <chrono>
#include <sstream>

#include "shell/shell_fixture.h"
#include "support/lock_holder.h"
#include "support/memo_builder.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

// Feeds command strings to a shell and checks the printed text, the success flag and, for some
// commands that write, the bytes on disk. Each call to run makes a new shell and frees the work
// areas afterwards, so a string that works on a table has to open it itself. The task outlives
// those shells: the fixture puts back only the date format, so tests that change DELETED or
// LOCKWAIT reset them. The last test calls the splitting functions directly, without a shell.
TEST_F(ShellTest, VersionHelpAndUnknownCommands) {
  bool ok = false;
  EXPECT_EQ(run("VERSION", &ok), "QORFOX 1.32.09\n");
  EXPECT_TRUE(ok);
  std::string help = run("HELP");
  for (const char* command : {"USE", "GO", "SKIP", "DISPLAY", "APPEND", "LOCK", "QUIT"}) {
    EXPECT_NE(help.find(command), std::string::npos) << command;
  }
  std::string out = run("FROBNICATE", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(out.find("unknown command FROBNICATE"), std::string::npos);
}

// The shell cut a memo text at its first 00 byte and printed other control
// bytes raw.
TEST_F(ShellTest, MemoTextsShowControlBytesAsEscapes) {
  MemoBuilder memo;
  // The length is given because a plain literal would end at the 00 byte: 3 + 1 + 3 + 1 + 6 + 2 +
  // 4 = 20 characters.
  std::uint32_t block = memo.text(std::string("one\0two\x1b three\r\nfour", 20));
  DbfBuilder().version(0xF5).field("NOTE", 'M', 10).record({std::to_string(block)}).write(path("NOTES.DBF"));
  memo.write(path("NOTES.FPT"));
  bool ok = false;
  std::string out = run("USE " + path("notes") + "; GO 1; MEMO note", &ok);
  EXPECT_TRUE(ok) << out;
  // The 00 and 1b bytes come out as four visible characters each, while the line break passes
  // through unchanged.
  EXPECT_NE(out.find("one\\x00two\\x1b three\r\nfour\n"), std::string::npos) << out;
}

TEST_F(ShellTest, OpensWalksAndShowsATable) {
  bool ok = false;
  std::string out = run("USE " + path("fruit") + " ALIAS f; DISPLAY STRUCTURE; GO 2; DISPLAY; SKIP; STATUS; GO BOTTOM; "
                        "SKIP; STATUS; GO TOP; STATUS",
                        &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_NE(out.find("Number of records:   3"), std::string::npos) << out;
  EXPECT_NE(out.find("    2  QTY         N             5      1"), std::string::npos) << out;
  EXPECT_NE(out.find("      2* fig       -2.0"), std::string::npos) << out;
  EXPECT_NE(out.find("Area 1 F: record 3 of 3  BOF() .F.  EOF() .F."), std::string::npos) << out;
  // SKIP from the last record lands one past the end, so the number shown is the record count plus
  // one, 4 of 3, and only there is EOF() true.
  EXPECT_NE(out.find("record 4 of 3  BOF() .F.  EOF() .T."), std::string::npos) << out;
  EXPECT_NE(out.find("record 1 of 3  BOF() .F.  EOF() .F."), std::string::npos) << out;
}

TEST_F(ShellTest, AppendDeleteRecallAndLocks) {
  bool ok = false;
  std::string out = run("USE " + path("fruit") + " SHARED; APPEND BLANK; STATUS; DELETE; STATUS; RECALL; STATUS; "
                        "LOCK 1; LOCK FILE; UNLOCK",
                        &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_NE(out.find("record 4 of 4  BOF() .F.  EOF() .F.  DELETED() .F."), std::string::npos) << out;
  EXPECT_NE(out.find("record 4 of 4  BOF() .F.  EOF() .F.  DELETED() .T."), std::string::npos) << out;
  EXPECT_NE(out.find("Locked\nLocked\n"), std::string::npos) << out;
  // A record takes 14 bytes: the deletion mark, 8 for NAME and 5 for QTY. Four records and the
  // closing end-of-file byte follow the header, so the append added exactly one record.
  EXPECT_EQ(readFileBytes(path("FRUIT.DBF")).size(), DbfBuilder().field("NAME", 'C', 8).field("QTY", 'N', 5, 1).headerLength() + 4u * 14 + 1);
}

TEST_F(ShellTest, ErrorsPrintWithTheirCodeAndFailTheScript) {
  bool ok = true;
  std::string out = run("USE " + path("missing"), &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(out.find("Error 1800: File open error : "), std::string::npos) << out;
  // This is a new shell with no table, so GO fails for want of one, whatever the run before it
  // did.
  out = run("GO 1", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(out.find("no table is open"), std::string::npos) << out;
}

// Another process has done LOCK FILE on the table. What needs no lock ends at
// once; what needs one fails after SET LOCKWAIT, or after the person at the
// terminal gave up at the one prompt.
TEST_F(ShellTest, CommandsOnATableLockedElsewhereEnd) {
  struct Case {
    std::string commands;
    bool person;  // a prompt that answers "give up"
    bool ok;
    const char* printed;
    double atLeast, below;  // seconds
  };
  std::string use = "USE " + path("fruit") + " SHARED";
  // The first two cases allow a wait of 3 seconds but must end in under 2, which shows that
  // opening and closing do not wait for the lock. The last two must use up their 1 second, with
  // 0.9 leaving room for timer error, before they fail.
  const Case cases[] = {
      {use + "; SET LOCKWAIT 3; CLOSE", false, true, "", 0, 2},
      {use + " READONLY; SET LOCKWAIT 3; CLOSE", false, true, "", 0, 2},
      {use + "; SET LOCKWAIT 1; APPEND BLANK", false, false, "Error 1700: File or record lock error\n", 0.9, 10},
      {use + "; SET LOCKWAIT 1; APPEND BLANK", true, false, "Error 1700: File or record lock error\n", 0.9, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands + (c.person ? " (at a terminal)" : ""));
    LockHolder holder(path("FRUIT.DBF"), -1, 0, dir_);
    ASSERT_TRUE(holder.holding());
    int prompts = 0;
    if (c.person) {
      task().lockPrompt = [&] {
        ++prompts;
        return false;
      };
    }
    // Starts as the opposite of the expected result, so the check passes only if the run sets it.
    bool ok = !c.ok;
    auto start = std::chrono::steady_clock::now();
    std::string out = run(c.commands, &ok);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The prompt holds a reference to this pass's counter, so it must be removed before the
    // counter goes out of scope.
    task().lockPrompt = nullptr;
    // SET LOCKWAIT is kept in the task and would otherwise carry over into later runs.
    task().context().lockWait = 1;
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(out, c.printed);
    EXPECT_GE(took, c.atLeast);
    EXPECT_LT(took, c.below);
    EXPECT_EQ(prompts, c.person ? 1 : 0);
    EXPECT_EQ(holder.letGo(), 0);
  }
}

TEST_F(ShellTest, CreatesFillsListsAndShowsMemos) {
  bool ok = false;
  // The semicolon inside the quoted memo must not end the command. The birth date is typed month
  // first and listed that way; after SET DATE BRITISH the same stored date prints day first, as
  // 04/07/96.
  std::string out = run("CREATE " + path("people") + " FIELDS name C 12, qty N 7 2, born D, ok L, bio M, n I; "
                        "APPEND BLANK; REPLACE name WITH 'Ann', qty WITH 3.5, born WITH 07/04/96, ok WITH .T., "
                        "bio WITH 'A memo; with a semicolon', n WITH 42; APPEND BLANK; REPLACE name WITH 'Bob'; "
                        "LIST; SET DATE BRITISH; GO 1; ? name, born; MEMO bio; LIST name, qty",
                        &ok);
  EXPECT_TRUE(ok) << out;
  // The names stand over their columns.
  EXPECT_NE(out.find("Record#  NAME         QTY     BORN     OK  BIO N\n"), std::string::npos) << out;
  EXPECT_NE(out.find("      1  Ann             3.50 07/04/96 .T. A memo; with a semicolon          42"), std::string::npos) << out;
  // A record appended blank shows blank numbers and dates, and a false logical.
  EXPECT_NE(out.find("      2  Bob                    /  /   .F.               0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Ann          04/07/96\n"), std::string::npos) << out;
  EXPECT_NE(out.find("A memo; with a semicolon\n"), std::string::npos) << out;
  // The line break straight after the quantity tells this row from the first LIST, where the date
  // follows.
  EXPECT_NE(out.find("      1  Ann             3.50\n"), std::string::npos) << out;
}

TEST_F(ShellTest, BlobsGoInAndComeOutByteForByte) {
  // The 00, FF and newline bytes would show up any handling of the blob as text.
  std::vector<std::uint8_t> bytes = {'b', 'l', 'o', 'b', 0, 1, 2, 0xFF, '\n'};
  writeFileBytes(path("in.bin"), bytes);
  bool ok = false;
  std::string out = run("CREATE " + path("blobs") + " FIELDS data M; APPEND BLANK; IMPORT BLOB data FROM " +
                            path("in.bin") + "; LIST; GO 1; EXPORT BLOB data TO " + path("out.bin"),
                        &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_NE(out.find("(blob, 9 bytes)"), std::string::npos) << out;
  EXPECT_EQ(readFileBytes(path("out.bin")), bytes);
}

TEST_F(ShellTest, SettingsAndTheirErrors) {
  bool ok = false;
  std::string out = run("SET DATE DD.MM.CCYY; SET DELETED ON; SET LOCKWAIT 3; SET", &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_NE(out.find("DATE FORMAT DD.MM.CCYY  DELETED ON"), std::string::npos) << out;
  EXPECT_NE(out.find("LOCKWAIT 3"), std::string::npos) << out;
  // A later run would inherit these settings from the task, even though its shell is new.
  run("SET DATE MM/DD/YY; SET DELETED OFF; SET LOCKWAIT 1");
  out = run("SET DELETED MAYBE", &ok);
  EXPECT_FALSE(ok);
}

TEST_F(ShellTest, DeletedRecordsHideFromListWhenAsked) {
  std::string out = run("USE " + path("fruit") + "; SET DELETED ON; LIST; SET DELETED OFF; LIST name");
  // The first and the last place of the name agree only if it appears once after the heading. They
  // would also agree if it were missing altogether, which the next check rules out.
  EXPECT_EQ(out.find("fig", out.find("Record#")), out.rfind("fig")) << "listed once, by the second LIST: " << out;
  EXPECT_NE(out.find("      2* fig"), std::string::npos) << out;
}

TEST_F(ShellTest, ExpressionsPrintWithoutATableAndCompileItemByItem) {
  bool ok = false;
  // STR pads to six places, which gives the space before 12.50. TIMEODAY counts minutes from
  // midnight, so 65 is 1:05 am.
  std::string out = run("? UPPER('abc') + STR(12.5, 6, 2), SOUNDEX('Tymczak'), TIMEODAY(65)", &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_EQ(out, "ABC 12.50 T522  1:05 am\n");
  out = run("EVAL 1 + 2, 'x' $ 'xyz'; COMPILE LEN('ab') * 2", &ok);
  EXPECT_TRUE(ok) << out;
  // Each item prints its type, the length of its printed value and the value: 3 has one character,
  // .T. has three.
  EXPECT_NE(out.find("N 1 3\nL 3 .T.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("literal C \"ab\""), std::string::npos) << out;
  EXPECT_NE(out.find("LEN"), std::string::npos) << out;
  EXPECT_NE(out.find("\narea 249 (no table is open: the shell's own)\n"), std::string::npos) << out;
  out = run("? 1 +", &ok);
  EXPECT_FALSE(ok);
  // Nothing follows the operator: no operand to parse.
  EXPECT_NE(out.find("Error 7400: XBase expression parameter invalid : "), std::string::npos) << out;
}

TEST_F(ShellTest, DatesShowInTheTasksFormat) {
  bool ok = false;
  // CTOD reads its text by the format just set, while STOD takes year, month and day digits under
  // any format. With four M letters July fits whole and December becomes Dece.
  std::string out = run("SET DATE DD MMMM CCYY; ? CTOD('04 July 1996'), STOD('20001231'); SET DATE MM/DD/YY", &ok);
  EXPECT_TRUE(ok) << out;
  // Month names are cut to the run of M letters.
  EXPECT_EQ(out, "04 July 1996 31 Dece 2000\n");
}

TEST_F(ShellTest, ExpressionsSeeTheSelectedTable) {
  bool ok = false;
  // UPPER keeps the field's full width of 8, so KIWI is followed by four blanks and then the space
  // between items.
  std::string out = run("USE " + path("fruit") + "; GO 3; ? UPPER(NAME), QTY * 2, RECNO(), DELETED()", &ok);
  EXPECT_TRUE(ok) << out;
  // QTY is N 5 1: its product keeps the one decimal.
  EXPECT_EQ(out, "KIWI     20.0 3 .F.\n");
}

TEST(ShellWords, CommandsAndWordsSplitOutsideQuotes) {
  // The quotes stay in the command so that splitting it into words can still see them; that second
  // step takes them off.
  EXPECT_EQ(shell::splitCommands("A; B 'x;y'; C"), (std::vector<std::string>{"A", "B 'x;y'", "C"}));
  EXPECT_EQ(shell::splitWords("USE 'my file' ALIAS x"), (std::vector<std::string>{"USE", "my file", "ALIAS", "x"}));
  // Keywords match in any case and may be shortened to four letters, but not to three.
  EXPECT_TRUE(shell::isKeyword("stru", "STRUCTURE"));
  EXPECT_FALSE(shell::isKeyword("str", "STRUCTURE"));
}

}  // namespace
}  // namespace qf::test
