// The status bar's window procedure: its state block, placement at the
// parent's edge, the private messages and the mouse notifications.
#ifdef _WIN32
#include <cstring>

#include "ui/status_bar.h"

namespace qf::ui {

namespace {

constexpr COLORREF kLightGrey = RGB(192, 192, 192);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr int kBandPadding = 10;  // pixels above and below the text together

HGLOBAL stateHandle(HWND bar) { return reinterpret_cast<HGLOBAL>(GetWindowLongPtrA(bar, kStateBlockSlot)); }
bool colourDisplay(HWND bar) { return GetWindowLongA(bar, kColourDisplaySlot) != 0; }

// The state block locked for the life of one message.
class LockedState {
 public:
  // Without a block, as before createBar stores one or after destroyBar, the object tests false
  // and must not be dereferenced.
  explicit LockedState(HWND bar) : handle_(stateHandle(bar)) {
    if (handle_ != nullptr) state_ = static_cast<StatusBarState*>(GlobalLock(handle_));
  }
  ~LockedState() {
    if (state_ != nullptr) GlobalUnlock(handle_);
  }
  LockedState(const LockedState&) = delete;
  LockedState& operator=(const LockedState&) = delete;
  StatusBarState* operator->() const { return state_; }
  explicit operator bool() const { return state_ != nullptr; }
  StatusBarState& operator*() const { return *state_; }

