// SET RELATION in the shell, as a person types it: related fields in LIST,
// DISPLAY and ?, the relations in STATUS, a refused relation leaving the
// ones there were, and SET RELATION TO ending them.
#include <gtest/gtest.h>

#include <string>

#include "shell/shell_fixture.h"

namespace qf::test {
namespace {

// Runs SET RELATION commands through the shell against three small tables and compares the printed
// text in full. SetUp writes the tables and builds the CUSTNO tag, which must exist before the
// commands from opened() can select it. The tests append their own commands to opened(), which
// puts CUST in area 1, ORDERS in 2 and NOTES in 3, and pass the line to run() for its output and
// success flag.
class RelationShellTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    DbfBuilder customers;
    customers.field("CUSTNO", 'C', 4).field("NAME", 'C', 6).field("LINE", 'N', 2);
    customers.record({"C001", "Ann", "3"}).record({"C002", "Bob", "1"}).record({"C003", "Cy", "7"});
    customers.write(path("CUST.DBF"));
    DbfBuilder orders;
    orders.field("ORDNO", 'N', 4).field("CUSTNO", 'C', 4);
    // C001 has two orders, the first of them, 11, marked deleted: the relation finds 11 until SET
    // DELETED ON makes it find 12. C003 has none, so its related fields print blank.
    orders.record({"10", "C002"}).record({"11", "C001"}, true).record({"12", "C001"});
    orders.write(path("ORDERS.DBF"));
    DbfBuilder notes;
    notes.field("TEXT", 'C', 5);
    notes.record({"one"}).record({"two"}).record({"three"});
    notes.write(path("NOTES.DBF"));
    bool ok = false;
    run("USE " + path("ORDERS") + "; INDEX ON CUSTNO TAG CUSTNO", &ok);
    ASSERT_TRUE(ok);
  }
  // SET DELETED changes the task, which outlives the shell.
  void TearDown() override {
    task().context().deletedSwitch = 0;
    ShellFixture::TearDown();
  }
  std::string opened(const std::string& more) {
    // CUST is opened last, so `more` runs with area 1 selected and CUST as the parent. NOTES gets
    // no order, so a number related into it names a record.
    return "SELECT 2; USE " + path("ORDERS") + "; SET ORDER TO TAG CUSTNO; SELECT 3; USE " + path("NOTES") +
           "; SELECT 1; USE " + path("CUST") + "; " + more;
  }
};

TEST_F(RelationShellTest, ListDisplayAndQuestionMarkShowTheRelatedRecord) {
  bool ok = false;
  // LINE picks the note by record number: 3 gives "three", 1 gives "one", and 7 lies past the
  // three records and gives blanks.
  std::string out = run(opened("SET RELATION TO CUSTNO INTO ORDERS, LINE INTO NOTES; "
                               "LIST NAME, ORDERS->ORDNO, notes->text; GO 2; DISPLAY NAME, ORDERS->ORDNO; "
                               "? NAME + STR(ORDERS->ORDNO, 4) + NOTES->TEXT; SET DELETED ON; GO 1; ? ORDERS->ORDNO"),
                        &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_EQ(out,
            "Record#  NAME   ORDERS->ORDNO NOTES->TEXT\n"
            "      1  Ann               11 three      \n"
            "      2  Bob               10 one        \n"
            "      3  Cy                              \n"
            "Record#  NAME   ORDERS->ORDNO\n"
            "      2  Bob               10\n"
            "Bob     10one  \n"
            "12\n");
}

TEST_F(RelationShellTest, StatusListsTheRelationsAndARefusedOneChangesNothing) {
  bool ok = true;
  // A list is taken whole or not at all: LINE INTO NOTES would fit, but NAME after it does not, so
  // the first STATUS shows ORDERS alone. Refused commands without ADDITIVE do not drop ORDERS
  // either.
  std::string out = run(opened("SET RELATION TO CUSTNO INTO ORDERS; "
                               "SET RELATION TO LINE INTO NOTES, NAME INTO NOTES ADDITIVE; "
                               "SET RELATION TO ORDNO INTO ORDERS; SET RELATION TO CUSTNO INTO CUST; STATUS; "
                               "SET RELATION TO LINE INTO NOTES ADDITIVE; STATUS; SET RELATION TO; STATUS"),
                        &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(out,
            "Error 6700: XBase expression error: type\n"
            "Error: SET RELATION: NAME does not fit NOTES's controlling order (without an order, a number names "
            "its record)\n"
            "Error 7400: XBase expression parameter invalid : ORDNO\n"
            "Error: SET RELATION: ORDNO INTO ORDERS was refused\n"
            "Error: SET RELATION: CUST leads back to CUST; relations may not make a loop\n"
            "Area 1 CUST: record 1 of 3  BOF() .F.  EOF() .F.  DELETED() .F.  FOUND() .F.\n"
            "Relation 1: CUSTNO INTO ORDERS\n"
            "Area 1 CUST: record 1 of 3  BOF() .F.  EOF() .F.  DELETED() .F.  FOUND() .F.\n"
            "Relation 1: CUSTNO INTO ORDERS\n"
            "Relation 2: LINE INTO NOTES\n"
            "Area 1 CUST: record 1 of 3  BOF() .F.  EOF() .F.  DELETED() .F.  FOUND() .F.\n");
}

TEST_F(RelationShellTest, ClosingTheChildEndsTheRelationAndAColumnOfItIsRefused) {
  bool ok = true;
  // The relation goes with the table in area 2. LIST then fails before printing even a header.
  std::string out = run(opened("SET RELATION TO CUSTNO INTO ORDERS; SELECT 2; CLOSE; SELECT 1; STATUS; "
                               "LIST NAME, ORDERS->ORDNO"),
                        &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(out,
            "Area 1 CUST: record 1 of 3  BOF() .F.  EOF() .F.  DELETED() .F.  FOUND() .F.\n"
            "Error: LIST: no field ORDERS->ORDNO\n");
}

}  // namespace
}  // namespace qf::test
