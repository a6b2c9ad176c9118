// The Filter Builder's dialog procedure and its run: lists filled from the
// host's field services and the area's orders, insertions into the
// expression box, and Test, Count, Execute/Go and Cancel through the host's
// query services.
#ifdef _WIN32
#include "ui/filter_dialog.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "expr/order_key.h"
#include "frame/driver_state.h"
#include "index/order_records.h"
#include "res/filter_builder_ids.h"
#include "ui/filter_alias_list.h"
#include "ui/filter_builder_rows.h"
#include "ui/filter_builder_texts.h"
#include "ui/filter_dialog_gdi.h"
#include "ui/status_bar.h"
#include "values/value_conversions.h"

namespace qf::ui {

namespace {

// Private message: draw the frames once the default painting is done.
constexpr UINT kDrawFrames = 1500;
// The edit text is read with this much room.
constexpr int kExpressionRoom = 322;
// Applied twice: EM_LIMITTEXT holds back typing, but does not shorten text set by the program, so
// runFilterDialog cuts the initial text itself.
constexpr int kExpressionLimit = 255;

// The one dialog that may run at a time.
struct DialogState {
  // Set with the task before the dialog is created and valid for that run only; neither is owned
  // here.
  WORKAREA* wa = nullptr;
  TaskContext* task = nullptr;
  char fieldType = '\0';     // of the field last inserted
  bool querySet = false;     // a query was set during this dialog
  HWND lastDescribed = nullptr;
  HWND statusBar = nullptr;
  std::string initialText;   // copied before the result buffer it may lie in is cleared
  DialogGdiObjects gdi;
  bool running = false;
};
// The dialog procedure is a plain callback, so its state lives here. It is reset before and after
// each run, and its running flag both refuses a second dialog and lets the procedure act.
DialogState gDialog;

// The same switch picks the dialog layout, so the order list and the setting of a query by Execute
// go together.
bool withOrders() { return gDialog.wa != nullptr && gDialog.wa->queryBuilderSwitch != 0; }
bool withAliases() { return gDialog.wa != nullptr && gDialog.wa->filterAliases != nullptr; }

void showStatus(const char* text) {
  // Messages can arrive before the status bar exists, and its creation can fail; the text is
  // dropped then.
  if (gDialog.statusBar != nullptr) SendMessageA(gDialog.statusBar, kSetStatusText, 0, reinterpret_cast<LPARAM>(text));
}

void clearResult() {
  if (gDialog.task != nullptr) gDialog.task->scratchText[0] = '\0';
}

std::string listRow(HWND list, LRESULT index) {
  LRESULT length = SendMessageA(list, LB_GETTEXTLEN, index, 0);
  if (length == LB_ERR) return {};
  // LB_GETTEXTLEN leaves out the terminator that LB_GETTEXT writes, so a row of 3 characters needs
  // 4 bytes and is then cut back to 3.
  std::string row(static_cast<std::size_t>(length) + 1, '\0');
  length = SendMessageA(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(row.data()));
  row.resize(length == LB_ERR ? 0 : static_cast<std::size_t>(length));
  return row;
}

std::string selectedRow(HWND list) {
  LRESULT index = SendMessageA(list, LB_GETCURSEL, 0, 0);
  // An empty text stands for no selection, which chooseFromList takes as nothing to do.
  return index == LB_ERR ? std::string() : listRow(list, index);
}

std::string expressionText(HWND dialog) {
  char text[kExpressionRoom] = {};
  GetDlgItemTextA(dialog, QF_ID_EXPRESSION, text, sizeof text);
  return text;
}

// Replaces the expression box's selection and gives it the focus back.
void insert(HWND dialog, const Insertion& insertion) {
  HWND edit = GetDlgItem(dialog, QF_ID_EXPRESSION);
  if (edit == nullptr) return;
  if (!insertion.text.empty()) {
    // TRUE lets the user undo the insertion.
    SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(insertion.text.c_str()));
    if (insertion.stepBack) {
      DWORD start = 0;
      SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
      // After the replacement the selection is empty and start is the caret. UPPER() put into an
      // empty box leaves it at 7, and 6 lies between the parentheses.
      if (start > 0) SendMessageA(edit, EM_SETSEL, start - 1, start - 1);
    }
  }
  SetFocus(edit);
}

const char* functionHelp(HWND list) {
  LRESULT index = SendMessageA(list, LB_GETCURSEL, 0, 0);
  // LB_ERR is negative, so a list without a selection is caught here as well.
  if (index < 0 || index >= static_cast<LRESULT>(kFunctionRows.size())) return nullptr;
  return kFunctionRows[static_cast<std::size_t>(index)].help;
}

// Shows the help of `control`, unless it is the one already described (the
// function list's help follows its selection, so it is always refreshed).
void describe(HWND dialog, HWND control) {
  // The pointer may be over the dialog's own surface or a foreign window; the last help then stays
  // on the bar.
  if (control == nullptr || GetParent(control) != dialog) return;
  int id = GetDlgCtrlID(control);
  bool functions = id == QF_ID_FUNCTION_LIST;
  if (control == gDialog.lastDescribed && !functions) return;
  const char* help = functions ? functionHelp(control) : controlHelpText(id, withAliases());
  if (help == nullptr) return;
  char shown[128];
  statusBarText(gDialog.statusBar, shown, sizeof shown);
  // WM_SETCURSOR comes with each mouse movement, so for the same control the text is sent only if
  // the bar shows something else. This also puts the function help back after a result text has
  // replaced it.
  if (control != gDialog.lastDescribed || std::strcmp(shown, help) != 0) showStatus(help);
  gDialog.lastDescribed = control;
}

bool areaHasFilterOrQuery() {
  const DbfArea* area = gDialog.wa != nullptr ? gDialog.wa->dbfArea : nullptr;
  return area != nullptr && ((area->filterText != nullptr && area->filterText[0] != '\0') ||
                             (area->queryExpression != nullptr && area->queryExpression[0] != '\0'));
}

// Sets the text as the area's query (host service 9) under the wait cursor;
// true when it was set and the area now filters.
bool setQueryFrom(const std::string& text, bool* accepted) {
  HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  showStatus(kCreatingBitmap);
  *accepted = host()->setQuery(text.c_str()) != 0;
  // The two answers can differ: the host may accept the text while the area ends up with neither a
  // filter nor a query. Count shows a number for the first and needs the second to regard the
  // query as set.
  bool set = *accepted && areaHasFilterOrQuery();
  SetCursor(previous);
  return set;
}

// ------------------------------------------------------------ the lists

// The average character width of a control's font, for list extents.
int averageCharacterWidth(HWND control) {
  HDC dc = GetDC(control);
  if (dc == nullptr) return 0;
  // A fresh device context carries the default font, so the control's own is selected for
  // measuring and the former one put back before release.
  HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, previous);
  ReleaseDC(control, dc);
  return metrics.tmAveCharWidth;
}

