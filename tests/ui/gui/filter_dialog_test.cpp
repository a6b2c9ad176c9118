// The Filter Builder run through dbfFilterDlg as a host runs it, worked
// with window messages from a second thread: its layouts, lists, help
// texts, insertions, and Test, Count, Execute/Go and Cancel with what the
// host was asked and what the area is left with.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "frame/host_services.h"
#include "res/filter_builder_ids.h"
#include "support/driver_fixture.h"
#include "support/memo_builder.h"
#include "support/order_calls.h"
#include "support/table_builder.h"
#include "ui/filter_builder_texts.h"
#include "ui/gui/dialog_driver.h"
#include "ui/status_bar.h"

namespace qf::test::gui {
namespace {

// What the dialog asked of the host's query services (9, 13, 16); every call
// goes on to the host's own service.
struct QueryCalls {
  // No value stands for a null pointer, the call that takes a query away; an empty string would be
  // a different call.
  std::vector<std::optional<std::string>> setQuery;
  std::vector<std::string> tested;
  int counted = 0;
};
// Globals, because the host's services are plain functions with no context argument. gHostServices
// keeps the table as it was before the recorders went in, and the recorders call through it.
QueryCalls gCalls;
HostServiceTable gHostServices;

std::int32_t QF_CALL recordSetQuery(const char* text) {
  gCalls.setQuery.push_back(text ? std::optional<std::string>(text) : std::nullopt);
  return gHostServices.setQuery(text);
}
std::int32_t QF_CALL recordQueryCount() {
  ++gCalls.counted;
  return gHostServices.queryCount();
}
std::int32_t QF_CALL recordOptimizability(const char* text) {
  gCalls.tested.emplace_back(text ? text : "<null>");
  return gHostServices.optimizability(text);
}

class FilterDialogTest : public DriverTest {
 protected:
  // The base fixture comes first, before the engine's service table is used. The table must be
  // copied before its entries are replaced: a copy made later would hold the recorders, which
  // would then call themselves without end.
  void SetUp() override {
    DriverTest::SetUp();
    gCalls = {};
    HostServiceTable& services = engine().services();
    gHostServices = services;
    services.setQuery = recordSetQuery;
    services.queryCount = recordQueryCount;
    services.optimizability = recordOptimizability;
  }
  // The host's own services go back before the base fixture tears down, so nothing done there is
  // recorded.
  void TearDown() override {
    engine().services() = gHostServices;
    DriverTest::TearDown();
  }

  // PEOPLE: three fields the list shows and a memo it leaves out; with
  // `orders`, tags on the character NAME and the numeric AGE.
  WORKAREA* openPeople(bool queries, bool orders = false) {
    DbfBuilder table;
    table.version(0xF5).field("NAME", 'C', 10).field("AGE", 'N', 3).field("BORN", 'D', 8).field("NOTE", 'M', 10);
    const char* people[][3] = {{"ALICE", "34", "19900101"}, {"BOB", "25", "19990202"}, {"CAROL", "41", "19830303"},
                               {"DAVE", "30", "19940404"},  {"ERIN", "52", "19720505"}};
    for (auto& person : people) table.record({person[0], person[1], person[2], ""});
    table.write(path("people.dbf"));
    // NOTE is a memo field, whose texts live in a .fpt file of the table's name, so that file is
    // written before the table is opened.
    MemoBuilder().write(path("people.fpt"));
    WORKAREA* wa = openTable("people.dbf");
    if (wa == nullptr) return nullptr;
    // Helps pick the layout: with 1 and tags on the table the dialog has the order list and Count,
    // while the tests that pass false get the plain one.
    wa->queryBuilderSwitch = queries ? 1 : 0;
    if (orders) {
      OrderCalls calls(m());
      // Creation order is list order: NAME becomes row 0 of the order list and AGE row 1.
      EXPECT_EQ(calls.create(wa, {.key = "NAME", .tag = "NAME"}), 1);
      EXPECT_EQ(calls.create(wa, {.key = "AGE", .tag = "AGE"}), 1);
    }
    return wa;
  }

  DialogRun run(WORKAREA* wa, const char* initial, const std::function<void(HWND)>& script) {
    // The host's query services are told no area, so they work on the selected one; without this
    // they could act on another area than the dialog's.
    task().select(wa->areaNumber);
    return runWithDialog([&] { return m().dbfFilterDlg(wa, 0, const_cast<char*>(initial)); }, script);
  }

