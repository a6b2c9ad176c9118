/*
 * Copies a window's client pixels through an off-screen GDI bitmap and repacks them as tight RGB
 * bytes, top row first.
 */
#include "ui/gui/window_picture.h"

namespace qf::test::gui {

Picture captureWindow(HWND window) {
  Picture picture;
  RECT r{};
  GetClientRect(window, &r);
  picture.width = r.right - r.left;
  picture.height = r.bottom - r.top;
  // A failed GetClientRect leaves the zeroed rectangle, so it ends here too, before there is any
  // handle to release.
  if (picture.width <= 0 || picture.height <= 0) return {};
  HDC source = GetDC(window);
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, picture.width, picture.height, source, 0, 0, SRCCOPY);
  // GDI may batch the blit, so it must finish before the bits are read directly.
  GdiFlush();
  const auto* pixels = static_cast<const std::uint8_t*>(bits);
  picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
  // Rows of 32-bit pixels have no padding, so one index spans the image; pixel 2 reads blue,
  // green, red at bytes 8 to 10 and writes red first at 6.
  for (std::size_t i = 0, n = static_cast<std::size_t>(picture.width) * picture.height; i < n; ++i) {
    picture.rgb[i * 3] = pixels[i * 4 + 2];
    picture.rgb[i * 3 + 1] = pixels[i * 4 + 1];
    picture.rgb[i * 3 + 2] = pixels[i * 4];
  }
  // A bitmap still selected into a DC can't be deleted; deleting it also frees the bits.
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, source);
  return picture;
}

}  // namespace qf::test::gui
