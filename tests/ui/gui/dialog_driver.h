// Runs the Filter Builder the way a person would meet it: the dialog runs
// modally on the test's thread, as the host runs it, while a second thread
// works it with window messages (rows chosen, buttons pressed, text typed).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace qf::test::gui {

// Runs `open` (which must open a modal dialog, e.g. through dbfFilterDlg)
// on this thread and `script` on another once the dialog is up. Should the
// script leave the dialog open, it is cancelled and `leftOpen` set.
struct DialogRun {
  int result = -1;
  bool found = false;
  bool leftOpen = false;
};
DialogRun runWithDialog(const std::function<int()>& open, const std::function<void(HWND dialog)>& script);

// What the script does, from its thread.
void press(HWND dialog, int id);
void chooseRow(HWND dialog, int listId, int row);          // select and double-click
void chooseRowWithSpace(HWND dialog, int listId, int row); // select and press the space bar
void selectRow(HWND dialog, int listId, int row);          // select, as a click does
void typeText(HWND dialog, const std::string& text);       // replace the box's text, caret at the end
std::string expressionText(HWND dialog);
int caretPosition(HWND dialog);
std::vector<std::string> rows(HWND dialog, int listId);
std::string statusText(HWND dialog);
std::string windowTitle(HWND window);
// Moves the mouse over a control as far as the dialog can tell (WM_SETCURSOR).
void hover(HWND dialog, int id);

// GDI objects of this process, as Windows counts them.
DWORD gdiObjects();

}  // namespace qf::test::gui