  std::string filterText(WORKAREA* wa) {
    char text[600] = {};
    m().dbfFilterText(wa, text);
    return text;
  }
  bool hasQuery(WORKAREA* wa) { return wa->dbfArea->queryExpression != nullptr; }
  // Keeps a null pointer apart from an empty text; the dialog leaves null after Cancel.
  std::string builderText(WORKAREA* wa) { return wa->builderText ? wa->builderText : "<null>"; }
};

std::string controlText(HWND dialog, int id) { return windowTitle(GetDlgItem(dialog, id)); }

// A control's rectangle in dialog units, as its template placed it.
RECT dialogUnits(HWND dialog, int id) {
  // The result is not an ordinary rectangle: left and top are the position, but right and bottom
  // hold the width and height.
  RECT r{};
  HWND control = GetDlgItem(dialog, id);
  GetWindowRect(control, &r);
  MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&r), 2);
  // MapDialogRect turns 4 by 8 dialog units into the dialog's base units in pixels, which depend
  // on its font. Were they 6 by 13, a left edge at 24 pixels would be 24 * 4 / 6 = 16 units.
  RECT unit{0, 0, 4, 8};
  MapDialogRect(dialog, &unit);
  return {MulDiv(r.left, 4, unit.right), MulDiv(r.top, 8, unit.bottom), MulDiv(r.right - r.left, 4, unit.right),
          MulDiv(r.bottom - r.top, 8, unit.bottom)};
}

struct Placed {
  int id;
  const char* text;  // null: not checked
  int x, y, width, height;
};

// ASSERT_NE returns from this function only, so a missing control ends the layout check, but the
// script goes on and can still close the dialog.
void expectLayout(HWND dialog, const std::vector<Placed>& controls) {
  for (const Placed& c : controls) {
    ASSERT_NE(GetDlgItem(dialog, c.id), nullptr) << c.id;
    RECT r = dialogUnits(dialog, c.id);
    // One unit of slack, since a position rounded to pixels and back need not return exactly.
    EXPECT_NEAR(r.left, c.x, 1) << c.id;
    EXPECT_NEAR(r.top, c.y, 1) << c.id;
    EXPECT_NEAR(r.right, c.width, 1) << c.id;
    EXPECT_NEAR(r.bottom, c.height, 1) << c.id;
    if (c.text != nullptr) EXPECT_EQ(controlText(dialog, c.id), c.text) << c.id;
  }
}

TEST_F(FilterDialogTest, LayoutWithOrdersPlacesItsControls) {
  WORKAREA* wa = openPeople(true, true);
  ASSERT_NE(wa, nullptr);
  DialogRun ran = run(wa, nullptr, [](HWND dialog) {
    EXPECT_EQ(windowTitle(dialog).rfind("Filter Builder: ", 0), 0u);
    expectLayout(dialog, {{QF_ID_FIELD_LIST, nullptr, 4, 16, 107, 136},
                          {QF_ID_FUNCTION_LIST, nullptr, 117, 16, 57, 136},
                          {QF_ID_ORDER_LIST, nullptr, 180, 16, 126, 94},
                          {QF_ID_EQUAL, "=", 180, 116, 17, 13},
                          {QF_ID_LESS, "<", 197, 116, 17, 13},
                          {QF_ID_GREATER, ">", 214, 116, 17, 13},
                          {QF_ID_LESS_EQUAL, "<=", 180, 129, 17, 13},
                          {QF_ID_GREATER_EQUAL, ">=", 197, 129, 17, 13},
                          {QF_ID_NOT_EQUAL, "<>", 214, 129, 17, 13},
                          {QF_ID_CONTAINED, "$", 180, 142, 17, 13},
                          {QF_ID_LEFT_PARENTHESIS, "(", 197, 142, 17, 13},
                          {QF_ID_RIGHT_PARENTHESIS, ")", 214, 142, 17, 13},
                          {QF_ID_AND, ".AND.", 232, 116, 24, 13},
                          {QF_ID_OR, ".OR.", 232, 128, 24, 13},
                          {QF_ID_NOT, ".NOT.", 232, 140, 24, 13},
                          {QF_ID_EXPRESSION, nullptr, 4, 164, 252, 13}});
    EXPECT_EQ(controlText(dialog, QF_ID_EXECUTE), "&Execute");
    EXPECT_EQ(controlText(dialog, IDCANCEL), "Cancel");
    EXPECT_EQ(controlText(dialog, QF_ID_COUNT), "&Count");
    EXPECT_EQ(controlText(dialog, QF_ID_TEST), "&Test");
    for (int id : {QF_ID_EXECUTE, IDCANCEL, QF_ID_COUNT, QF_ID_TEST}) EXPECT_NEAR(dialogUnits(dialog, id).left, 260, 1);
    EXPECT_NEAR(dialogUnits(dialog, QF_ID_TEST).top, 164, 1);
    // The lists sit sunken in frames two pixels deep: shadow on the left and
    // top, white on the right and bottom.
    Sleep(300);
    COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), white = RGB(255, 255, 255);
    HDC dc = GetDC(dialog);
    for (int id : {QF_ID_FIELD_LIST, QF_ID_FUNCTION_LIST, QF_ID_ORDER_LIST}) {
      RECT r{};
      GetWindowRect(GetDlgItem(dialog, id), &r);
      MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&r), 2);
      int midX = (r.left + r.right) / 2, midY = (r.top + r.bottom) / 2;
      // Ring 1 is the pixel next to the list, ring 2 the one beyond. The rectangle's right and
      // bottom edges lie just outside the window, so for a list from 10 to 50 ring 1 is pixel 9 on
      // the left and pixel 50 on the right.
      for (int ring = 1; ring <= 2; ++ring) {
        EXPECT_EQ(GetPixel(dc, r.left - ring, midY), shadow) << id << " ring " << ring;
        EXPECT_EQ(GetPixel(dc, midX, r.top - ring), shadow) << id << " ring " << ring;
        EXPECT_EQ(GetPixel(dc, r.right - 1 + ring, midY), white) << id << " ring " << ring;
        EXPECT_EQ(GetPixel(dc, midX, r.bottom - 1 + ring), white) << id << " ring " << ring;
      }
      // A third step out must have left the shadow, or the frame is deeper than two pixels.
      EXPECT_NE(GetPixel(dc, r.left - 3, midY), shadow) << id;
    }
    ReleaseDC(dialog, dc);
    press(dialog, IDCANCEL);
  });
  EXPECT_TRUE(ran.found);
  EXPECT_EQ(ran.result, 0);
}