void fillFieldList(HWND dialog) {
  HWND list = GetDlgItem(dialog, QF_ID_FIELD_LIST);
  if (list == nullptr) return;
  if (withAliases()) {
    // Tab stops are in dialog units, four to an average character, so 56 is 14 characters. Five
    // columns need four stops.
    INT stops[] = {56, 112, 126, 144};
    SendMessageA(list, LB_SETTABSTOPS, 4, reinterpret_cast<LPARAM>(stops));
    for (const FilterAliasNode* node = gDialog.wa->filterAliases; node != nullptr; node = node->next) {
      // Only the row is left out; the node stays in the list and findFilterAlias can still return
      // it.
      if (node->type[0] == 'M') continue;
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(aliasRow(*node).c_str()));
    }
    // The extent is in pixels. With a base width of 8 and an average width of 6 it is 36 * 8 + 2 *
    // 6 = 300.
    int extent = 36 * LOWORD(GetDialogBaseUnits()) + 2 * averageCharacterWidth(list);
    SendMessageA(list, LB_SETHORIZONTALEXTENT, extent, 0);
  } else {
    INT stops[] = {56, 70, 88};
    SendMessageA(list, LB_SETTABSTOPS, 3, reinterpret_cast<LPARAM>(stops));
    HostServiceTable& services = *host();
    // The former mode is kept and set again after the loop, so a new early return between the two
    // calls would leave the host in mode 1.
    std::int32_t mode = services.setHostMode(1);
    std::uint16_t count = services.fieldCount();
    for (std::uint16_t number = 1; number <= count; ++number) {
      // The host answers names and types in one buffer: keep the name first.
      const char* answered = services.fieldName(number);
      // The name cut to ten characters is what the row shows and also what the type, decimals and
      // length are asked with.
      std::string name = answered != nullptr ? std::string(answered).substr(0, 10) : std::string();
      if (name.empty()) continue;
      const char* type = services.fieldType(name.c_str());
      // The letter is copied at once because the answer lies in a buffer the host reuses.
      char letter = type != nullptr ? type[0] : '\0';
      if (letter == 'M' || letter == 'P' || letter == 'B' || letter == '\0') continue;
      int decimals = services.fieldDecimals(name.c_str());
      int length = services.fieldLength(name.c_str());
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(fieldRow(name, letter, length, decimals).c_str()));
    }
    services.setHostMode(mode);
  }
  // Preselects the first row so that the space bar has something to insert. Setting the selection
  // from code sends no LBN_SELCHANGE.
  SendMessageA(list, LB_SETCURSEL, 0, 0);
}