 private:
  HGLOBAL handle_;
  StatusBarState* state_ = nullptr;
};

bool displayShowsColours() {
  // An information context answers capability questions without being drawn on. If none can be
  // had, the display counts as one without colours.
  HDC info = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
  if (info == nullptr) return false;
  bool colour = isColourDisplay(GetDeviceCaps(info, HORZRES), GetDeviceCaps(info, VERTRES),
                                GetDeviceCaps(info, NUMCOLORS),
                                GetDeviceCaps(info, BITSPIXEL) * GetDeviceCaps(info, PLANES));
  DeleteDC(info);
  return colour;
}

// The height of a line of the bar's font: the custom one when set, else the
// device context's own.
int textHeight(HWND bar) {
  HDC dc = GetDC(bar);
  if (dc == nullptr) return 0;
  HFONT custom = nullptr;
  HGDIOBJ previous = nullptr;
  {
    LockedState state(bar);
    if (state && state->customFont) {
      custom = CreateFontIndirectA(&state->font);
      if (custom != nullptr) previous = SelectObject(dc, custom);
    }
  }
  // Zeroed so that a failed query yields a height of 0.
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  if (custom != nullptr) {
    SelectObject(dc, previous);
    DeleteObject(custom);
  }
  ReleaseDC(bar, dc);
  return metrics.tmHeight;
}

void placeBar(HWND bar, int offset, int parentWidth, int parentHeight) {
  int h = textHeight(bar);
  // A font 16 pixels high gives a bar of 26.
  int height = h + kBandPadding;
  DWORD style = static_cast<DWORD>(GetWindowLongA(bar, GWL_STYLE));
  int top;
  // The first matching bit wins: bottom, then top, then offset. With no bit set, the bar sits one
  // text height below the parent's top.
  if (style & kDockBottom) {
    // The extra pixel pushes the bar's last row out of view. In a parent 400 high, a bar of 26
    // starts at 375 and its last row is 400, one past the visible 399.
    top = parentHeight - height + 1;
  } else if (style & kDockTop) {
    // Hides the bar's first row above the parent's top edge.
    top = -1;
  } else if (style & kDockAtOffset) {
    top = offset;
  } else {
    top = h;
  }
  MoveWindow(bar, 0, top, parentWidth, height, TRUE);
}

void placeInParent(HWND bar, int offset) {
  // Stays all zero when there is no parent, which gives the bar a width of 0.
  RECT client{};
  HWND parent = GetParent(bar);
  if (parent != nullptr) GetClientRect(parent, &client);
  placeBar(bar, offset, client.right - client.left, client.bottom - client.top);
}

void freeText(StatusBarState& state) {
  if (state.text != nullptr) GlobalFree(state.text);
  state.text = nullptr;
}

LRESULT createBar(HWND bar) {
  // Zero filling means no text, no attributes and no custom font, so only the look and colours
  // need setting below.
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(StatusBarState));
  if (handle == nullptr) {
    SendMessageA(bar, WM_DESTROY, 0, 0);
    // Returning -1 from WM_CREATE makes the creation of the window fail.
    return -1;
  }
  SetWindowLongPtrA(bar, kStateBlockSlot, reinterpret_cast<LONG_PTR>(handle));
  bool colour = displayShowsColours();
  SetWindowLongA(bar, kColourDisplaySlot, colour ? 1 : 0);
  {
    LockedState state(bar);
    state->look = colour ? kRaisedPanel : kPlainBand;
    state->background = colour ? kLightGrey : kWhite;
    state->textColour = RGB(0, 0, 0);
  }
  // Comes after the state is stored, because textHeight looks there for a custom font.
  placeInParent(bar, 0);
  return 0;
}

void destroyBar(HWND bar) {
  HGLOBAL handle = stateHandle(bar);
  if (handle == nullptr) return;
  if (auto* state = static_cast<StatusBarState*>(GlobalLock(handle))) {
    // The text goes before the block, which holds the handle to it.
    freeText(*state);
    GlobalUnlock(handle);
  }
  GlobalFree(handle);
  // Messages that arrive after this find no state and do nothing.
  SetWindowLongPtrA(bar, kStateBlockSlot, 0);
}

// Keeps its own copy, so the caller may reuse its buffer after the call. A null text is stored as
// an empty string.
void setText(HWND bar, WPARAM attributes, const char* text) {
  {
    LockedState state(bar);
    if (!state) return;
    freeText(*state);
    std::size_t length = text != nullptr ? std::strlen(text) : 0;
    // If this fails, the old text is already gone and the bar shows just its band.
    state->text = GlobalAlloc(GMEM_MOVEABLE, length + 1);
    if (state->text != nullptr) {
      auto* copy = static_cast<char*>(GlobalLock(state->text));
      if (length) std::memcpy(copy, text, length);
      copy[length] = '\0';
      GlobalUnlock(state->text);
    }
    state->attributes = static_cast<std::uint16_t>(attributes);
  }
  // Shown at once, so that a caller busy with long work still shows it.
  RECT text_area = statusTextRect(bar);
  // No erasing is needed, since drawBand refills the background before the text is drawn.
  InvalidateRect(bar, &text_area, FALSE);
  UpdateWindow(bar);
}

// A template because the colours are unsigned and the look is signed. The value is cut to the
// field's 32 bits.
template <class Field>
LRESULT exchange(Field& field, LPARAM value) {
  Field previous = field;
  field = static_cast<Field>(value);
  return static_cast<LRESULT>(previous);
}

// Messages 1526 to 1528: one field of the state, refused on a display
// without colours.
LRESULT changeAppearance(HWND bar, UINT message, LPARAM value) {
  // The 0 for a refusal looks the same as a previous colour of black.
  if (!colourDisplay(bar)) return 0;
  LRESULT previous = 0;
  {
    LockedState state(bar);
    if (!state) return 0;
    switch (message) {
      case kSetStatusTextColour: previous = exchange(state->textColour, value); break;
      case kSetStatusLook: previous = exchange(state->look, value); break;
      // StatusBarWndProc passes just three messages here, so this is kSetStatusBackground.
      default: previous = exchange(state->background, value); break;
    }
  }
  InvalidateRect(bar, nullptr, TRUE);
  return previous;
}

// Copies the LOGFONTA, or returns to the default font when it is null. The offset matters only to
// a bar whose style has kDockAtOffset and neither of the other dock bits.
void setFont(HWND bar, WPARAM offset, const LOGFONTA* font) {
  {
    LockedState state(bar);
    if (!state) return;
    if (font != nullptr) {
      std::memcpy(&state->font, font, sizeof(LOGFONTA));
      state->customFont = 1;
    } else {
      std::memset(&state->font, 0, sizeof(LOGFONTA));
      state->customFont = 0;
    }
  }
  // The new font may have another height, so the bar is sized and placed again.
  placeInParent(bar, static_cast<int>(offset));
}

// Painting into a given context (WM_PRINTCLIENT), as for a picture of the window.
void paintInto(HWND bar, HDC dc) {
  LockedState state(bar);
  if (dc != nullptr && state) paintStatusBar(bar, dc, *state);
}

void paint(HWND bar) {
  PAINTSTRUCT ps;
  // BeginPaint and EndPaint run even without a state block. Otherwise the area would stay invalid
  // and WM_PAINT would keep coming.
  HDC dc = BeginPaint(bar, &ps);
  paintInto(bar, dc);
  EndPaint(bar, &ps);
}

// The notification code a mouse message gives the parent; 0 for others.
WORD mouseNotification(UINT message) {
  // Double clicks arrive because the class has CS_DBLCLKS. Button presses give 0 and go on to
  // DefWindowProcA.
  switch (message) {
    case WM_LBUTTONUP: return 1;
    case WM_LBUTTONDBLCLK: return 2;
    case WM_MBUTTONUP: return 3;
    case WM_MBUTTONDBLCLK: return 4;
    case WM_RBUTTONUP: return 5;
    case WM_RBUTTONDBLCLK: return 6;
    default: return 0;
  }
}

}  // namespace