// No tags and no queries: there is no order list and no Count button, and the expression box is a
// multi-line edit.
TEST_F(FilterDialogTest, PlainLayoutPlacesItsControls) {
  WORKAREA* wa = openPeople(false);
  ASSERT_NE(wa, nullptr);
  DialogRun ran = run(wa, nullptr, [](HWND dialog) {
    expectLayout(dialog, {{QF_ID_FIELD_LIST, nullptr, 8, 16, 140, 136},
                          {QF_ID_FUNCTION_LIST, nullptr, 164, 16, 72, 136},
                          {QF_ID_EQUAL, "=", 252, 16, 17, 13},
                          {QF_ID_RIGHT_PARENTHESIS, ")", 286, 42, 17, 13},
                          {QF_ID_AND, ".AND.", 252, 68, 48, 13},
                          {QF_ID_OR, ".OR.", 252, 80, 48, 13},
                          {QF_ID_NOT, ".NOT.", 252, 92, 48, 13},
                          {QF_ID_EXPRESSION, nullptr, 8, 168, 292, 20}});
    // The pointer of the virtual display rests at its middle, where this
    // layout has no control: the first help text is still shown.
    EXPECT_EQ(statusText(dialog), "Filter expression entry box");
    EXPECT_EQ(GetDlgItem(dialog, QF_ID_ORDER_LIST), nullptr);
    EXPECT_EQ(GetDlgItem(dialog, QF_ID_COUNT), nullptr);
    EXPECT_EQ(controlText(dialog, QF_ID_EXECUTE), "&Go");
    EXPECT_EQ(controlText(dialog, QF_ID_TEST), "&Test Syntax");
    EXPECT_NEAR(dialogUnits(dialog, QF_ID_EXECUTE).top, 144, 1);
    EXPECT_NEAR(dialogUnits(dialog, IDCANCEL).top, 132, 1);
    EXPECT_NEAR(dialogUnits(dialog, QF_ID_TEST).top, 120, 1);
    EXPECT_TRUE(GetWindowLongA(GetDlgItem(dialog, QF_ID_EXPRESSION), GWL_STYLE) & ES_MULTILINE);
    press(dialog, IDCANCEL);
  });
  EXPECT_TRUE(ran.found);
}

