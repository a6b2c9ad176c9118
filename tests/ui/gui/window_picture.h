// A window's client area as it is on the screen, its children included. (The
// frame is left out: on a display without a window manager nobody draws it.)
#pragma once

#include <windows.h>

#include "ui/gui/png_file.h"

namespace qf::test::gui {

Picture captureWindow(HWND window);

}  // namespace qf::test::gui
