// The status bar window: its counted class registration, its state block,
// placement at the parent's edge, the three looks and its colours read back
// from its pixels, fonts, the private messages and mouse notifications.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "ui/gui/dialog_driver.h"
#include "ui/status_bar.h"

namespace qf::test::gui {
namespace {

using namespace qf::ui;

// Given to each bar as its child window id, and expected back as wParam of its notifications.
constexpr int kBarId = 77;
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kMidGrey = RGB(128, 128, 128);
constexpr COLORREF kLightGrey = RGB(192, 192, 192);

struct Notification {
  WPARAM wParam;
  LPARAM lParam;
};
// Global because the window procedure has no access to the fixture. SetUp empties it, so each test
// sees only its own clicks.
std::vector<Notification> gNotifications;

// Records WM_COMMAND and leaves other messages to the default handling.
LRESULT CALLBACK parentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    gNotifications.push_back({wParam, lParam});
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// A bar's state block, copied out.
StatusBarState stateOf(HWND bar) {
  // The window slot holds a global memory handle, not a pointer, so the block has to be locked for
  // reading. If the lock fails, the caller gets a default-constructed state.
  StatusBarState copy{};
  auto handle = reinterpret_cast<HGLOBAL>(GetWindowLongPtrA(bar, kStateBlockSlot));
  if (auto* state = static_cast<StatusBarState*>(GlobalLock(handle))) {
    copy = *state;
    GlobalUnlock(handle);
  }
  return copy;
}

// Shares one 400 by 200 parent window among its tests, while bars and class registrations belong
// to the single test. SetUp registers the class once, so each test body starts with a count of
// one. Tests may destroy bars or change the count themselves; TearDown copes with whatever is
// left.
class StatusBarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = parentProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "StatusBarTestParent";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassA(&wc);
    // One window for every test: showing a new top-level window costs
    // seconds on a virtual display.
    parent_ = CreateWindowExA(0, wc.lpszClassName, "bar test", WS_POPUP | WS_VISIBLE, 0, 0, 400, 200, nullptr,
                              nullptr, wc.hInstance, nullptr);
  }
  static void TearDownTestSuite() { DestroyWindow(parent_); }

  void SetUp() override {
    ASSERT_NE(parent_, nullptr);
    ASSERT_TRUE(registerStatusBarClass());
    gNotifications.clear();
  }
  void TearDown() override {
    // Bars go before the class, because Windows does not unregister a class that still has
    // windows. IsWindow passes over those a test has already destroyed, and the loop below brings
    // the count to zero however often the test registered.
    for (HWND bar : bars_) {
      if (IsWindow(bar)) DestroyWindow(bar);
    }
    while (statusBarRegistrations() > 0) releaseStatusBarClass();
  }

  // Created with no size: the bar places itself according to its dock style, which the tests read
  // back without sending a placement message. Gives null when the class is not registered, and
  // only real windows are kept for TearDown.
  HWND makeBar(DWORD dock = kDockBottom, HWND parent = nullptr) {
    HWND bar = CreateWindowA(kStatusBarClass, "", WS_CHILD | WS_VISIBLE | dock, 0, 0, 0, 0,
                             parent ? parent : parent_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBarId)),
                             driverInstance(), nullptr);
    if (bar != nullptr) bars_.push_back(bar);
    return bar;
  }

  bool colourDisplay(HWND bar) const { return GetWindowLongA(bar, kColourDisplaySlot) != 0; }

  static RECT placement(HWND bar) {
    RECT r{};
    GetWindowRect(bar, &r);
    // The rectangle is converted from screen to parent coordinates as two points, its top left and
    // bottom right corners.
    MapWindowPoints(HWND_DESKTOP, GetParent(bar), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }

  // The height of a line of the System font in the bar's device context.
  static int systemTextHeight(HWND bar) {
    // A fresh device context has the System font selected, so this measures that font even when
    // the bar uses a custom one.
    HDC dc = GetDC(bar);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    ReleaseDC(bar, dc);
    return metrics.tmHeight;
  }

  // The bar as it is on the screen.
  static COLORREF pixel(HWND bar, int x, int y) {
    // Paints what is still invalid first; otherwise the pixel could date from before the last
    // message.
    UpdateWindow(bar);
    HDC dc = GetDC(bar);
    COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(bar, dc);
    return colour;
  }

  static inline HWND parent_ = nullptr;
  std::vector<HWND> bars_;
};

