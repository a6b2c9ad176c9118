// The one-line status bar window: a three-dimensional band at the top or
// bottom edge of its parent showing one line of text. Its window procedure is
// exported so that a host can make such bars of its own.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <cstdint>

namespace qf::ui {

inline constexpr char kStatusBarClass[] = "StatusBarClass";

// Private messages the bar answers.
enum StatusBarMessage : UINT {
  kPlaceStatusBar = 1524,        // wParam offset (style 0x04), lParam height << 16 | width
  kSetStatusText = 1525,         // wParam attributes, lParam text
  kSetStatusTextColour = 1526,   // lParam colour; returns the previous one
  kSetStatusLook = 1527,         // lParam look; returns the previous one
  kSetStatusBackground = 1528,   // lParam colour; returns the previous one
  kSetStatusFont = 1529,         // wParam offset, lParam LOGFONTA or null
};

enum StatusBarLook : std::int32_t {
  kRaisedPanel = 1000,
  kThinBand = 1001,
  kPlainBand = 1002,
};

// Text attributes of message 1525.
enum StatusTextAttribute : std::uint16_t {
  kStatusBold = 0x01,
  kStatusItalic = 0x02,
  kStatusUnderline = 0x04,
  kStatusStrikeOut = 0x08,
};

// Window style bits the bar reads.
enum StatusBarDock : DWORD {
  kDockBottom = 0x01,
  kDockTop = 0x02,
  kDockAtOffset = 0x04,
};

// Window extra data.
inline constexpr int kStateBlockSlot = 0;
inline constexpr int kColourDisplaySlot = 4;
inline constexpr int kStatusBarExtraBytes = 8;

#pragma pack(push, 1)
// The bar's state, in movable global memory whose handle is at slot 0.
struct StatusBarState {
  std::int32_t look;            // 0
  COLORREF background;          // 4
  COLORREF textColour;          // 8
  HGLOBAL text;                 // 12: NUL-terminated copy, or null
  std::uint16_t attributes;     // 16
  LOGFONTA font;                // 18: the custom font
  std::int32_t customFont;      // 78: non-zero when the custom font is set
};
#pragma pack(pop)
static_assert(sizeof(void*) != 4 || sizeof(StatusBarState) == 82);

// The module the class belongs to: the driver library, or the program the
// driver's objects are linked into.
HINSTANCE driverInstance();

// Counted registration: each request counts, the class is registered on the
// first and unregistered when the last is released. False when registering
// failed (the request is not counted then).
bool registerStatusBarClass();
void releaseStatusBarClass();
int statusBarRegistrations();

// Whether a display of these capabilities shows the coloured looks. A
// NUMCOLORS of -1 means more colours than a palette holds.
bool isColourDisplay(int horizontalPixels, int verticalPixels, int colours, int bitsPerPixel);

// The bar's current text (empty when none), for the dialog and for tests.
int statusBarText(HWND bar, char* out, int room);

// Painting, in status_bar_paint.cpp.
void paintStatusBar(HWND bar, HDC dc, const StatusBarState& state);
// The rectangle the text is drawn in.
RECT statusTextRect(HWND bar);

}  // namespace qf::ui

extern "C" LRESULT CALLBACK StatusBarWndProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam);

#endif
