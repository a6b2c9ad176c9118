// The shell's FILTER BUILDER with the dialog on the screen: Go sets the
// filter, Cancel keeps it, and an area with orders gets the query.
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>

#include "res/filter_builder_ids.h"
#include "shell/shell_fixture.h"
#include "ui/gui/dialog_driver.h"

namespace qf::test::gui {
namespace {

class FilterBuilderShellTest : public ShellFixture {};

// One shell goes through three dialogs in a row, and each builds on the state left before it: Go
// sets AGE > 30, Cancel must find and keep it, and the new tag then switches the command to the
// layout with orders.
TEST_F(FilterBuilderShellTest, AppliesTheDialogsExpressionAsFilterOrQuery) {
  DbfBuilder table;
  table.field("NAME", 'C', 10).field("AGE", 'N', 3);
  for (auto& [name, age] : {std::pair{"ALICE", "34"}, {"BOB", "25"}, {"CAROL", "41"}}) table.record({name, age});
  table.write(path("people.dbf"));
  std::ostringstream out;
  shell::Shell shell(engine(), out);
  ASSERT_TRUE(shell.execute("USE " + path("people")));
  // Asks the engine for the filter of the selected area, so the checks do not rest on the shell's
  // messages alone.
  auto filterText = [&] {
    char text[600] = {};
    m().dbfFilterText(task().workArea(shell.selectedArea()), text);
    return std::string(text);
  };

  DialogRun go = runWithDialog([&] { return shell.execute("FILTER BUILDER") ? 1 : 0; }, [](HWND dialog) {
    EXPECT_EQ(GetDlgItem(dialog, QF_ID_ORDER_LIST), nullptr);  // no orders: the plain layout
    typeText(dialog, "AGE > 30");
    press(dialog, QF_ID_EXECUTE);
  });
  EXPECT_TRUE(go.found);
  EXPECT_EQ(go.result, 1) << out.str();
  EXPECT_NE(out.str().find("Filter set: AGE > 30"), std::string::npos) << out.str();
  EXPECT_EQ(filterText(), "AGE > 30");

  // The command words may be cut to four letters. A cancelled dialog still counts as a command
  // carried out, hence result 1.
  DialogRun cancelled = runWithDialog([&] { return shell.execute("FILT BUIL") ? 1 : 0; }, [](HWND dialog) {
    EXPECT_EQ(expressionText(dialog), "AGE > 30");  // the filter in force to start from
    typeText(dialog, "AGE > 99");
    press(dialog, IDCANCEL);
  });
  EXPECT_TRUE(cancelled.found);
  EXPECT_EQ(cancelled.result, 1);
  EXPECT_NE(out.str().find("Filter Builder cancelled; the filter is unchanged"), std::string::npos);
  EXPECT_EQ(filterText(), "AGE > 30");

  // The first tag on this table: from here on the dialog has its order list, and Execute sets a
  // query instead of a filter.
  ASSERT_TRUE(shell.execute("INDEX ON AGE TAG AGE")) << out.str();
  DialogRun query = runWithDialog([&] { return shell.execute("FILTER BUILDER") ? 1 : 0; }, [](HWND dialog) {
    EXPECT_NE(GetDlgItem(dialog, QF_ID_ORDER_LIST), nullptr);
    typeText(dialog, "AGE < 30");
    press(dialog, QF_ID_EXECUTE);
  });
  EXPECT_TRUE(query.found);
  EXPECT_EQ(query.result, 1) << out.str();
  EXPECT_NE(out.str().find("Query set: AGE < 30"), std::string::npos) << out.str();
  freeAreas();
}

}  // namespace
}  // namespace qf::test::gui