// The rows sit on both sides of each limit: 640 by 480 passes and one pixel less either way fails;
// 16 colours pass and 15 fail. A colour count of -1 is what Windows reports for more than 8 bits a
// pixel, and there the depth decides: 24 and 32 pass, 8 does not. Depth does not make up for a
// small screen, as 320 by 200 shows.
TEST(StatusBarDisplay, ColourLooksNeedResolutionAndColours) {
  struct Case {
    int width, height, colours, bits;
    bool colour;
  } cases[] = {
      {640, 480, 16, 4, true},     {639, 480, 256, 8, false},  {640, 479, 256, 8, false},
      {800, 600, 15, 4, false},    {800, 600, 2, 1, false},    {1280, 1024, -1, 24, true},
      {1280, 1024, -1, 32, true},  {1280, 1024, -1, 8, false}, {320, 200, -1, 24, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isColourDisplay(c.width, c.height, c.colours, c.bits), c.colour)
        << c.width << "x" << c.height << " colours " << c.colours << " bits " << c.bits;
  }
}

// Follows the count through 1, 2, 1, 0 and a further release at 0. Bars do not count as users: two
// are made and destroyed on the way, and only register and release calls move the number.
TEST_F(StatusBarTest, RegistrationIsCountedAcrossBarsAndTheirDestruction) {
  WNDCLASSA info{};
  EXPECT_EQ(statusBarRegistrations(), 1);
  ASSERT_TRUE(GetClassInfoA(driverInstance(), kStatusBarClass, &info));
  // CS_DBLCLKS is what makes Windows deliver double-click messages to the bar at all.
  EXPECT_EQ(info.style, static_cast<UINT>(CS_GLOBALCLASS | CS_DBLCLKS));
  EXPECT_EQ(info.cbWndExtra, kStatusBarExtraBytes);
  // With no class brush the default erasing paints nothing, so the background is left to the bar's
  // own drawing.
  EXPECT_EQ(info.hbrBackground, nullptr);
  EXPECT_EQ(info.lpfnWndProc, &StatusBarWndProc);

  // A second user of the class, two bars; the first user leaves.
  ASSERT_TRUE(registerStatusBarClass());
  EXPECT_EQ(statusBarRegistrations(), 2);
  HWND first = makeBar();
  HWND second = makeBar(kDockTop);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  DestroyWindow(first);
  releaseStatusBarClass();
  EXPECT_EQ(statusBarRegistrations(), 1);
  EXPECT_TRUE(GetClassInfoA(driverInstance(), kStatusBarClass, &info));
  SendMessageA(second, kSetStatusText, 0, reinterpret_cast<LPARAM>("still here"));
  char text[32];
  statusBarText(second, text, sizeof text);
  EXPECT_STREQ(text, "still here");

  // The last user leaves: the class goes, and releasing again changes nothing.
  DestroyWindow(second);
  releaseStatusBarClass();
  EXPECT_EQ(statusBarRegistrations(), 0);
  EXPECT_FALSE(GetClassInfoA(driverInstance(), kStatusBarClass, &info));
  // With the class gone the window cannot be created.
  EXPECT_EQ(makeBar(), nullptr);
  releaseStatusBarClass();
  EXPECT_EQ(statusBarRegistrations(), 0);
}

TEST_F(StatusBarTest, StartsWithTheLookOfTheDisplay) {
  HWND bar = makeBar();
  ASSERT_NE(bar, nullptr);
  StatusBarState state = stateOf(bar);
  HDC info = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
  // Works out the expected answer from the same function the table test covers, fed with this
  // display's values. Depth is bits per pixel times planes, since a display may split its colour
  // bits over planes.
  bool colour = isColourDisplay(GetDeviceCaps(info, HORZRES), GetDeviceCaps(info, VERTRES),
                                GetDeviceCaps(info, NUMCOLORS),
                                GetDeviceCaps(info, BITSPIXEL) * GetDeviceCaps(info, PLANES));
  DeleteDC(info);
  EXPECT_EQ(colourDisplay(bar), colour);
  EXPECT_EQ(state.look, colour ? kRaisedPanel : kPlainBand);
  EXPECT_EQ(state.background, colour ? kLightGrey : kWhite);
  EXPECT_EQ(state.textColour, kBlack);
  EXPECT_EQ(state.text, nullptr);
  // Zero stands for no custom font, the state that clearing the font returns to.
  EXPECT_EQ(state.customFont, 0);
  // The virtual display the GUI tests run on has true colour.
  EXPECT_TRUE(colour);
}

