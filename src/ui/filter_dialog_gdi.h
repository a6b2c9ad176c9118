// The Filter Builder's drawing objects and its sunken three-dimensional
// frames around the lists and the expression box.
#pragma once

#ifdef _WIN32
#include <windows.h>

namespace qf::ui {

// Made once when the dialog starts, deleted when it ends.
struct DialogGdiObjects {
  HBRUSH face = nullptr;
  HBRUSH white = nullptr;
  HPEN whitePen = nullptr;
  HPEN blackPen = nullptr;
  HBRUSH shadow = nullptr;
  HPEN shadowPen = nullptr;

  void create();
  void release();
};

// Draws the frames around the dialog's list boxes (two pixels deep) and its
// expression box (one pixel).
void drawSunkenFrames(HWND dialog, const DialogGdiObjects& gdi);

// The answer to WM_CTLCOLOR*: controls on the button face.
HBRUSH paintOnButtonFace(HWND dialog, HDC dc, HWND control, const DialogGdiObjects& gdi);

}  // namespace qf::ui
#endif