void fillFunctionList(HWND dialog) {
  HWND list = GetDlgItem(dialog, QF_ID_FUNCTION_LIST);
  if (list == nullptr) return;
  for (const FunctionRow& function : kFunctionRows) {
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(function.row));
  }
  SendMessageA(list, LB_SETCURSEL, 0, 0);
}

const OrderTag* orderNamed(std::string_view tag) {
  WORKAREA* wa = gDialog.wa;
  if (wa->orders == nullptr) return nullptr;
  // Orders occupy slots 1 to orderCount, and a slot may be null.
  for (std::uint16_t i = 1; i <= wa->orderCount; ++i) {
    const OrderTag* order = wa->orders[i];
    if (order == nullptr) continue;
    // Going through orderRow lower-cases the name just as the list does, and orderRowTag then cuts
    // both at the same characters. An order named NAME becomes "name\t" and matches the tag
    // "name".
    std::string name = orderRow(std::string_view(order->name, strnlen(order->name, sizeof order->name)), "");
    if (orderRowTag(name) == tag) return order;
  }
  return nullptr;
}

void fillOrderList(HWND dialog) {
  HWND list = GetDlgItem(dialog, QF_ID_ORDER_LIST);
  WORKAREA* wa = gDialog.wa;
  if (list == nullptr) return;
  INT stops[] = {52, 100};
  SendMessageA(list, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops));
  std::size_t longest = 0;
  for (std::uint16_t i = 1; wa->orders != nullptr && i <= wa->orderCount; ++i) {
    const OrderTag* order = wa->orders[i];
    if (order == nullptr) continue;
    std::string_view key(order->keyText, strnlen(order->keyText, sizeof order->keyText));
    longest = std::max(longest, key.size());
    std::string row = orderRow(std::string_view(order->name, strnlen(order->name, sizeof order->name)), key);
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
  }
  SendMessageA(list, LB_SETCURSEL, 0, 0);
  // Room for the tag column plus the longest key: with a base width of 8, an average width of 6
  // and a key of 40 characters, 13 * 8 + 6 * 40 = 344 pixels.
  int extent = 13 * LOWORD(GetDialogBaseUnits()) + averageCharacterWidth(list) * static_cast<int>(longest);
  SendMessageA(list, LB_SETHORIZONTALEXTENT, extent, 0);
}