TEST_F(StatusBarTest, SitsAtTheEdgeItsStyleNames) {
  HWND bottom = makeBar(kDockBottom);
  HWND top = makeBar(kDockTop);
  HWND atOffset = makeBar(kDockAtOffset);
  HWND undocked = makeBar(0);
  int h = systemTextHeight(bottom);
  ASSERT_GT(h, 0);
  RECT r = placement(bottom);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 400);
  EXPECT_EQ(r.bottom - r.top, h + 10);
  // A docked bar reaches one pixel past its parent's edge, which hides its outermost line. With a
  // text height of 16 the bar is 26 high and starts at 175, so it ends at 201 in a parent of 200.
  // A top bar starts at -1 for the same effect.
  EXPECT_EQ(r.top, 200 - (h + 10) + 1);
  EXPECT_EQ(placement(top).top, -1);
  EXPECT_EQ(placement(undocked).top, h);

  // wParam carries the offset and lParam the width and height to place against. The bottom bar
  // below gets an offset of 0 and works from the height: 120 - 26 + 1 = 95 for a text height of
  // 16.
  SendMessageA(atOffset, kPlaceStatusBar, 37, MAKELPARAM(300, 150));
  r = placement(atOffset);
  EXPECT_EQ(r.top, 37);
  EXPECT_EQ(r.right - r.left, 300);
  // Placement by message follows the size it is given, not the parent's.
  SendMessageA(bottom, kPlaceStatusBar, 0, MAKELPARAM(250, 120));
  r = placement(bottom);
  EXPECT_EQ(r.top, 120 - (h + 10) + 1);
  EXPECT_EQ(r.right - r.left, 250);
}

TEST_F(StatusBarTest, ACustomFontMakesTheBarTallerUntilCleared) {
  HWND bar = makeBar(kDockBottom);
  int systemHeight = placement(bar).bottom - placement(bar).top;
  LOGFONTA font{};
  // A negative height asks for characters of 40 pixels without the internal leading, so a line is
  // at least that tall and the bar at least 50 with its 10 extra pixels.
  font.lfHeight = -40;
  lstrcpynA(font.lfFaceName, "Arial", LF_FACESIZE);
  EXPECT_EQ(SendMessageA(bar, kSetStatusFont, 0, reinterpret_cast<LPARAM>(&font)), 0);
  StatusBarState state = stateOf(bar);
  EXPECT_NE(state.customFont, 0);
  EXPECT_STREQ(state.font.lfFaceName, "Arial");
  RECT r = placement(bar);
  EXPECT_GE(r.bottom - r.top, 40 + 10);
  EXPECT_GT(r.bottom - r.top, systemHeight);
  EXPECT_EQ(r.top, 200 - (r.bottom - r.top) + 1);

  // A null font goes back to the System font, and the bar shrinks to its first height at once,
  // without a placement message.
  SendMessageA(bar, kSetStatusFont, 0, 0);
  EXPECT_EQ(stateOf(bar).customFont, 0);
  r = placement(bar);
  EXPECT_EQ(r.bottom - r.top, systemHeight);
}

