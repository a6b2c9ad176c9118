// Pictures of the Filter Builder's two layouts and the status bar's three
// looks for docs/ui.md, made by scripts/ui-screenshots.sh, which names the
// folder in QF_SCREENSHOTS. Without it these tests skip.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "res/filter_builder_ids.h"
#include "support/driver_fixture.h"
#include "support/order_calls.h"
#include "support/table_builder.h"
#include "ui/gui/dialog_driver.h"
#include "ui/gui/window_picture.h"
#include "ui/status_bar.h"

namespace qf::test::gui {
namespace {

// An unset variable and an empty one both give an empty string, which SetUp takes as the sign to
// skip.
std::string screenshotFolder() {
  const char* folder = std::getenv("QF_SCREENSHOTS");
  return folder != nullptr ? folder : "";
}

// Lets the dialog's thread paint what the last message changed.
void settle() { Sleep(400); }

// The virtual display's pointer rests at its middle, over the centred
// dialog, where it would keep showing the help of what lies under it: the
// dialog moves out of its way for the pictures.
void clearOfThePointer(HWND dialog) {
  // Moves the dialog to the screen's top left corner. The flags make the call ignore the zero size
  // and the null insert-after window.
  SetWindowPos(dialog, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  settle();
}

// Waits before capturing, so the picture shows the result of the last driver step. A failed write
// is reported with its file name, but the test goes on to its remaining pictures.
void save(HWND window, const std::string& name) {
  settle();
  Picture picture = captureWindow(window);
  std::string file = screenshotFolder() + "/" + name;
  EXPECT_TRUE(writePng(file, picture)) << file;
}

class Screenshots : public DriverTest {
 protected:
  // The skip returns from SetUp before the base fixture has set anything up, and googletest then
  // leaves out the test body.
  void SetUp() override {
    if (screenshotFolder().empty()) GTEST_SKIP() << "QF_SCREENSHOTS names no folder";
    DriverTest::SetUp();
  }

  // Writes a four-row customer table, opens it and selects its work area. With queries set it also
  // turns on the area's query switch and creates orders on UPPER(NAME) and BALANCE, the two keys
  // the optimizable filter compares. Returns null when the table does not open, so callers assert
  // on the result first.
  WORKAREA* openCustomers(bool queries) {
    DbfBuilder table;
    table.field("NAME", 'C', 20).field("CITY", 'C', 15).field("BALANCE", 'N', 10, 2).field("SINCE", 'D', 8);
    const char* rows[][4] = {{"Ada Byron", "London", "120.50", "19990101"},
                             {"Carl Gauss", "Brunswick", "75.00", "20010315"},
                             {"Emmy Noether", "Erlangen", "310.25", "20050720"},
                             {"Alan Turing", "Wilmslow", "18.00", "20120623"}};
    for (auto& row : rows) table.record({row[0], row[1], row[2], row[3]});
    table.write(path("customer.dbf"));
    WORKAREA* wa = openTable("customer.dbf");
    if (wa == nullptr) return nullptr;
    wa->queryBuilderSwitch = queries ? 1 : 0;
    if (queries) {
      OrderCalls calls(m());
      EXPECT_EQ(calls.create(wa, {.key = "UPPER(NAME)", .tag = "NAME"}), 1);
      EXPECT_EQ(calls.create(wa, {.key = "BALANCE", .tag = "BALANCE"}), 1);
    }
    task().select(wa->areaNumber);
    return wa;
  }
};

TEST_F(Screenshots, FilterBuilderWithOrders) {
  WORKAREA* wa = openCustomers(true);
  ASSERT_NE(wa, nullptr);
  // The first callable opens the dialog and the second drives it, ending with Cancel. Checks
  // inside the second use EXPECT, so a mismatch does not return early and leave out that Cancel.
  DialogRun ran = runWithDialog([&] { return m().dbfFilterDlg(wa, 0, nullptr); }, [](HWND dialog) {
    clearOfThePointer(dialog);
    typeText(dialog, "BALANCE > 50 .AND. UPPER(NAME) >= 'B'");
    press(dialog, QF_ID_TEST);
    EXPECT_EQ(statusText(dialog), "Expression can be fully optimized.");
    save(dialog, "filter-builder-101-test.png");
    press(dialog, QF_ID_COUNT);
    // BALANCE > 50 keeps Ada, Carl and Emmy; UPPER(NAME) >= 'B' then drops ADA BYRON, which leaves
    // two.
    EXPECT_EQ(statusText(dialog), "      2 records found");
    save(dialog, "filter-builder-101-count.png");
    press(dialog, IDCANCEL);
  });
  EXPECT_TRUE(ran.found);
}

TEST_F(Screenshots, FilterBuilderPlain) {
  WORKAREA* wa = openCustomers(false);
  ASSERT_NE(wa, nullptr);
  DialogRun ran = runWithDialog([&] { return m().dbfFilterDlg(wa, 0, nullptr); }, [](HWND dialog) {
    clearOfThePointer(dialog);
    chooseRow(dialog, QF_ID_FIELD_LIST, 1);
    press(dialog, QF_ID_EQUAL);
    typeText(dialog, "CITY = 'London' .OR. BALANCE > 100");
    press(dialog, QF_ID_TEST);
    // This table was opened without orders, so neither CITY nor BALANCE has a key to search by.
    EXPECT_EQ(statusText(dialog), "Expression cannot be optimized.");
    save(dialog, "filter-builder-102-test.png");
    press(dialog, IDCANCEL);
  });
  EXPECT_TRUE(ran.found);
}

TEST_F(Screenshots, StatusBarLooks) {
  WNDCLASSA wc{};
  // The frame only has to exist and paint its background, so the default window procedure is
  // enough.
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "StatusBarPicture";
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  RegisterClassA(&wc);
  ASSERT_TRUE(ui::registerStatusBarClass());
  HWND frame = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 360, 60, nullptr, nullptr,
                               wc.hInstance, nullptr);
  HWND bar = CreateWindowA(ui::kStatusBarClass, "", WS_CHILD | WS_VISIBLE | ui::kDockAtOffset, 0, 0, 0, 0, frame,
                           nullptr, ui::driverInstance(), nullptr);
  ASSERT_NE(bar, nullptr);
  // The bar's height is known only once it exists, so the frame is fitted to it afterwards. A
  // 26-pixel bar gives a 42-pixel frame, with 8 pixels free above the bar and 8 below.
  RECT placed{};
  GetWindowRect(bar, &placed);
  int height = placed.bottom - placed.top;
  SetWindowPos(frame, nullptr, 0, 0, 360, height + 16, SWP_NOMOVE | SWP_NOZORDER);
  SendMessageA(bar, ui::kPlaceStatusBar, 8, MAKELPARAM(360, height + 16));
  struct Look {
    int code;
    const char* text;
    const char* file;
  } looks[] = {{ui::kRaisedPanel, "Raised panel (1000)", "status-bar-1000.png"},
               {ui::kThinBand, "Thin band (1001)", "status-bar-1001.png"},
               {ui::kPlainBand, "Plain band (1002)", "status-bar-1002.png"}};
  for (const Look& look : looks) {
    SendMessageA(bar, ui::kSetStatusLook, 0, look.code);
    SendMessageA(bar, ui::kSetStatusTextColour, 0, RGB(0, 0, 255));
    SendMessageA(bar, ui::kSetStatusText, 0, reinterpret_cast<LPARAM>(look.text));
    // Erases and paints frame and bar before returning. Both windows belong to this thread, so a
    // pause like the one in settle would not get them painted.
    RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Picture picture = captureWindow(frame);
    std::string file = screenshotFolder() + "/" + look.file;
    EXPECT_TRUE(writePng(file, picture)) << file;
  }
  // Destroying the frame takes its child bar along, so no window of the class is left when the
  // class is released.
  DestroyWindow(frame);
  ui::releaseStatusBarClass();
}

}  // namespace
}  // namespace qf::test::gui