bool isColourDisplay(int horizontalPixels, int verticalPixels, int colours, int bitsPerPixel) {
  // Displays beyond a palette report -1 colours; counting them as fewer than
  // 16 would show today's displays the monochrome look.
  bool enough = colours >= 16 || (colours == -1 && bitsPerPixel > 8);
  // The limits are inclusive: 640 by 480 with 16 colours passes, while -1 colours at 8 bits per
  // pixel does not.
  return horizontalPixels >= 640 && verticalPixels >= 480 && enough;
}

// Cuts text that does not fit and returns the length copied. With a room of 5, "Ready" becomes
// "Read" and the result is 4. A room of 0 or less leaves the buffer untouched.
int statusBarText(HWND bar, char* out, int room) {
  if (room <= 0) return 0;
  out[0] = '\0';
  LockedState state(bar);
  if (!state || state->text == nullptr) return 0;
  const char* text = static_cast<const char*>(GlobalLock(state->text));
  if (text == nullptr) return 0;
  int n = static_cast<int>(strnlen(text, static_cast<std::size_t>(room - 1)));
  std::memcpy(out, text, static_cast<std::size_t>(n));
  out[n] = '\0';
  GlobalUnlock(state->text);
  return n;
}

}  // namespace qf::ui

using namespace qf::ui;

extern "C" LRESULT CALLBACK StatusBarWndProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: return createBar(bar);
    case WM_DESTROY: destroyBar(bar); return 0;
    case WM_PAINT: paint(bar); return 0;
    case WM_PRINTCLIENT: paintInto(bar, reinterpret_cast<HDC>(wParam)); return 0;
    case kPlaceStatusBar:
      // The parent's size comes from the message here, not from the parent window, so a host can
      // place the bar while it handles its own resizing.
      placeBar(bar, static_cast<int>(wParam), LOWORD(lParam), HIWORD(lParam));
      return 0;
    case kSetStatusText: setText(bar, wParam, reinterpret_cast<const char*>(lParam)); return 0;
    case kSetStatusTextColour:
    case kSetStatusLook:
    case kSetStatusBackground: return changeAppearance(bar, message, lParam);
    case kSetStatusFont: setFont(bar, wParam, reinterpret_cast<const LOGFONTA*>(lParam)); return 0;
    default: break;
  }
  if (WORD code = mouseNotification(message)) {
    HWND parent = GetParent(bar);
    WPARAM id = static_cast<WPARAM>(GetWindowLongPtrA(bar, GWLP_ID));
    // The code travels in the high word of lParam and the low 16 bits of the bar's handle in the
    // low word. A left double click has 2 in the high word. A parent must read it there, not in
    // wParam, which holds only the control id.
    LPARAM note = MAKELPARAM(LOWORD(reinterpret_cast<UINT_PTR>(bar)), code);
    if (parent != nullptr) SendMessageA(parent, WM_COMMAND, id, note);
    // These mouse messages end here even when there is no parent to tell.
    return 0;
  }
  return DefWindowProcA(bar, message, wParam, lParam);
}
#endif
