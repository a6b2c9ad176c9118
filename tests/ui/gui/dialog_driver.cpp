/*
 * Starts a modal dialog on the calling thread while a worker thread finds its window, runs the
 * test's script on it and cancels it if the script did not end it. An event set when the dialog
 * call returns ends the worker's waits, and the worker is joined before the results are handed
 * back. The helpers reach the dialog with SendMessage, which comes back once the dialog's thread
 * has handled the message, so a script can read text or caret straight after an action.
 */
#include "ui/gui/dialog_driver.h"

#include <chrono>
#include <thread>

#include "res/filter_builder_ids.h"
#include "ui/status_bar.h"

namespace qf::test::gui {

namespace {

struct Search {
  HWND found = nullptr;
};

// "#32770" is the window class Windows gives its dialog boxes. Asking for a visible window passes
// over one still being set up. FALSE ends the enumeration at the first match.
BOOL CALLBACK findDialog(HWND window, LPARAM context) {
  char className[16] = {};
  GetClassNameA(window, className, sizeof className);
  if (std::string(className) == "#32770" && IsWindowVisible(window)) {
    reinterpret_cast<Search*>(context)->found = window;
    return FALSE;
  }
  return TRUE;
}

// Looks up to 1000 times with 10 ms between, so about ten seconds at most. The wait doubles as the
// pause and ends at once when `done` is set, as it is when open() returns without showing a
// dialog.
HWND waitForDialog(DWORD thread, HANDLE done) {
  for (int tries = 0; tries < 1000; ++tries) {
    Search search;
    EnumThreadWindows(thread, findDialog, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    if (WaitForSingleObject(done, 10) == WAIT_OBJECT_0) return nullptr;
  }
  return nullptr;
}

}  // namespace

DialogRun runWithDialog(const std::function<int()>& open, const std::function<void(HWND dialog)>& script) {
  DialogRun run;
  DWORD thread = GetCurrentThreadId();
  // Manual reset: once set, the event stays set, so either of the worker's wait loops sees it
  // whenever it gets there.
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread worker([&] {
    HWND dialog = waitForDialog(thread, done);
    if (dialog == nullptr) return;
    run.found = true;
    script(dialog);
    // Give an ending dialog a moment to go before calling it left open.
    for (int tries = 0; tries < 200 && IsWindow(dialog); ++tries) {
      if (WaitForSingleObject(done, 10) == WAIT_OBJECT_0) return;
    }
    if (IsWindow(dialog)) {
      run.leftOpen = true;
      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
  });
  run.result = open();
  // The order matters: the event frees a waiting worker, the join makes its writes to `run`
  // visible here, and the handle must outlive the worker's last wait.
  SetEvent(done);
  worker.join();
  CloseHandle(done);
  return run;
}

void press(HWND dialog, int id) {
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void selectRow(HWND dialog, int listId, int row) {
  HWND list = GetDlgItem(dialog, listId);
  // LB_SETCURSEL moves the selection without notifying the parent, so the LBN_SELCHANGE a click
  // would cause is sent by hand.
  SendMessageA(list, LB_SETCURSEL, row, 0);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(listId, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

void chooseRow(HWND dialog, int listId, int row) {
  selectRow(dialog, listId, row);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(listId, LBN_DBLCLK),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, listId)));
}

void chooseRowWithSpace(HWND dialog, int listId, int row) {
  HWND list = GetDlgItem(dialog, listId);
  SendMessageA(list, LB_SETCURSEL, row, 0);
  SendMessageA(list, WM_KEYDOWN, VK_SPACE, 1);
}

void typeText(HWND dialog, const std::string& text) {
  HWND edit = GetDlgItem(dialog, QF_ID_EXPRESSION);
  SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageA(edit, EM_SETSEL, text.size(), text.size());
}

std::string expressionText(HWND dialog) {
  char text[1024] = {};
  SendMessageA(GetDlgItem(dialog, QF_ID_EXPRESSION), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

int caretPosition(HWND dialog) {
  DWORD start = 0;
  SendMessageA(GetDlgItem(dialog, QF_ID_EXPRESSION), EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
  return static_cast<int>(start);
}

std::vector<std::string> rows(HWND dialog, int listId) {
  HWND list = GetDlgItem(dialog, listId);
  std::vector<std::string> out;
  LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char row[512] = {};
    // A row too long for the buffer is listed as an empty string, which keeps the indices in step
    // with the list.
    if (SendMessageA(list, LB_GETTEXTLEN, i, 0) < static_cast<LRESULT>(sizeof row))
      SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(row));
    out.emplace_back(row);
  }
  return out;
}

std::string statusText(HWND dialog) {
  char text[512] = {};
  ui::statusBarText(GetDlgItem(dialog, QF_ID_STATUS_BAR), text, sizeof text);
  return text;
}

std::string windowTitle(HWND window) {
  char text[512] = {};
  SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

void hover(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  SendMessageA(dialog, WM_SETCURSOR, reinterpret_cast<WPARAM>(control), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}

namespace {

// Wine answers GetGuiResources with 0, but keeps the process's GDI handles
// in the shared table the process block points to, as Windows does: 65536
// entries of 24 bytes, an entry in use having its type byte (offset 14) set.
DWORD countSharedGdiHandles() {
  // The offsets 0x30 and 0x94 are those of a 32-bit process.
  auto* teb = reinterpret_cast<const unsigned char*>(NtCurrentTeb());
  auto* peb = *reinterpret_cast<const unsigned char* const*>(teb + 0x30);
  auto* table = *reinterpret_cast<const unsigned char* const*>(peb + 0x94);
  if (table == nullptr) return 0;
  DWORD used = 0;
  for (int i = 0; i < 0x10000; ++i) used += table[i * 24 + 14] != 0;
  return used;
}

}  // namespace

DWORD gdiObjects() {
  DWORD counted = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  return counted != 0 ? counted : countSharedGdiHandles();
}

}  // namespace qf::test::gui