TEST_F(StatusBarTest, DrawsEachLookInItsColours) {
  HWND bar = makeBar(kDockAtOffset);
  // Placed fully inside the parent, since a docked bar has a row outside it and GetPixel cannot
  // read clipped pixels.
  SendMessageA(bar, kPlaceStatusBar, 20, MAKELPARAM(400, 200));
  ASSERT_TRUE(colourDisplay(bar));
  RECT client{};
  GetClientRect(bar, &client);
  int w = client.right, h = client.bottom, mid = h / 2;
  // Keeps the middle row clear of the edge lines. At a height of 13 the middle is row 6, between
  // the panel's edges at rows 3 and 8.
  ASSERT_GT(h, 12);

  // The message answers with the look it replaces. The bar already starts raised, so the first
  // call gets the same value back, and each later call gets the look set before it.
  EXPECT_EQ(SendMessageA(bar, kSetStatusLook, 0, kRaisedPanel), kRaisedPanel);
  EXPECT_EQ(pixel(bar, w / 2, 0), kBlack);
  EXPECT_EQ(pixel(bar, w / 2, 1), kWhite);
  EXPECT_EQ(pixel(bar, 2, mid), kLightGrey);          // the band
  EXPECT_EQ(pixel(bar, 4, mid), kMidGrey);            // the panel's left edge
  EXPECT_EQ(pixel(bar, w / 2, 3), kMidGrey);          // its top edge
  // In a bar 400 wide and 26 high the right edge is column 394 and the bottom edge row 21. Dark
  // left and top edges with light right and bottom ones make the panel look sunken.
  EXPECT_EQ(pixel(bar, w - 1 - 5, mid), kWhite);      // its right edge
  EXPECT_EQ(pixel(bar, w / 2, h - 1 - 4), kWhite);    // its bottom edge
  EXPECT_EQ(pixel(bar, w / 2, h - 1), kLightGrey);    // no line along the bottom

  EXPECT_EQ(SendMessageA(bar, kSetStatusLook, 0, kThinBand), kRaisedPanel);
  EXPECT_EQ(pixel(bar, w / 2, 0), kBlack);
  EXPECT_EQ(pixel(bar, w / 2, 1), kWhite);
  EXPECT_EQ(pixel(bar, w / 2, h - 2), kMidGrey);
  EXPECT_EQ(pixel(bar, w / 2, h - 1), kBlack);
  EXPECT_EQ(pixel(bar, 4, mid), kLightGrey);          // no panel

  EXPECT_EQ(SendMessageA(bar, kSetStatusLook, 0, kPlainBand), kThinBand);
  EXPECT_EQ(pixel(bar, w / 2, 0), kBlack);
  EXPECT_EQ(pixel(bar, w / 2, 1), kLightGrey);
  EXPECT_EQ(pixel(bar, w / 2, h - 2), kLightGrey);
  EXPECT_EQ(pixel(bar, w / 2, h - 1), kBlack);

  constexpr COLORREF kGreen = RGB(0, 128, 0);
  // Returns the previous background, as the look message does, and the next pixel read shows the
  // new one.
  EXPECT_EQ(static_cast<COLORREF>(SendMessageA(bar, kSetStatusBackground, 0, kGreen)), kLightGrey);
  EXPECT_EQ(pixel(bar, 2, mid), kGreen);
}

TEST_F(StatusBarTest, ShowsItsTextInTheTextColour) {
  HWND bar = makeBar(kDockAtOffset);
  SendMessageA(bar, kPlaceStatusBar, 20, MAKELPARAM(400, 200));
  constexpr COLORREF kRed = RGB(255, 0, 0);
  EXPECT_EQ(static_cast<COLORREF>(SendMessageA(bar, kSetStatusTextColour, 0, kRed)), kBlack);
  // Counts exact matches within the text's rectangle only. Pixels blended at the edges of smoothed
  // letters are left out, so the test asks for more than 20 and not for a fixed number.
  auto countRed = [&] {
    UpdateWindow(bar);
    RECT area = statusTextRect(bar);
    HDC dc = GetDC(bar);
    int red = 0;
    for (int y = area.top; y < area.bottom; ++y) {
      for (int x = area.left; x < area.right; ++x) red += GetPixel(dc, x, y) == kRed;
    }
    ReleaseDC(bar, dc);
    return red;
  };
  EXPECT_EQ(countRed(), 0);
  // The attributes travel in wParam and the text in lParam, in one message. A null text, sent
  // further down, clears the bar.
  SendMessageA(bar, kSetStatusText, kStatusBold | kStatusUnderline, reinterpret_cast<LPARAM>("WWWW MMMM"));
  EXPECT_EQ(stateOf(bar).attributes, kStatusBold | kStatusUnderline);
  int shown = countRed();
  EXPECT_GT(shown, 20);
  // Nothing is drawn outside the text's rectangle but the band.
  EXPECT_EQ(pixel(bar, 2, 2), kLightGrey);
  SendMessageA(bar, kSetStatusText, 0, 0);
  EXPECT_EQ(countRed(), 0);
}