// ------------------------------------------------------------ choosing rows

void chooseFromList(HWND dialog, int id) {
  HWND list = GetDlgItem(dialog, id);
  std::string row = selectedRow(list);
  if (row.empty()) return;
  switch (id) {
    case QF_ID_FIELD_LIST: {
      FieldChoice choice = chooseFieldRow(row, *gDialog.wa);
      // Remembered for the next comparison button, which adds quotes after a C field. It lasts
      // until another field is chosen or Test or Count clears it; inserting a function or an order
      // leaves it alone.
      gDialog.fieldType = choice.type;
      insert(dialog, {choice.name, false});
      break;
    }
    case QF_ID_FUNCTION_LIST: insert(dialog, chooseFunctionRow(row)); break;
    case QF_ID_ORDER_LIST: {
      const OrderTag* order = orderNamed(orderRowTag(row));
      // The row shows only text, so the key type is looked up in the order itself. A tag that is
      // no longer found is treated as not being a character key.
      insert(dialog, chooseOrderRow(row, order != nullptr && order->keyType == expr::kKeyCharacter));
      break;
    }
    default: break;
  }
}

// ------------------------------------------------------------ the buttons

void test(HWND dialog) {
  std::string text = expressionText(dialog);
  if (text.empty()) return;
  // Only asks the host about the text; a query set by an earlier Count stays as it was.
  showStatus(optimizabilityText(host()->optimizability(text.c_str())));
  gDialog.fieldType = '\0';
}

void count(HWND dialog) {
  gDialog.fieldType = '\0';
  gDialog.querySet = false;
  clearResult();
  std::string text = expressionText(dialog);
  if (!text.empty()) {
    bool accepted = false;
    // The query stays set after counting, which is why Cancel looks at this flag.
    gDialog.querySet = setQueryFrom(text, &accepted);
    if (accepted) {
      char number[8] = {};
      values::integerToText(host()->queryCount(), number, 7);
      showStatus((std::string(number) + kRecordsFound).c_str());
    } else {
      showStatus((std::string("0") + kRecordsFound).c_str());
    }
  }
  // Comes last so that it replaces the count or the zero when the area does not filter; an empty
  // expression ends here directly.
  if (!gDialog.querySet) showStatus(kNoFilterSet);
}

void execute(HWND dialog) {
  // Drops a query left by Count, so that the layout without orders hands back only the text and
  // the other one sets its query afresh.
  host()->setQuery(nullptr);
  gDialog.querySet = false;
  clearResult();
  std::string text = expressionText(dialog);
  if (withOrders() && !text.empty()) {
    bool accepted = false;
    gDialog.querySet = setQueryFrom(text, &accepted);
  }
  if (!text.empty()) {
    // Leaves one byte of the result buffer for the terminator.
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(kScratchTextSize - 1));
    std::memcpy(gDialog.task->scratchText, text.data(), n);
    gDialog.task->scratchText[n] = '\0';
  }
  // Without orders the dialog ends with 1 even for an empty text, and the host applies what it
  // finds in the buffer. With orders it stays open until a query is set, so the user can correct
  // the expression.
  if (!withOrders() || gDialog.querySet) {
    EndDialog(dialog, 1);
  } else {
    showStatus(kNoFilterSet);
  }
}

void cancel(HWND dialog) {
  clearResult();
  // Undone only if this dialog set it, so a query that was there before is kept when the user
  // merely looks and cancels.
  if (gDialog.querySet) host()->setQuery(nullptr);
  gDialog.querySet = false;
  EndDialog(dialog, 0);
}

// ------------------------------------------------------------ set-up

