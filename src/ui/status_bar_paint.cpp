// Drawing the status bar: the band in one of three looks, then the text.
#ifdef _WIN32
#include "ui/status_bar.h"

namespace qf::ui {

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kMidGrey = RGB(128, 128, 128);
// Insets on each side of the text. Twice kTextInsetY equals the 10 pixels that placeBar adds to
// the font height, so change them together.
constexpr int kTextInsetX = 12;
constexpr int kTextInsetY = 5;

// A solid pen of one pixel, selected while it lives.
class PenScope {
 public:
  PenScope(HDC dc, COLORREF colour) : dc_(dc), pen_(CreatePen(PS_SOLID, 1, colour)) {
    previous_ = SelectObject(dc_, pen_);
  }
  // The earlier pen goes back first, because GDI does not delete a pen that is still selected.
  ~PenScope() {
    SelectObject(dc_, previous_);
    DeleteObject(pen_);
  }
  PenScope(const PenScope&) = delete;
  PenScope& operator=(const PenScope&) = delete;

 private:
  HDC dc_;
  HPEN pen_;
  HGDIOBJ previous_;
};

// LineTo stops before its end point, so passing the exclusive edge r.right covers the last column
// and no more.
void horizontalLine(HDC dc, COLORREF colour, int y, int left, int right) {
  PenScope pen(dc, colour);
  MoveToEx(dc, left, y, nullptr);
  LineTo(dc, right, y);
}

int step(int from, int to) { return to > from ? 1 : to < from ? -1 : 0; }

// An upright or level line through both end points (LineTo leaves out the last).
void line(HDC dc, int x1, int y1, int x2, int y2) {
  MoveToEx(dc, x1, y1, nullptr);
  // Moves the end one pixel further on. From (4, 21) to (4, 3) the target becomes y = 2, so row 3
  // is still drawn.
  LineTo(dc, x2 + step(x1, x2), y2 + step(y1, y2));
}

// Fills the whole rectangle before drawing the edges, so nothing of an earlier painting shows
// through.
void drawBand(HDC dc, const RECT& r, const StatusBarState& state) {
  HBRUSH background = CreateSolidBrush(state.background);
  FillRect(dc, &r, background);
  DeleteObject(background);
  int bottom = r.bottom - 1;
  horizontalLine(dc, kBlack, r.top, r.left, r.right);
  switch (state.look) {
    case kRaisedPanel: {
      horizontalLine(dc, kWhite, r.top + 1, r.left, r.right);
      // The sunken panel inside the band.
      int left = r.left + 4, top = r.top + 3, right = r.right - 1 - 5, low = bottom - 4;
      {
        // The inner block ends the grey pen's life before the white one is selected.
        PenScope pen(dc, kMidGrey);
        line(dc, left, low, left, top);
        line(dc, left, top, right, top);
      }
      PenScope pen(dc, kWhite);
      // Starting one pixel in leaves the top right and bottom left corners grey.
      line(dc, right, top + 1, right, low);
      line(dc, right, low, left + 1, low);
      break;
    }
    case kThinBand:
      horizontalLine(dc, kWhite, r.top + 1, r.left, r.right);
      horizontalLine(dc, kMidGrey, bottom - 1, r.left, r.right);
      horizontalLine(dc, kBlack, bottom, r.left, r.right);
      break;
    // Takes kPlainBand and also unknown values, since message 1527 stores whatever look it is
    // given.
    default:
      horizontalLine(dc, kBlack, bottom, r.left, r.right);
      break;
  }
}

HFONT createTextFont(const StatusBarState& state) {
  LOGFONTA font{};
  if (state.customFont) {
    font = state.font;
  } else {
    lstrcpynA(font.lfFaceName, "System", LF_FACESIZE);
  }
  // The attributes replace the weight and the three flags of a custom font as well. A bold
  // LOGFONTA without kStatusBold is requested with FW_DONTCARE.
  font.lfWeight = (state.attributes & kStatusBold) ? FW_BOLD : FW_DONTCARE;
  font.lfItalic = (state.attributes & kStatusItalic) ? 1 : 0;
  font.lfUnderline = (state.attributes & kStatusUnderline) ? 1 : 0;
  font.lfStrikeOut = (state.attributes & kStatusStrikeOut) ? 1 : 0;
  return CreateFontIndirectA(&font);
}

}  // namespace

// setText invalidates this same rectangle, so it must cover all that DrawTextA may write.
RECT statusTextRect(HWND bar) {
  RECT r{};
  GetClientRect(bar, &r);
  InflateRect(&r, -kTextInsetX, -kTextInsetY);
  return r;
}

void paintStatusBar(HWND bar, HDC dc, const StatusBarState& state) {
  RECT client{};
  GetClientRect(bar, &client);
  drawBand(dc, client, state);
  if (state.text == nullptr) return;
  const char* text = static_cast<const char*>(GlobalLock(state.text));
  if (text == nullptr) return;
  HFONT font = createTextFont(state);
  // If no font could be made, the text is drawn in the font the context already has.
  HGDIOBJ previous = font != nullptr ? SelectObject(dc, font) : nullptr;
  SetTextColor(dc, state.textColour);
  SetBkMode(dc, TRANSPARENT);
  RECT area = statusTextRect(bar);
  // DT_BOTTOM works only together with DT_SINGLELINE, and DT_NOPREFIX shows an ampersand as
  // itself.
  DrawTextA(dc, text, -1, &area, DT_SINGLELINE | DT_BOTTOM | DT_LEFT | DT_NOPREFIX);
  if (font != nullptr) {
    SelectObject(dc, previous);
    DeleteObject(font);
  }
  GlobalUnlock(state.text);
}

}  // namespace qf::ui
#endif