TEST_F(StatusBarTest, ReplacesItsTextWhateverItsLength) {
  HWND bar = makeBar();
  std::string longText(4000, 'x');
  SendMessageA(bar, kSetStatusText, 0, reinterpret_cast<LPARAM>(longText.c_str()));
  std::string out(5000, '\0');
  EXPECT_EQ(statusBarText(bar, out.data(), static_cast<int>(out.size())), 4000);
  EXPECT_EQ(std::string(out.c_str()), longText);
  char small[8];
  // The result is the number of characters copied, not the length of the text: an 8-byte buffer
  // takes 7 and the terminator.
  EXPECT_EQ(statusBarText(bar, small, sizeof small), 7);
  EXPECT_STREQ(small, "xxxxxxx");
  SendMessageA(bar, kSetStatusText, kStatusItalic, reinterpret_cast<LPARAM>("short"));
  EXPECT_EQ(statusBarText(bar, small, sizeof small), 5);
  EXPECT_EQ(stateOf(bar).attributes, kStatusItalic);
}

// Clearing the window slot makes the bar behave as on a display without colours. Zero is also the
// value of black, the starting text colour, so the answer alone would not show a refusal;
// comparing the state before and after does.
TEST_F(StatusBarTest, WithoutColoursRefusesColourAndLookChanges) {
  HWND bar = makeBar();
  StatusBarState before = stateOf(bar);
  SetWindowLongA(bar, kColourDisplaySlot, 0);
  EXPECT_EQ(SendMessageA(bar, kSetStatusTextColour, 0, RGB(0, 0, 255)), 0);
  EXPECT_EQ(SendMessageA(bar, kSetStatusLook, 0, kThinBand), 0);
  EXPECT_EQ(SendMessageA(bar, kSetStatusBackground, 0, RGB(0, 255, 0)), 0);
  StatusBarState after = stateOf(bar);
  EXPECT_EQ(after.textColour, before.textColour);
  EXPECT_EQ(after.look, before.look);
  EXPECT_EQ(after.background, before.background);
}

TEST_F(StatusBarTest, TellsItsParentOfMouseClicks) {
  HWND bar = makeBar();
  const UINT clicks[] = {WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_MBUTTONUP, WM_MBUTTONDBLCLK, WM_RBUTTONUP, WM_RBUTTONDBLCLK};
  // The parent has its notification by the time each call returns, because nothing here runs a
  // message loop that could deliver a posted one.
  for (UINT click : clicks) EXPECT_EQ(SendMessageA(bar, click, 0, MAKELPARAM(5, 5)), 0);
  SendMessageA(bar, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));  // not a notification
  ASSERT_EQ(gNotifications.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(gNotifications[i].wParam, static_cast<WPARAM>(kBarId));
    // The high word is the click's place in the list above, counted from 1: a left button release
    // gives 1 and a right double-click 6. The low word holds only the lower 16 bits of the bar's
    // handle.
    EXPECT_EQ(HIWORD(gNotifications[i].lParam), i + 1);
    EXPECT_EQ(LOWORD(gNotifications[i].lParam), LOWORD(reinterpret_cast<UINT_PTR>(bar)));
  }
}

// Takes the count before any bar exists and compares it after the last is destroyed. Three rounds,
// each with a custom font and all three looks, would add up even a single object left by one bar
// or one painting.
TEST_F(StatusBarTest, LeavesNoGdiObjectsBehind) {
  DWORD before = gdiObjects();
  // The count is a real one: a brush made shows in it.
  HBRUSH probe = CreateSolidBrush(RGB(1, 2, 3));
  EXPECT_EQ(gdiObjects(), before + 1);
  DeleteObject(probe);
  for (int round = 0; round < 3; ++round) {
    HWND bar = makeBar(kDockBottom);
    LOGFONTA font{};
    font.lfHeight = 20;
    lstrcpynA(font.lfFaceName, "Arial", LF_FACESIZE);
    SendMessageA(bar, kSetStatusFont, 0, reinterpret_cast<LPARAM>(&font));
    for (int look : {kRaisedPanel, kThinBand, kPlainBand}) {
      SendMessageA(bar, kSetStatusLook, 0, look);
      SendMessageA(bar, kSetStatusText, kStatusBold, reinterpret_cast<LPARAM>("painting"));
      // Forces a real painting for each look, so the objects made while drawing are part of the
      // count.
      InvalidateRect(bar, nullptr, TRUE);
      UpdateWindow(bar);
    }
    DestroyWindow(bar);
  }
  EXPECT_EQ(gdiObjects(), before);
}

}  // namespace
}  // namespace qf::test::gui