TEST_F(FilterDialogTest, ListsFieldsFunctionsAndOrdersWithTheirHelp) {
  WORKAREA* wa = openPeople(true, true);
  ASSERT_NE(wa, nullptr);
  // A string literal, lent to the area for this run; it is taken out again below before the area
  // is torn down.
  wa->builderTitle = const_cast<char*>("Pick people");
  run(wa, "AGE > 1", [](HWND dialog) {
    EXPECT_EQ(windowTitle(dialog), "Pick people");
    EXPECT_EQ(rows(dialog, QF_ID_FIELD_LIST),
              (std::vector<std::string>{"NAME\tC\t10\t0", "AGE\tN\t3\t0", "BORN\tD\t8\t0"}));
    std::vector<std::string> functions = rows(dialog, QF_ID_FUNCTION_LIST);
    ASSERT_EQ(functions.size(), ui::kFunctionRows.size());
    for (std::size_t i = 0; i < functions.size(); ++i) EXPECT_EQ(functions[i], ui::kFunctionRows[i].row);
    // Tags and keys come out in lower case, though they were created in upper case.
    EXPECT_EQ(rows(dialog, QF_ID_ORDER_LIST), (std::vector<std::string>{"name\tname", "age\tage"}));
    for (int list : {QF_ID_FIELD_LIST, QF_ID_FUNCTION_LIST, QF_ID_ORDER_LIST})
      EXPECT_EQ(SendMessageA(GetDlgItem(dialog, list), LB_GETCURSEL, 0, 0), 0) << list;
    EXPECT_EQ(expressionText(dialog), "AGE > 1");

    hover(dialog, QF_ID_FIELD_LIST);
    EXPECT_EQ(statusText(dialog), "List of field names available with type, length, and decimals");
    hover(dialog, QF_ID_COUNT);
    EXPECT_EQ(statusText(dialog), "Count number of items in filter");
    hover(dialog, QF_ID_ORDER_LIST);
    EXPECT_EQ(statusText(dialog), "Tag is index name - indexed on expression");
    hover(dialog, QF_ID_CONTAINED);
    EXPECT_EQ(statusText(dialog), "is contained in");
    hover(dialog, QF_ID_EXPRESSION);
    EXPECT_EQ(statusText(dialog), "Filter expression entry box");
    // For the function list the help is that of the selected row, at first ALLTRIM in row 0.
    // Selecting row 11 then changes the text with no new hover.
    hover(dialog, QF_ID_FUNCTION_LIST);
    EXPECT_EQ(statusText(dialog), "ALLTRIM(CharField) trims leading and trailing spaces");
    selectRow(dialog, QF_ID_FUNCTION_LIST, 11);
    EXPECT_EQ(statusText(dialog), "LEFT(CharField, Length) returns leftmost characters");
    press(dialog, IDCANCEL);
  });
  wa->builderTitle = nullptr;
}

TEST_F(FilterDialogTest, InsertsFieldsOperatorsAndFunctionsAtTheCaret) {
  WORKAREA* wa = openPeople(false);
  ASSERT_NE(wa, nullptr);
  run(wa, nullptr, [](HWND dialog) {
    // A character field: the caret lands between the quotes.
    chooseRow(dialog, QF_ID_FIELD_LIST, 0);
    EXPECT_EQ(expressionText(dialog), "NAME");
    // The type of the field chosen last is remembered and decides the insertion, hence the quotes.
    // The text is then 9 characters long and the caret one back from its end, at 8.
    press(dialog, QF_ID_EQUAL);
    EXPECT_EQ(expressionText(dialog), "NAME = ''");
    EXPECT_EQ(caretPosition(dialog), 8);
    press(dialog, QF_ID_AND);  // typed between the quotes, as a person would
    EXPECT_EQ(expressionText(dialog), "NAME = ' .AND. '");

    // A numeric field, chosen with the space bar: the operator alone.
    typeText(dialog, "");
    chooseRowWithSpace(dialog, QF_ID_FIELD_LIST, 1);
    EXPECT_EQ(expressionText(dialog), "AGE");
    // Choosing AGE replaces the remembered type, so no quotes come. With no step back the caret
    // stays at the end, 7.
    press(dialog, QF_ID_GREATER_EQUAL);
    EXPECT_EQ(expressionText(dialog), "AGE >= ");
    EXPECT_EQ(caretPosition(dialog), 7);
    // LEN() goes in at 7 and makes 12 characters; one step back puts the caret at 11, between the
    // parentheses.
    chooseRow(dialog, QF_ID_FUNCTION_LIST, 12);
    EXPECT_EQ(expressionText(dialog), "AGE >= LEN()");
    EXPECT_EQ(caretPosition(dialog), 11);

    typeText(dialog, "X");
    press(dialog, QF_ID_NOT);
    EXPECT_EQ(expressionText(dialog), "X (.NOT.  )");
    EXPECT_EQ(caretPosition(dialog), 10);
    typeText(dialog, "");
    // " (" and ") " join to " () " because neither button steps back.
    press(dialog, QF_ID_LEFT_PARENTHESIS);
    press(dialog, QF_ID_RIGHT_PARENTHESIS);
    EXPECT_EQ(expressionText(dialog), " () ");
    typeText(dialog, "");
    press(dialog, QF_ID_OR);
    EXPECT_EQ(expressionText(dialog), " .OR. ");
    press(dialog, IDCANCEL);
  });
}