void setTitle(HWND dialog) {
  WORKAREA* wa = gDialog.wa;
  if (wa->builderTitle != nullptr) {
    SetWindowTextA(dialog, wa->builderTitle);
    return;
  }
  std::string title = kTitlePrefix;
  if (const DbfArea* area = wa->dbfArea) {
    std::string_view path(area->tablePath, strnlen(area->tablePath, sizeof area->tablePath));
    std::size_t slash = path.find_last_of("\\/:");
    // For c:\data\cust.dbf the title ends in cust.dbf. The colon covers a path such as c:cust.dbf,
    // and a path without any separator is taken whole.
    title += path.substr(slash == std::string_view::npos ? 0 : slash + 1);
  }
  SetWindowTextA(dialog, title.c_str());
}

void centreOnDesktop(HWND dialog) {
  RECT box{}, desktop{};
  GetWindowRect(dialog, &box);
  GetWindowRect(GetDesktopWindow(), &desktop);
  int width = box.right - box.left, height = box.bottom - box.top;
  // Half the spare width on either side: a dialog of 600 on a desktop of 1920 starts at 660.
  int left = desktop.left + (desktop.right - desktop.left - width) / 2;
  int top = desktop.top + (desktop.bottom - desktop.top - height) / 2;
  SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void setUpStatusBar() {
  HWND bar = gDialog.statusBar;
  if (bar == nullptr) return;
  SendMessageA(bar, kSetStatusTextColour, 0, RGB(0, 0, 255));
  LOGFONTA font{};
  font.lfHeight = 10;
  font.lfWeight = 500;
  lstrcpynA(font.lfFaceName, "Helv", LF_FACESIZE);
  SendMessageA(bar, kSetStatusFont, 0, reinterpret_cast<LPARAM>(&font));
  // The bar is created without WS_VISIBLE and appears only once its colour and font are set.
  ShowWindow(bar, SW_SHOW);
  SendMessageA(bar, kSetStatusText, 0, reinterpret_cast<LPARAM>(kExpressionHelp));
}

void initialise(HWND dialog) {
  setTitle(dialog);
  gDialog.statusBar = CreateWindowA(kStatusBarClass, "", WS_CHILD | kDockBottom, 0, 0, 0, 0, dialog,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(QF_ID_STATUS_BAR)),
                                    driverInstance(), nullptr);
  centreOnDesktop(dialog);
  fillFieldList(dialog);
  fillFunctionList(dialog);
  if (withOrders()) fillOrderList(dialog);
  HWND edit = GetDlgItem(dialog, QF_ID_EXPRESSION);
  SendMessageA(edit, EM_LIMITTEXT, kExpressionLimit, 0);
  SetWindowTextA(edit, gDialog.initialText.c_str());
  // Works together with the FALSE returned for WM_INITDIALOG; TRUE would let the dialog manager
  // move the focus to its own first control.
  SetFocus(edit);
  setUpStatusBar();
  // The bar starts with the expression box's help, so that control counts as described already.
  gDialog.lastDescribed = edit;
}

bool command(HWND dialog, int id, int notification) {
  switch (id) {
    case QF_ID_TEST: test(dialog); return true;
    case QF_ID_COUNT: count(dialog); return true;
    case QF_ID_EXECUTE: execute(dialog); return true;
    case IDCANCEL: cancel(dialog); return true;
    case QF_ID_FIELD_LIST:
    case QF_ID_ORDER_LIST:
    case QF_ID_FUNCTION_LIST:
      if (notification == LBN_DBLCLK) chooseFromList(dialog, id);
      // Refreshes the help when the arrow keys change the row, where no mouse message would do it.
      if (notification == LBN_SELCHANGE && id == QF_ID_FUNCTION_LIST) describe(dialog, GetDlgItem(dialog, id));
      return true;
    default: {
      // Takes every remaining identifier, including notifications from the expression box. Those
      // give an empty insertion and are reported as not handled.
      Insertion insertion = buttonInsertion(id, gDialog.fieldType);
      if (insertion.text.empty()) return false;
      insert(dialog, insertion);
      return true;
    }
  }
}

}  // namespace

