// The record commands with scopes and conditions: which records LIST,
// DISPLAY, COUNT, SUM, REPLACE, DELETE and RECALL reach, each case on a fresh
// FRUIT table (pear 3.5, fig -2.0 deleted, kiwi 10.0).
#include "shell/shell_fixture.h"

namespace qf::test {
namespace {

struct Transcript {
  const char* commands;  // after USE of the table
  const char* printed;
  bool ok = true;
};

TEST_F(ShellTest, ScopesAndConditionsPickTheRecords) {
  const Transcript cases[] = {
      // LIST, COUNT and SUM reach every record unless told otherwise.
      {"LIST", "Record#  NAME     QTY\n      1  pear       3.5\n      2* fig       -2.0\n      3  kiwi      10.0\n"},
      {"GO 2; LIST name NEXT 2", "Record#  NAME\n      2* fig     \n      3  kiwi    \n"},
      {"GO 2; LIST REST", "Record#  NAME     QTY\n      2* fig       -2.0\n      3  kiwi      10.0\n"},
      {"LIST RECO 3", "Record#  NAME     QTY\n      3  kiwi      10.0\n"},
      {"GO 3; LIST name FOR qty > 0", "Record#  NAME\n      1  pear    \n      3  kiwi    \n"},
      {"LIST name WHILE qty > 0", "Record#  NAME\n      1  pear    \n"},
      {"GO 3; LIST name WHILE qty > 0 NEXT 5", "Record#  NAME\n      3  kiwi    \n"},
      {"LIST name FOR qty > 0 .AND. name <> 'kiwi' ALL", "Record#  NAME\n      1  pear    \n"},
      // Deleted records are not there for a walk under SET DELETED ON, and
      // NEXT does not count them.
      {"SET DELETED ON; LIST NEXT 2", "Record#  NAME     QTY\n      1  pear       3.5\n      3  kiwi      10.0\n"},
      {"COUNT; COUNT FOR qty > 0; GO 2; COUNT NEXT 1; COUNT WHILE qty > 0; SET DELETED ON; COUNT", "3\n2\n1\n0\n2\n"},
      {"SUM qty; SUM qty, qty * 2 FOR .NOT. DELETED(); SUM qty WHILE qty > 100", "11.5\n13.5 27.00\n0.0\n"},
      // DISPLAY, REPLACE, DELETE and RECALL work on the current record unless told otherwise.
      {"DISPLAY; DISPLAY ALL FOR qty < 5",
       "Record#  NAME     QTY  \n      1  pear       3.5\nRecord#  NAME     QTY  \n      1  pear       3.5\n"
       "      2* fig       -2.0\n"},
      {"DELETE; COUNT FOR DELETED()", "2\n"},
      {"DELETE ALL; COUNT FOR DELETED()", "3\n"},
      {"RECALL ALL; COUNT FOR DELETED()", "0\n"},
      {"GO 2; RECALL; COUNT FOR DELETED()", "0\n"},
      {"SET DELETED ON; GO 2; DELETE NEXT 2; LIST", "Record#  NAME     QTY\n      1  pear       3.5\n"},
      {"GO 3; REPLACE qty WITH 1; LIST qty", "Record#  QTY\n      1    3.5\n      2*  -2.0\n      3    1.0\n"},
      {"REPLACE qty WITH qty + 1 ALL; SUM qty", "14.5\n"},
      {"REPLACE name WITH 'big' FOR qty > 5; LIST name", "Record#  NAME\n      1  pear    \n      2* fig     \n      3  big     \n"},
      // At the end of the table a change without a scope has no record: a
      // REPLACE says so, a DELETE has nothing to mark; nothing changes.
      {"GO BOTTOM; SKIP; REPLACE qty WITH 7; DELETE; COUNT; SUM qty",
       "Error: REPLACE: no current record (end of file)\n3\n11.5\n", false},
      // Clauses that make no sense are errors, and nothing is changed.
      {"LIST NEXT 0", "Error: LIST: NEXT takes a number from 1 to 2147483647\n", false},
      {"DELETE NEXT 2147483648; COUNT FOR DELETED()",
       "Error: DELETE: NEXT takes a number from 1 to 2147483647\n1\n", false},
      {"LIST FOR", "Error: LIST: FOR takes one condition\n", false},
      {"COUNT FOR qty > 0 FOR qty < 5", "Error: COUNT: FOR takes one condition\n", false},
      {"COUNT NEXT 2 ALL", "Error: COUNT: one scope only (ALL after another)\n", false},
      {"COUNT FOR name", "Error 7800: XBase expression type must evaluate as LOGICAL (FOR conditions)\n", false},
      {"SUM name", "Error: name is not a number\n", false},
      {"DELETE RECORD 4; COUNT FOR DELETED()", "Error: RECORD 4: the table has 3 records\n1\n", false},
      {"DELETE everything", "Error: DELETE: a scope and FOR and WHILE conditions, not everything\n", false},
      {"REPLACE qty WITH 1 FOR qty >", "Error 7400: XBase expression parameter invalid : \n", false},
  };
  for (const Transcript& c : cases) {
    SCOPED_TRACE(c.commands);
    writeFruit();
    bool ok = !c.ok;
    std::string out = run("USE " + path("fruit") + "; " + c.commands, &ok);
    EXPECT_EQ(out, c.printed);
    EXPECT_EQ(ok, c.ok);
    task().context().deletedSwitch = 0;
  }
}

// What a scoped change did is in the file, read by the driver afresh.
TEST_F(ShellTest, ScopedChangesAreInTheFile) {
  bool ok = false;
  run("USE " + path("fruit") + "; REPLACE qty WITH qty * 2, name WITH 'big' FOR qty > 0; RECALL ALL", &ok);
  ASSERT_TRUE(ok);
  std::vector<std::uint8_t> bytes = readFileBytes(path("FRUIT.DBF"));
  std::size_t header = DbfBuilder().field("NAME", 'C', 8).field("QTY", 'N', 5, 1).headerLength();
  ASSERT_EQ(bytes.size(), header + 3 * 14 + 1);
  std::string records(bytes.begin() + static_cast<std::ptrdiff_t>(header), bytes.begin() + static_cast<std::ptrdiff_t>(header) + 42);
  EXPECT_EQ(records, " big       7.0 fig      -2.0 big      20.0");
}

}  // namespace
}  // namespace qf::test