TEST_F(FilterDialogTest, InsertsACharacterTagAsQkeyvalAndANumericOneAsItsKey) {
  WORKAREA* wa = openPeople(true, true);
  ASSERT_NE(wa, nullptr);
  run(wa, nullptr, [](HWND dialog) {
    // The key's type decides: NAME has a character key and goes in as QKEYVAL with its tag, AGE a
    // numeric one and goes in as the bare key.
    chooseRow(dialog, QF_ID_ORDER_LIST, 0);
    EXPECT_EQ(expressionText(dialog), "QKEYVAL('name')");
    typeText(dialog, "");
    chooseRowWithSpace(dialog, QF_ID_ORDER_LIST, 1);
    EXPECT_EQ(expressionText(dialog), "age");
    press(dialog, IDCANCEL);
  });
}

TEST_F(FilterDialogTest, TestShowsHowFarTheExpressionCanBeOptimized) {
  WORKAREA* wa = openPeople(true, true);
  ASSERT_NE(wa, nullptr);
  run(wa, nullptr, [](HWND dialog) {
    hover(dialog, QF_ID_EXPRESSION);
    press(dialog, QF_ID_TEST);  // nothing typed: nothing asked
    EXPECT_EQ(statusText(dialog), "Filter expression entry box");
    // The AGE tag answers the comparison on AGE, while no tag has LEFT(NAME, 1) as its key. The
    // first term alone can be fully optimized, the second not at all, and both joined only in
    // part.
    typeText(dialog, "AGE > 30");
    press(dialog, QF_ID_TEST);
    EXPECT_EQ(statusText(dialog), "Expression can be fully optimized.");
    typeText(dialog, "AGE > 30 .AND. LEFT(NAME, 1) = 'A'");
    press(dialog, QF_ID_TEST);
    EXPECT_EQ(statusText(dialog), "Expression can be partially optimized.");
    typeText(dialog, "LEFT(NAME, 1) = 'A'");
    press(dialog, QF_ID_TEST);
    EXPECT_EQ(statusText(dialog), "Expression cannot be optimized.");
    press(dialog, IDCANCEL);
  });
  EXPECT_EQ(gCalls.tested,
            (std::vector<std::string>{"AGE > 30", "AGE > 30 .AND. LEFT(NAME, 1) = 'A'", "LEFT(NAME, 1) = 'A'"}));
  // Test asks and shows but sets nothing, and so Cancel has no query to remove.
  EXPECT_TRUE(gCalls.setQuery.empty());
  EXPECT_FALSE(hasQuery(wa));
}

TEST_F(FilterDialogTest, CountShowsTheRecordsAndCancelRemovesTheQuery) {
  WORKAREA* wa = openPeople(true, true);
  ASSERT_NE(wa, nullptr);
  DialogRun ran = run(wa, nullptr, [&](HWND dialog) {
    typeText(dialog, "AGE > 30");
    press(dialog, QF_ID_COUNT);
    // ALICE, CAROL and ERIN are over 30; DAVE, exactly 30, is not. The number is set right in
    // seven places.
    EXPECT_EQ(statusText(dialog), "      3 records found");
    EXPECT_TRUE(hasQuery(wa));
    typeText(dialog, "NAME = 'BOB'");
    press(dialog, QF_ID_COUNT);
    EXPECT_EQ(statusText(dialog), "      1 records found");
    typeText(dialog, "");
    press(dialog, QF_ID_COUNT);  // nothing to count: no filter
    EXPECT_EQ(statusText(dialog), "Error. No filter set.");
    typeText(dialog, "NAME = ");
    press(dialog, QF_ID_COUNT);  // the host refuses the text
    EXPECT_EQ(statusText(dialog), "Error. No filter set.");
    typeText(dialog, "AGE < 30");
    press(dialog, QF_ID_COUNT);
    EXPECT_EQ(statusText(dialog), "      1 records found");
    press(dialog, IDCANCEL);
  });
  EXPECT_EQ(ran.result, 0);
  EXPECT_EQ(builderText(wa), "<null>");
  // Count was pressed five times but handed on four texts: the empty box never reached the host.
  // The fifth call is Cancel's.
  ASSERT_EQ(gCalls.setQuery.size(), 5u);
  EXPECT_EQ(gCalls.setQuery[0], "AGE > 30");
  EXPECT_EQ(gCalls.setQuery[1], "NAME = 'BOB'");
  EXPECT_EQ(gCalls.setQuery[2], "NAME = ");
  EXPECT_EQ(gCalls.setQuery[3], "AGE < 30");
  EXPECT_EQ(gCalls.setQuery[4], std::nullopt);  // Cancel takes the query away
  // One less than the texts, because the host is not asked to count after it refused "NAME = ".
  EXPECT_EQ(gCalls.counted, 3);
  EXPECT_FALSE(hasQuery(wa));
  EXPECT_EQ(recCount(wa), 5);
}

