#ifdef _WIN32
#include "ui/filter_dialog_gdi.h"

#include <initializer_list>

#include "res/filter_builder_ids.h"

namespace qf::ui {

namespace {

template <class Handle>
void deleteObject(Handle& handle) {
  if (handle != nullptr) DeleteObject(handle);
  handle = nullptr;
}

// A control's rectangle in the dialog's client coordinates; false when the
// layout has no such control.
bool controlRect(HWND dialog, int id, RECT& r) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return false;
  GetWindowRect(control, &r);
  MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&r), 2);
  return true;
}

// Rings grown outward one pixel each: shadow on top and left, white on the
// bottom and right, so the control sits sunken.
void sunkenRings(HDC dc, RECT r, int rings, const DialogGdiObjects& gdi) {
  for (int ring = 0; ring < rings; ++ring) {
    InflateRect(&r, 1, 1);
    int right = r.right - 1, bottom = r.bottom - 1;
    SelectObject(dc, gdi.shadowPen);
    MoveToEx(dc, r.left, bottom, nullptr);
    LineTo(dc, r.left, r.top);
    LineTo(dc, right, r.top);
    SelectObject(dc, gdi.whitePen);
    LineTo(dc, right, bottom);
    LineTo(dc, r.left - 1, bottom);
  }
}

}  // namespace

void DialogGdiObjects::create() {
  release();
  face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  white = CreateSolidBrush(RGB(255, 255, 255));
  whitePen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  blackPen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  shadow = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
  shadowPen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
}

void DialogGdiObjects::release() {
  deleteObject(face);
  deleteObject(white);
  deleteObject(whitePen);
  deleteObject(blackPen);
  deleteObject(shadow);
  deleteObject(shadowPen);
}

void drawSunkenFrames(HWND dialog, const DialogGdiObjects& gdi) {
  if (gdi.shadowPen == nullptr || gdi.whitePen == nullptr) return;
  HDC dc = GetDC(dialog);
  if (dc == nullptr) return;
  HGDIOBJ previous = SelectObject(dc, gdi.shadowPen);
  RECT r;
  for (int id : {QF_ID_FIELD_LIST, QF_ID_FUNCTION_LIST, QF_ID_ORDER_LIST}) {
    if (controlRect(dialog, id, r)) sunkenRings(dc, r, 2, gdi);
  }
  if (controlRect(dialog, QF_ID_EXPRESSION, r)) {
    OffsetRect(&r, -2, -1);
    sunkenRings(dc, r, 1, gdi);
  }
  SelectObject(dc, previous);
  ReleaseDC(dialog, dc);
}

HBRUSH paintOnButtonFace(HWND dialog, HDC dc, HWND control, const DialogGdiObjects& gdi) {
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  if (gdi.face == nullptr) return GetSysColorBrush(COLOR_BTNFACE);
  // The brush's pattern starts at the dialog's corner, whichever control paints.
  POINT origin{0, 0};
  MapWindowPoints(dialog, control != nullptr ? control : dialog, &origin, 1);
  UnrealizeObject(gdi.face);
  SetBrushOrgEx(dc, origin.x, origin.y, nullptr);
  return gdi.face;
}

}  // namespace qf::ui
#endif
