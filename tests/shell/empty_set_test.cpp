// The record commands over a set with no records in it (a SET SCOPE that
// matches no key, a FOR that holds nowhere, every record hidden, an empty
// table) answer as over any other set: COUNT 0, SUM zero in its usual
// format, LIST and DISPLAY their header, and the changes change nothing;
// none of them fails.
#include <cstdio>

#include "shell/shell_fixture.h"

namespace qf::test {
namespace {

// FRUIT: pear 3.5, fig -2.0 (deleted), kiwi 10.0.
TEST_F(ShellTest, CommandsOverAnEmptySetAnswerAndSucceed) {
  const std::string outside = "INDEX ON name TAG name; SET SCOPE TO 'zz'; ";
  const std::string made = "Order 1 made and selected\n";
  const std::string everything = "SET SCOPE TO; SET ORDER TO; SUM qty; COUNT FOR DELETED()";
  const struct {
    std::string commands;
    std::string printed;
  } cases[] = {
      // A scope that matches no key.
      {outside + "COUNT", made + "0\n"},
      {outside + "GO TOP; ? EOF(); GO BOTTOM; ? EOF(), RECNO()", made + ".T.\n.T. 4\n"},
      {outside + "SUM qty; SUM qty, qty * 2", made + "0.0\n0.0 0.00\n"},
      {outside + "LIST; LIST name", made + "Record#  NAME     QTY\nRecord#  NAME\n"},
      {outside + "DISPLAY ALL", made + "Record#  NAME     QTY  \n"},
      {outside + "COUNT FOR qty > 0; LIST name FOR qty > 0", made + "0\nRecord#  NAME\n"},
      {outside + "REPLACE qty WITH 1 ALL; DELETE ALL; RECALL ALL; " + everything, made + "11.5\n1\n"},
      {outside + "REPLACE qty WITH 1 FOR .T.; DELETE FOR .T.; " + everything, made + "11.5\n1\n"},
      // A descending order and a scope between two bounds.
      {"INDEX ON name TAG down DESCENDING; SET SCOPE TO 'b', 'c'; COUNT; SUM qty; LIST name", made + "0\n0.0\nRecord#  NAME\n"},
      // A condition true for no record.
      {"COUNT FOR qty > 100; SUM qty FOR qty > 100; LIST name FOR qty > 100", "0\n0.0\nRecord#  NAME\n"},
      {"DISPLAY ALL FOR qty > 100; REPLACE qty WITH 1 FOR qty > 100; SUM qty; COUNT FOR DELETED()",
       "Record#  NAME     QTY  \n11.5\n1\n"},
      // Every record hidden by SET DELETED ON, in record order and in an order.
      {"DELETE ALL; SET DELETED ON; COUNT; SUM qty; LIST name; RECALL ALL; SET DELETED OFF; COUNT FOR DELETED()",
       "0\n0.0\nRecord#  NAME\n3\n"},
      {"INDEX ON name TAG name; DELETE ALL; SET DELETED ON; COUNT; SUM qty; LIST name; DISPLAY ALL",
       made + "0\n0.0\nRecord#  NAME\nRecord#  NAME     QTY  \n"},
      {"INDEX ON name TAG dead FOR DELETED(); SET DELETED ON; COUNT; RECALL ALL; DELETE ALL; SET DELETED OFF; "
       "COUNT FOR DELETED()",
       made + "0\n1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commands);
    writeFruit();
    std::remove(path("FRUIT.CDX").c_str());
    bool ok = false;
    std::string out = run("USE " + path("fruit") + " EXCLUSIVE; " + c.commands, &ok);
    task().context().deletedSwitch = 0;
    EXPECT_EQ(out, c.printed);
    EXPECT_TRUE(ok);
  }
}

// A table without records, with and without an order.
TEST_F(ShellTest, CommandsOverATableWithoutRecords) {
  DbfBuilder b;
  b.field("NAME", 'C', 8).field("QTY", 'N', 5, 1);
  b.write(path("NONE.DBF"));
  bool ok = false;
  std::string out = run("USE " + path("none") + " EXCLUSIVE; COUNT; SUM qty; LIST name; REPLACE qty WITH 1 ALL; "
                        "DELETE ALL; INDEX ON name TAG name; COUNT; SUM qty; LIST name; DISPLAY ALL; RECALL ALL",
                        &ok);
  EXPECT_EQ(out, "0\n0.0\nRecord#  NAME\nOrder 1 made and selected\n0\n0.0\nRecord#  NAME\nRecord#  NAME     QTY  \n");
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace qf::test