TEST_F(FilterDialogTest, ExecuteSetsTheQueryAndHandsBackTheText) {
  WORKAREA* wa = openPeople(true, true);
  ASSERT_NE(wa, nullptr);
  DialogRun ran = run(wa, nullptr, [&](HWND dialog) {
    // Here an empty box is refused and the dialog stays open, unlike the plain layout, where Go
    // with nothing typed ends it.
    press(dialog, QF_ID_EXECUTE);  // nothing typed: the dialog stays
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_EQ(statusText(dialog), "Error. No filter set.");
    typeText(dialog, "AGE > 30");
    press(dialog, QF_ID_EXECUTE);
  });
  EXPECT_FALSE(ran.leftOpen);
  EXPECT_EQ(ran.result, 1);
  ASSERT_NE(wa->builderText, nullptr);
  // The text is not a copy made for the caller: builderText points into the task's scratch buffer,
  // so it lasts only until that buffer is next written.
  EXPECT_EQ(wa->builderText, task().context().scratchText);
  EXPECT_EQ(builderText(wa), "AGE > 30");
  // The null calls come first and clear any query; the text is the last call, so the query it sets
  // stands.
  EXPECT_EQ(gCalls.setQuery, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, "AGE > 30"}));
  EXPECT_TRUE(hasQuery(wa));
  std::int32_t count = 1;
  EXPECT_EQ(m().dbfQueryCount(wa, &count), 1);
  EXPECT_EQ(count, 3);
}

