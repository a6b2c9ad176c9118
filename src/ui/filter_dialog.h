// The Filter Builder dialog: a user composes a filter for a work area from
// lists of its fields, functions and orders, tests and counts it through the
// host, and applies it.
#pragma once

#include <cstdint>

#include "frame/records.h"

namespace qf::ui {

// Runs the dialog modally for `wa` under the window `parent` with the
// initial expression `initial` (may be null). Returns 1 when it ended by
// Execute/Go, else 0; the text is then in the task's result buffer.
int runFilterDialog(WORKAREA& wa, TaskContext& task, std::uintptr_t parent, const char* initial);

}  // namespace qf::ui

#ifdef _WIN32
#include <windows.h>
extern "C" INT_PTR CALLBACK BuildFilterDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
#endif