int runFilterDialog(WORKAREA& wa, TaskContext& task, std::uintptr_t parent, const char* initial) {
  // This return and the next come before any change to the area, so its alias list and builder
  // text stay as they were.
  if (gDialog.running) return 0;
  if (!registerStatusBarClass()) return 0;
  gDialog = DialogState{};
  gDialog.running = true;
  gDialog.wa = &wa;
  gDialog.task = &task;
  gDialog.gdi.create();
  // What the box shows is what is applied: a longer text is cut to the
  // box's limit. A host may hand back the last result, which lies in the
  // buffer about to be cleared.
  if (initial != nullptr) gDialog.initialText.assign(initial, strnlen(initial, kExpressionLimit));
  // Must follow the copy above, or an initial text lying in this buffer would be lost.
  task.scratchText[0] = '\0';
  wa.builderText = const_cast<char*>(initial);
  int layout = wa.queryBuilderSwitch != 0 ? QF_DLG_FILTER_WITH_ORDERS : QF_DLG_FILTER_PLAIN;
  INT_PTR ended = DialogBoxParamA(driverInstance(), MAKEINTRESOURCEA(layout), reinterpret_cast<HWND>(parent),
                                  BuildFilterDialog, reinterpret_cast<LPARAM>(&wa));
  // The dialog is gone by now, so no control still paints with these brushes and pens.
  gDialog.gdi.release();
  releaseStatusBarClass();
  // The aliases serve one run; the host gives them again before the next.
  freeFilterAliases(wa);
  // DialogBoxParamA answers -1 when the dialog cannot be created, which counts as not executed,
  // like Cancel.
  int result = ended == 1 ? 1 : 0;
  // Points into the task's buffer, so the text lasts only until that buffer is written again.
  // Cancel and an empty expression both leave null.
  wa.builderText = result == 1 && task.scratchText[0] != '\0' ? task.scratchText : nullptr;
  gDialog = DialogState{};
  return result;
}

}  // namespace qf::ui

using namespace qf;
using namespace qf::ui;

extern "C" INT_PTR CALLBACK BuildFilterDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // A dialog not started by runFilterDialog has no area to work on.
  if (!gDialog.running) return FALSE;
  switch (message) {
    case WM_INITDIALOG: initialise(dialog); return FALSE;
    // FALSE leaves the painting to the dialog manager; the posted message is handled afterwards,
    // so the frames are not painted over.
    case WM_PAINT: PostMessageA(dialog, kDrawFrames, 0, 0); return FALSE;
    case kDrawFrames: drawSunkenFrames(dialog, gDialog.gdi); return TRUE;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      auto control = reinterpret_cast<HWND>(lParam);
      // A change of row repaints the function list, so its help is brought up to date here too.
      if (control != nullptr && control == gDialog.lastDescribed && GetDlgCtrlID(control) == QF_ID_FUNCTION_LIST)
        describe(dialog, control);
      // For the colour messages the dialog procedure returns the brush itself, not TRUE or FALSE.
      return reinterpret_cast<INT_PTR>(paintOnButtonFace(dialog, reinterpret_cast<HDC>(wParam), control, gDialog.gdi));
    }
    case WM_SETCURSOR: describe(dialog, reinterpret_cast<HWND>(wParam)); return FALSE;
    case WM_VKEYTOITEM:
      if (LOWORD(wParam) == VK_SPACE) {
        chooseFromList(dialog, GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
        // -2 tells the list box that the key is dealt with; -1 below asks for its usual action, so
        // arrows and letters keep working.
        return -2;
      }
      return -1;
    case WM_COMMAND: return command(dialog, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    default: return FALSE;
  }
}
#endif