TEST_F(FilterDialogTest, GoInThePlainLayoutEndsWithTheTextOrNone) {
  WORKAREA* wa = openPeople(false);
  ASSERT_NE(wa, nullptr);
  DialogRun empty = run(wa, "", [](HWND dialog) { press(dialog, QF_ID_EXECUTE); });
  // Go on an empty box is a valid answer, no filter: the result is 1, as for a text, but
  // builderText is null. A caller has to look at both.
  EXPECT_EQ(empty.result, 1);
  EXPECT_EQ(builderText(wa), "<null>");
  DialogRun typed = run(wa, nullptr, [](HWND dialog) {
    typeText(dialog, "AGE > 30");
    press(dialog, QF_ID_EXECUTE);
  });
  EXPECT_EQ(typed.result, 1);
  EXPECT_EQ(builderText(wa), "AGE > 30");
  // The last result, handed back as the next dialog's start.
  DialogRun again = run(wa, wa->builderText, [](HWND dialog) {
    // The start text is the area's own builderText, a field this run sets back to null on Cancel,
    // so the dialog must take the text over before it clears anything.
    EXPECT_EQ(expressionText(dialog), "AGE > 30");
    press(dialog, IDCANCEL);
  });
  EXPECT_EQ(again.result, 0);
  EXPECT_EQ(builderText(wa), "<null>");
  // The plain layout applies nothing itself: the host applies the text.
  EXPECT_EQ(gCalls.setQuery, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
  EXPECT_EQ(task().context().scratchText[0], '\0');
  EXPECT_FALSE(hasQuery(wa));
}

TEST_F(FilterDialogTest, OffersAliasesInPlaceOfFieldNames) {
  WORKAREA* wa = openPeople(false);
  ASSERT_NE(wa, nullptr);
  // Four cases: two ordinary fields, a memo field, and a number past the table's four fields. The
  // memo is accepted as an alias, though the list leaves it out; the last is refused with 1500.
  FILTERALIAS surname{}, years{}, note{}, wrong{};
  std::strcpy(surname.alias, "Surname");
  std::strcpy(surname.fieldName, "NAME");
  surname.fieldNumber = 1;
  std::strcpy(years.alias, "Years");
  std::strcpy(years.fieldName, "AGE");
  years.fieldNumber = 2;
  std::strcpy(note.alias, "Remarks");
  std::strcpy(note.fieldName, "NOTE");
  note.fieldNumber = 4;
  std::strcpy(wrong.alias, "Nothing");
  std::strcpy(wrong.fieldName, "NONE");
  wrong.fieldNumber = 9;
  EXPECT_EQ(m().dbfFilterAlias(wa, &surname), 1);
  EXPECT_EQ(m().dbfFilterAlias(wa, &years), 1);
  EXPECT_EQ(m().dbfFilterAlias(wa, &note), 1);
  EXPECT_EQ(m().dbfFilterAlias(wa, &wrong), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{1500});
  ASSERT_NE(wa->filterAliases, nullptr);
  EXPECT_EQ(wa->filterAliases->fieldIndex, 0);
  EXPECT_STREQ(wa->filterAliases->next->type, "N");
  EXPECT_EQ(wa->filterAliases->next->length, 3);

  run(wa, nullptr, [](HWND dialog) {
    // Once there are aliases, a field without one is not listed: BORN is missing.
    EXPECT_EQ(rows(dialog, QF_ID_FIELD_LIST),
              (std::vector<std::string>{"Surname\tNAME\tC\t10\t0", "Years\tAGE\tN\t3\t0"}));
    // Rows with the alias column in front are longer, so the list gets a horizontal scroll range.
    EXPECT_GT(SendMessageA(GetDlgItem(dialog, QF_ID_FIELD_LIST), LB_GETHORIZONTALEXTENT, 0, 0), 0);
    hover(dialog, QF_ID_FIELD_LIST);
    EXPECT_EQ(statusText(dialog), "List of field alias names available with field name, type, length, and decimals");
    chooseRow(dialog, QF_ID_FIELD_LIST, 0);
    // The operator's quotes come from the type of the aliased field, and the text gets the field
    // name NAME, not Surname.
    press(dialog, QF_ID_NOT_EQUAL);
    EXPECT_EQ(expressionText(dialog), "NAME <> ''");
    press(dialog, IDCANCEL);
  });
  EXPECT_EQ(wa->filterAliases, nullptr);  // spent by the dialog
}

TEST_F(FilterDialogTest, StatusBarOfTheDialogAndItsClassComeAndGo) {
  WORKAREA* wa = openPeople(false);
  ASSERT_NE(wa, nullptr);
  // The count goes from 0 to 1 while the dialog is up and back to 0 after, so the window class is
  // there only as long as a dialog needs it.
  EXPECT_EQ(ui::statusBarRegistrations(), 0);
  run(wa, nullptr, [](HWND dialog) {
    HWND bar = GetDlgItem(dialog, QF_ID_STATUS_BAR);
    ASSERT_NE(bar, nullptr);
    char className[32] = {};
    GetClassNameA(bar, className, sizeof className);
    EXPECT_STREQ(className, "StatusBarClass");
    // WS_VISIBLE is masked out because visibility is checked on its own below; 0x40000000 is
    // WS_CHILD.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(bar, GWL_STYLE)) & ~WS_VISIBLE, 0x40000001u);
    EXPECT_TRUE(IsWindowVisible(bar));
    EXPECT_EQ(ui::statusBarRegistrations(), 1);
    // The bar keeps a global memory handle in its window's extra bytes; the state may be read only
    // between GlobalLock and GlobalUnlock.
    auto handle = reinterpret_cast<HGLOBAL>(GetWindowLongPtrA(bar, ui::kStateBlockSlot));
    auto* state = static_cast<ui::StatusBarState*>(GlobalLock(handle));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->textColour, RGB(0, 0, 255));
    EXPECT_NE(state->customFont, 0);
    EXPECT_STREQ(state->font.lfFaceName, "Helv");
    EXPECT_EQ(state->font.lfHeight, 10);
    EXPECT_EQ(state->font.lfWeight, 500);
    GlobalUnlock(handle);
    // Docked at the bottom of the dialog's client area.
    RECT client{}, placed{};
    GetClientRect(dialog, &client);
    GetWindowRect(bar, &placed);
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&placed), 2);
    // The bar reaches one pixel below the client area, so in a client area 200 high its bottom is
    // 201.
    EXPECT_EQ(placed.bottom, client.bottom + 1);
    EXPECT_EQ(placed.right - placed.left, client.right);
    press(dialog, IDCANCEL);
  });
  EXPECT_EQ(ui::statusBarRegistrations(), 0);
  WNDCLASSA info{};
  EXPECT_FALSE(GetClassInfoA(ui::driverInstance(), ui::kStatusBarClass, &info));
}

// ---------------------------------------------------------------- bad input

TEST_F(FilterDialogTest, AnAreaWithoutATableOpensNoDialog) {
  WORKAREA* wa = newArea();
  ASSERT_NE(wa, nullptr);
  // The call returns without a window, and the driver then sets its event, which spares the worker
  // its full wait. The empty script is never run.
  DialogRun ran = runWithDialog([&] { return m().dbfFilterDlg(wa, 0, nullptr); }, [](HWND) {});
  EXPECT_FALSE(ran.found);
  EXPECT_EQ(ran.result, 0);
  EXPECT_FALSE(takeErrorCodes().empty());
  EXPECT_EQ(ui::statusBarRegistrations(), 0);
}

