// CHECK and CHECK REPAIR in the shell: a problem per line and a summary,
// what a repair did and did not do, and problems found are no failure of
// the command while a check that cannot run is.
#include <string>

#include "shell/shell_fixture.h"

namespace qf::test {
namespace {

class CheckCommandTest : public ShellTest {
 protected:
  // FRUIT with an order over its names, then the records rewritten under it
  // as another writer without the index would leave them.
  void orderOverOtherRecords() {
    bool ok = false;
    run("USE " + path("FRUIT") + " EXCLUSIVE; INDEX ON NAME TAG NAME", &ok);
    ASSERT_TRUE(ok);
    DbfBuilder b;
    b.field("NAME", 'C', 8).field("QTY", 'N', 5, 1);
    b.record({"plum", "3.5"}).record({"fig", "-2.0"}, true).record({"kiwi", "10.0"});
    b.write(path("FRUIT.DBF"));
  }
};

TEST_F(CheckCommandTest, ASoundTableHasNoProblems) {
  bool ok = false;
  EXPECT_EQ(run("USE " + path("FRUIT") + " EXCLUSIVE; INDEX ON NAME TAG NAME; INDEX ON QTY TAG QTY FOR QTY > 0; CHECK",
                &ok),
            "Order 1 made and selected\nOrder 2 made and selected\nno problems found\n");
  EXPECT_TRUE(ok);
}

TEST_F(CheckCommandTest, ProblemsArePrintedOnePerLineAndRepairRebuildsTheOrders) {
  orderOverOtherRecords();
  bool ok = false;
  std::string printed = run("USE " + path("FRUIT") + " EXCLUSIVE; CHECK", &ok);
  EXPECT_TRUE(ok) << "problems found are the answer, not a failure";
  // pear's key stays where plum's is missing.
  EXPECT_NE(printed.find("FRUIT.CDX tag NAME page "), std::string::npos) << printed;
  EXPECT_NE(printed.find(": key of record 1 does not match the record\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\n1 problem\n"), std::string::npos) << printed;

  printed = run("USE " + path("FRUIT") + " EXCLUSIVE; CHECK REPAIR; CHECK", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(printed, "repaired: orders rebuilt from the table\nno problems found\nno problems found\n");
}

TEST_F(CheckCommandTest, RepairSetsTheHeaderCountAndSaysWhatItCannotMend) {
  std::vector<std::uint8_t> dbf = readFileBytes(path("FRUIT.DBF"));
  dbf[4] = 9;  // the header's record count: 9 of the 3 records on disk
  writeFileBytes(path("FRUIT.DBF"), dbf);
  bool ok = false;
  std::string printed = run("USE " + path("FRUIT") + " EXCLUSIVE; CHECK", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(printed, "FRUIT.DBF: header counts 9 records, the file holds 3\n1 problem\n");
  printed = run("USE " + path("FRUIT") + " EXCLUSIVE; CHECK REPAIR", &ok);
  EXPECT_EQ(printed,
            "repaired: header record count set to the 3 whole records in the file (was 9)\nno problems found\n");
  EXPECT_EQ(readFileBytes(path("FRUIT.DBF"))[4], 3);

  // A read-only table is checked but not changed.
  orderOverOtherRecords();
  printed = run("USE " + path("FRUIT") + " NOUPDATE; CHECK REPAIR", &ok);
  EXPECT_TRUE(ok);
  EXPECT_NE(printed.find("not repaired: nothing repaired: a repair needs the table opened exclusively"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("1 problem\n"), std::string::npos) << printed;
}

TEST_F(CheckCommandTest, ACheckThatCannotRunFailsTheCommand) {
  bool ok = true;
  std::string printed = run("CHECK", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(printed.find("Error"), std::string::npos) << printed;
  ok = true;
  printed = run("USE " + path("FRUIT") + "; CHECK EVERYTHING", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(printed.find("usage: CHECK [REPAIR]"), std::string::npos) << printed;
}

}  // namespace
}  // namespace qf::test
