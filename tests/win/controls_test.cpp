// The control layer on its own: fonts, reflected notifications, the picture's button release,
// and a failing handler kept inside the window procedure. The windows stay hidden.
#include "win/controls.h"

#include <windows.h>

#include <stdexcept>

#include <gtest/gtest.h>

#include "win/window.h"

namespace eq::win {
namespace {

class ControlLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(parent_.Create(WindowSettings<char>{"EqControlLayerTest", 0, "test", WS_OVERLAPPED, 0, 0, 0, 200, 200}));
  }
  void TearDown() override { DestroyWindow(parent_.hwnd()); }

  void Notify(const Control& control, WORD code) {
    SendMessageA(parent_.hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control.hwnd()), code),
                 reinterpret_cast<LPARAM>(control.hwnd()));
  }

  Window parent_{GetModuleHandleA(nullptr)};
};

TEST_F(ControlLayer, NewFontReplacesAndDeletesThePreviousOne) {
  PushButton button;
  ASSERT_TRUE(button.Create(parent_, "b", BS_PUSHBUTTON, {0, 0, 40, 20}, 1));
  EXPECT_EQ(SendMessageA(button.hwnd(), WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT)));
  Font first = PointFont(9, "SimSun");
  const HFONT firstHandle = first.get();
  button.SetFont(std::move(first));
  EXPECT_EQ(SendMessageA(button.hwnd(), WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(firstHandle));
  button.SetFont(PointFont(12, ""));
  EXPECT_EQ(GetObjectType(firstHandle), 0u);  // deleted once no control uses it
  EXPECT_NE(SendMessageA(button.hwnd(), WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(firstHandle));
}

TEST_F(ControlLayer, NotificationsReachOnlyTheControlThatSentThem) {
  PushButton first, second;
  DropDownList list;
  ASSERT_TRUE(first.Create(parent_, "1", BS_PUSHBUTTON, {0, 0, 40, 20}, 11));
  ASSERT_TRUE(second.Create(parent_, "2", BS_PUSHBUTTON, {0, 30, 40, 20}, 12));
  ASSERT_TRUE(list.Create(parent_, CBS_DROPDOWNLIST | CBS_HASSTRINGS, {0, 60, 80, 100}, 13));
  int firstClicks = 0, secondClicks = 0, changes = 0;
  first.BindClick([&] { ++firstClicks; });
  second.BindClick([&] { ++secondClicks; });
  list.BindSelectionChange([&] { ++changes; });

  Notify(first, BN_CLICKED);
  Notify(first, BN_SETFOCUS);  // not a click
  Notify(list, CBN_DROPDOWN);  // not a change
  Notify(list, CBN_SELCHANGE);
  // The dialog keys arrive without a control and go to nobody.
  SendMessageA(parent_.hwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(firstClicks, 1);
  EXPECT_EQ(secondClicks, 0);
  EXPECT_EQ(changes, 1);
}

TEST_F(ControlLayer, PictureReportsTheReleaseOfTheLeftButtonOnly) {
  PictureBox picture;
  ASSERT_TRUE(picture.Create(parent_, SS_OWNERDRAW | SS_NOTIFY, {0, 0, 70, 20}, 21));
  int releases = 0;
  picture.BindLeftButtonUp([&] { ++releases; });
  SendMessageA(picture.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(releases, 0);
  SendMessageA(picture.hwnd(), WM_LBUTTONUP, MK_CONTROL | MK_SHIFT, MAKELPARAM(5, 5));
  SendMessageA(picture.hwnd(), WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(releases, 1);
}

TEST_F(ControlLayer, AFailingHandlerStaysInsideTheWindowProcedure) {
  PushButton button;
  PictureBox picture;
  ASSERT_TRUE(button.Create(parent_, "b", BS_PUSHBUTTON, {0, 0, 40, 20}, 31));
  ASSERT_TRUE(picture.Create(parent_, SS_OWNERDRAW, {0, 30, 70, 20}, 32));
  button.BindClick([] { throw std::runtime_error("handler failed"); });
  picture.BindLeftButtonUp([] { throw std::runtime_error("handler failed"); });
  Notify(button, BN_CLICKED);
  SendMessageA(picture.hwnd(), WM_LBUTTONUP, 0, 0);
  EXPECT_TRUE(IsWindow(button.hwnd()));
  EXPECT_TRUE(IsWindow(picture.hwnd()));
}

TEST_F(ControlLayer, ColoursAnswerOnlyForControlsThatSetThem) {
  Label plain, coloured;
  ASSERT_TRUE(plain.Create(parent_, "p", SS_LEFT, {0, 0, 40, 20}, 41));
  ASSERT_TRUE(coloured.Create(parent_, "c", SS_LEFT, {0, 30, 40, 20}, 42));
  coloured.SetTextColor(RGB(10, 20, 30));
  coloured.SetBackground(RGB(40, 50, 60));
  HDC dc = CreateCompatibleDC(nullptr);
  auto reply = [&](const Control& control) {
    return reinterpret_cast<HBRUSH>(SendMessageA(parent_.hwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                 reinterpret_cast<LPARAM>(control.hwnd())));
  };
  const HBRUSH system = reply(plain);
  EXPECT_EQ(system, reinterpret_cast<HBRUSH>(DefWindowProcA(parent_.hwnd(), WM_CTLCOLORSTATIC,
                                                            reinterpret_cast<WPARAM>(dc),
                                                            reinterpret_cast<LPARAM>(plain.hwnd()))));
  const HBRUSH own = reply(coloured);
  EXPECT_NE(own, system);
  EXPECT_EQ(GetTextColor(dc), RGB(10, 20, 30));
  EXPECT_EQ(GetBkColor(dc), RGB(40, 50, 60));
  coloured.SetBackground(RGB(70, 80, 90));
  EXPECT_EQ(GetObjectType(own), 0u);  // the replaced brush is gone
  reply(coloured);
  EXPECT_EQ(GetBkColor(dc), RGB(70, 80, 90));
  DeleteDC(dc);
}

// The window base on its own, in both charsets.
TEST(WindowBase, CommandsFirstActivationAndCloseAsBound) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "ansi");
    Window window(GetModuleHandleA(nullptr));
    const bool made = wide ? window.Create(WindowSettings<wchar_t>{L"EqWindowBaseW", 0, L"w", WS_OVERLAPPED, 0, 0, 0, 90, 90})
                           : window.Create(WindowSettings<char>{"EqWindowBaseA", 0, "a", WS_OVERLAPPED, 0, 0, 0, 90, 90});
    ASSERT_TRUE(made);
    EXPECT_EQ(GetClassLongPtrW(window.hwnd(), GCLP_HBRBACKGROUND), static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));
    int commands = 0, activations = 0;
    window.BindCommand(42, [&] { ++commands; });
    window.BindFirstActivation([&] { ++activations; });
    SendMessageW(window.hwnd(), WM_COMMAND, MAKEWPARAM(42, 0), 0);  // a menu item's
    SendMessageW(window.hwnd(), WM_COMMAND, MAKEWPARAM(43, 0), 0);  // bound to nothing
    EXPECT_EQ(commands, 1);
    SendMessageW(window.hwnd(), WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_EQ(activations, 0);
    SendMessageW(window.hwnd(), WM_ACTIVATE, WA_ACTIVE, 0);
    SendMessageW(window.hwnd(), WM_ACTIVATE, WA_CLICKACTIVE, 0);
    EXPECT_EQ(activations, 1);
    // Without a close handler WM_CLOSE takes the window down; with one, the handler decides.
    int closes = 0;
    window.BindClose([&] { ++closes; });
    SendMessageW(window.hwnd(), WM_CLOSE, 0, 0);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(IsWindow(window.hwnd()));
    window.BindClose(nullptr);
    SendMessageW(window.hwnd(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window.hwnd()));
  }
}

}  // namespace
}  // namespace eq::win