TEST_F(FilterDialogTest, ATableWithoutFieldsListsNone) {
  // A header and its terminator, no descriptors, records of one byte.
  std::vector<std::uint8_t> bytes(32, 0);
  bytes[0] = 0x03;
  // The header length is 32 bytes plus the one terminator byte, 33, and the record length is 1 for
  // the deletion mark alone.
  bytes[8] = 33;
  bytes[10] = 1;
  bytes.push_back(0x0D);
  bytes.push_back(0x1A);
  writeFileBytes(path("bare.dbf"), bytes);
  WORKAREA* wa = openTable("bare.dbf");
  ASSERT_NE(wa, nullptr);
  DialogRun ran = run(wa, nullptr, [](HWND dialog) {
    EXPECT_TRUE(rows(dialog, QF_ID_FIELD_LIST).empty());
    chooseRow(dialog, QF_ID_FIELD_LIST, 0);
    chooseRowWithSpace(dialog, QF_ID_FIELD_LIST, 0);
    EXPECT_EQ(expressionText(dialog), "");
    // No field was chosen, so there is no type and the operator comes without quotes. Go hands the
    // text back without judging it.
    press(dialog, QF_ID_EQUAL);
    EXPECT_EQ(expressionText(dialog), " = ");
    press(dialog, QF_ID_EXECUTE);
  });
  EXPECT_EQ(ran.result, 1);
  EXPECT_EQ(builderText(wa), " = ");
}

TEST_F(FilterDialogTest, ManyFieldsAndLongNamesAreAllListed) {
  DbfBuilder table;
  for (int i = 1; i <= 250; ++i) {
    char name[11];
    std::snprintf(name, sizeof name, "FIELD%05d", i);  // ten characters
    // Odd numbers are character fields and even ones numeric; row 249 holds number 250, hence its
    // N.
    table.field(name, i % 2 ? 'C' : 'N', 4);
  }
  table.write(path("wide.dbf"));
  WORKAREA* wa = openTable("wide.dbf");
  ASSERT_NE(wa, nullptr);
  run(wa, nullptr, [](HWND dialog) {
    std::vector<std::string> listed = rows(dialog, QF_ID_FIELD_LIST);
    ASSERT_EQ(listed.size(), 250u);
    EXPECT_EQ(listed[0], "FIELD00001\tC\t4\t0");
    EXPECT_EQ(listed[249], "FIELD00250\tN\t4\t0");
    chooseRow(dialog, QF_ID_FIELD_LIST, 249);
    EXPECT_EQ(expressionText(dialog), "FIELD00250");
    press(dialog, IDCANCEL);
  });
}

TEST_F(FilterDialogTest, ALongExpressionIsCutToTheBoxesLimit) {
  WORKAREA* wa = openPeople(false);
  ASSERT_NE(wa, nullptr);
  std::string initial(4000, 'A');
  DialogRun ran = run(wa, initial.c_str(), [](HWND dialog) {
    // The limit holds for the start text as well as for insertions: 255 of the 4000 characters
    // remain.
    EXPECT_EQ(expressionText(dialog), std::string(255, 'A'));
    // The list's number arrives with BN_CLICKED, which is 0, and must not be taken for a button.
    press(dialog, QF_ID_FUNCTION_LIST);  // not a button: nothing happens
    chooseRow(dialog, QF_ID_FUNCTION_LIST, 0);  // the box is full
    EXPECT_EQ(expressionText(dialog).size(), 255u);
    press(dialog, QF_ID_EXECUTE);
  });
  EXPECT_EQ(ran.result, 1);
  EXPECT_EQ(builderText(wa), std::string(255, 'A'));
}

TEST_F(FilterDialogTest, CancelAfterTestLeavesTheFilterAndNoGdiObjects) {
  WORKAREA* wa = openPeople(true, true);
  ASSERT_NE(wa, nullptr);
  task().select(wa->areaNumber);
  ASSERT_NE(gHostServices.setFilter("AGE > 26"), 0);
  ASSERT_EQ(filterText(wa), "AGE > 26");
  // The first dialog makes what a process makes once (fonts, classes).
  run(wa, nullptr, [](HWND dialog) { press(dialog, IDCANCEL); });
  DWORD before = gdiObjects();
  DialogRun ran = run(wa, "AGE > 40", [](HWND dialog) {
    press(dialog, QF_ID_TEST);
    hover(dialog, QF_ID_FIELD_LIST);
    chooseRow(dialog, QF_ID_FUNCTION_LIST, 3);
    // Forces a full repaint, so that whatever GDI objects the drawing makes are part of the count.
    InvalidateRect(dialog, nullptr, TRUE);
    UpdateWindow(dialog);
    press(dialog, IDCANCEL);
  });
  EXPECT_EQ(ran.result, 0);
  EXPECT_EQ(gdiObjects(), before);
  EXPECT_EQ(filterText(wa), "AGE > 26");
  // Cancel makes no null call here, as Count was not pressed and had set no query.
  EXPECT_TRUE(gCalls.setQuery.empty());
  EXPECT_EQ(gCalls.tested, std::vector<std::string>{"AGE > 40"});
  EXPECT_EQ(builderText(wa), "<null>");
}

}  // namespace
}  // namespace qf::test::gui
