// The window as built: settings, the control table, the list, the resources, the loop, and
// the control operations from a worker thread. Runs under Wine with a display.
#include "app/main_window.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "window_driver.h"
#include "gbk_literal.h"
#include "query/query.h"

#ifndef EQ_EXPRESS_QUERY_EXE
#error "EQ_EXPRESS_QUERY_EXE names the built executable"
#endif

namespace eq::app {
namespace {

using eq::testing::ControlOf;
using eq::testing::Gbk;
using eq::testing::Utf8;

// Empties the calling thread's queue without waiting and returns as soon as nothing is left.
// PeekMessageA also delivers messages that other threads have sent to this thread's windows.
void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    // WM_QUIT belongs to the thread and not to a window, so one left over from a destroyed window
    // would end the next test's RunMessageLoop at once. It is dropped here and the draining goes
    // on.
    if (message.message == WM_QUIT) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// Runs `work` on another thread while this one keeps serving the window, as the real loop does.
void RunOnWorker(const std::function<void()>& work) {
  // Written by the worker and read by this thread, hence atomic.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    // Set only after `work` has returned, so the join below has no more than the thread's exit to
    // wait for.
    done = true;
  });
  while (!done) {
    // Wakes on any input or after 10 ms. The time-out is needed because setting `done` puts
    // nothing in the queue. Joining straight away would deadlock if `work` sent a message to a
    // window of this thread, since nobody would answer it.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    Pump();
  }
  worker.join();
  // Serves whatever `work` posted just before it ended, so the caller's checks see its effect.
  Pump();
}

std::string ClassName(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string Text(HWND window) {
  // One character more than the reported length, for the terminator that GetWindowTextA writes.
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
  // Cuts the string to the count really copied, which drops the terminator and also covers a
  // reported length larger than the text.
  text.resize(static_cast<std::size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// A control's rectangle in its parent's client coordinates, the ones the table uses. GetWindowRect
// answers in screen coordinates, and the RECT is then mapped in place as two points.
RECT ClientRect(HWND control) {
  RECT rect;
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Turns points into the lfHeight of a LOGFONT. The negative sign asks for character height instead
// of cell height: at 96 dots per inch, 9 points give -12 and 12 points give -16.
int FontHeight(int points) {
  HDC screen = GetDC(nullptr);
  const int height = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  return height;
}

// Works for solid brushes. If GetObjectA fails, the zeroed struct reads as black.
COLORREF BrushColour(HBRUSH brush) {
  LOGBRUSH info{};
  GetObjectA(brush, sizeof info, &info);
  return info.lbColor;
}

// A window of its own for each test that changes something.
class MainWindowTest : public ::testing::Test {
 protected:
  // The first Pump clears messages of earlier tests before the new window exists. A failed Create
  // stops the test here, before its body runs, and TearDown still follows.
  void SetUp() override {
    Pump();
    window_ = std::make_unique<MainWindow>(GetModuleHandleA(nullptr), "127.0.0.1:9");
    ASSERT_TRUE(window_->Create());
    Pump();
  }
  void TearDown() override {
    window_.reset();
    Pump();  // takes the WM_QUIT that the destruction posted
  }

  HWND main() const { return window_->hwnd(); }

  // A test may reset this early to watch the destruction; the reset in TearDown then finds null
  // and does nothing.
  std::unique_ptr<MainWindow> window_;
};

// One window for the tests that only read: under Xvfb without a window manager each destruction
// of a shown window waits about two seconds for the unmapping.
class BuiltWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Pump();
    shared_ = new MainWindow(GetModuleHandleA(nullptr), "127.0.0.1:9");
    // Only stored here and asserted in SetUp, so that a failed creation is reported by each test
    // of the suite and no body runs on a missing window.
    created_ = shared_->Create();
    Pump();
  }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
    Pump();
  }
  void SetUp() override { ASSERT_TRUE(created_); }

  HWND main() const { return shared_->hwnd(); }

  static inline MainWindow* shared_ = nullptr;
  static inline bool created_ = false;
  // Initialised with each fixture object, which is built after SetUpTestSuite has filled shared_.
  // It gives the test bodies the same name to use as in MainWindowTest.
  MainWindow* const window_ = shared_;
};

TEST_F(BuiltWindow, WindowSettings) {
  const HWND window = main();
  EXPECT_EQ(Utf8(Text(window)), "墨梭快递查询工具");
  EXPECT_EQ(ClassName(window), "ExpressQueryMainWindow");

  RECT rect;
  GetWindowRect(window, &rect);
  // Screen coordinates of the outer window: the size of 301 x 384 includes the frame and the
  // caption.
  EXPECT_EQ(rect.left, 532);
  EXPECT_EQ(rect.top, 192);
  EXPECT_EQ(rect.right - rect.left, 301);
  EXPECT_EQ(rect.bottom - rect.top, 384);

  const DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
  const DWORD wanted = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE;
  EXPECT_EQ(style & wanted, wanted);
  // No sizing border and no maximise box: the size stays fixed.
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX | WS_CHILD | WS_POPUP), 0u);
  EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_WINDOWEDGE);
  EXPECT_EQ(GetParent(window), nullptr);
  // Asked separately because GetParent reports an owner only for windows with WS_POPUP, so its
  // null above does not rule out an owner here.
  EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
  EXPECT_EQ(GetMenu(window), nullptr);

  EXPECT_EQ(GetClassLongPtrA(window, GCL_STYLE), static_cast<ULONG_PTR>(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS));
  // A class background may be a system colour index plus one in place of a brush handle; the plus
  // one keeps index 0 apart from "no brush".
  EXPECT_EQ(GetClassLongPtrA(window, GCLP_HBRBACKGROUND), static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));
  EXPECT_EQ(GetClassLongPtrA(window, GCLP_HICON), 0u);
  // LoadCursorA returns the same shared handle for a system cursor each time, so comparing handles
  // is enough.
  EXPECT_EQ(GetClassLongPtrA(window, GCLP_HCURSOR),
            reinterpret_cast<ULONG_PTR>(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW))));
}

TEST_F(BuiltWindow, BigIconIsResource129) {
  const auto icon = reinterpret_cast<HICON>(SendMessageA(main(), WM_GETICON, ICON_BIG, 0));
  ASSERT_NE(icon, nullptr);
  // LoadIconA hands out a shared handle for the same module and resource, so equal handles mean
  // the same icon. The module is the running test program, which must therefore carry resource 129
  // itself.
  EXPECT_EQ(icon, LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(129)));
}

// COLOR_BTNFACE, read when the test runs.
constexpr COLORREF kFace = 0xFF000000;
// What the system would answer: the program sets nothing.
constexpr std::optional<COLORREF> kSystem = std::nullopt;

// What one control must look like. A row's position in kControls stands for its identifier, so
// rows have to stay in creation order.
struct ControlRow {
  const char* name;
  ControlId id;             // the program's name for its identifier
  const char* className;
  int x, y, width, height;  // the list's height is its closed height: checked apart
  DWORD style;              // beyond WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS
  const char* text;         // UTF-8
  const char* face;         // null: the stock DEFAULT_GUI_FONT
  int points;
  // The message with which this control's colours are asked of the main window;
  // ColourRepliesAsTabled sends it. An empty optional below means that the system's own answer is
  // expected.
  UINT colourMessage;
  std::optional<COLORREF> textColour;
  std::optional<COLORREF> background;
};

// BS_PUSHBUTTON, like ES_LEFT and SS_LEFT below, is zero: it names the kind but adds no bit to the
// comparison.
constexpr DWORD kButton = BS_PUSHBUTTON | BS_CENTER | BS_VCENTER | BS_MULTILINE | WS_TABSTOP;
constexpr DWORD kField = WS_BORDER | ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD kLabel = SS_LEFT | SS_CENTERIMAGE;

// Row 0 is identifier 501 and row 12, the courier list, is 513. A new control needs its row at the
// matching place, and the tests that spell out 501 to 513 must change with it.
const ControlRow kControls[] = {
    {"queryButton", kQueryButtonId, "Button", 223, 44, 34, 20, kButton, "查询", "SimSun", 9,
     WM_CTLCOLORBTN, kSystem, kSystem},
    {"pasteButton", kPasteButtonId, "Button", 223, 92, 34, 20, kButton, "粘贴", "SimSun", 9,
     WM_CTLCOLORBTN, kSystem, kSystem},
    {"captchaButton", kCaptchaButtonId, "Button", 223, 69, 34, 20, kButton, "获取", "SimSun", 9,
     WM_CTLCOLORBTN, kSystem, kSystem},
    {"numberField", kNumberFieldId, "Edit", 107, 92, 115, 20, kField, "", "SimSun", 9,
     WM_CTLCOLOREDIT, RGB(0, 0, 0), RGB(255, 255, 255)},
    {"resultField", kResultFieldId, "Edit", 18, 124, 258, 200,
     WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_TABSTOP,
     "注意：邮政国内是需要输入验证码的！中国邮政太不稳定验证码有很多时候取不到！", "SimSun", 9, WM_CTLCOLOREDIT,
     RGB(0, 0, 255), RGB(255, 255, 255)},
    {"captchaField", kCaptchaFieldId, "Edit", 178, 68, 45, 20, kField, "", "SimSun", 9,
     WM_CTLCOLOREDIT, RGB(0, 0, 0), RGB(255, 255, 255)},
    {"courierLabel", kCourierLabelId, "Static", 39, 45, 64, 16, kLabel, "快递选择：", "SimSun", 9, WM_CTLCOLORSTATIC,
     RGB(0, 0, 0), kFace},
    {"numberLabel", kNumberLabelId, "Static", 39, 93, 64, 16, kLabel, "快递单号：", "SimSun", 9, WM_CTLCOLORSTATIC,
     RGB(0, 0, 0), kFace},
    {"headingLabel", kHeadingLabelId, "Static", 12, 0, 270, 32, kLabel, "墨梭快递查询工具支持25家快递查询", "", 12,
     WM_CTLCOLORSTATIC, RGB(255, 0, 0), kFace},
    {"creditLabel", kCreditLabelId, "Static", 63, 332, 165, 20, kLabel, "BY：墨梭澜舟 QQ：10000", "SimSun", 9,
     WM_CTLCOLORSTATIC, RGB(0, 0, 0), kFace},
    {"captchaLabel", kCaptchaLabelId, "Static", 39, 69, 64, 16, kLabel, "验 证 码：", "SimSun", 9, WM_CTLCOLORSTATIC,
     RGB(0, 0, 0), kFace},
    {"captchaPicture", kCaptchaPictureId, "Static", 107, 68, 70, 20,
     WS_BORDER | SS_OWNERDRAW | SS_NOTIFY, "", nullptr, 0, WM_CTLCOLORSTATIC, kSystem, kFace},
    {"courierList", kCourierListId, "ComboBox", 107, 44, 115, 0,
     CBS_DROPDOWNLIST | CBS_HASSTRINGS | CBS_AUTOHSCROLL | CBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP, "EMS",
     "SimSun", 9, WM_CTLCOLOREDIT, RGB(0, 0, 0), RGB(255, 255, 255)},
};

// Each control by its identifier, 501 for the first created.
HWND Control(HWND main, std::size_t row) { return GetDlgItem(main, 501 + static_cast<int>(row)); }

TEST_F(BuiltWindow, ControlsStackInCreationOrderWithIdentifiers501To513) {
  std::vector<int> ids;
  // Walks the children from the top of the stacking order downwards. Comparing the whole sequence
  // catches a missing, extra or misplaced child alike.
  for (HWND child = GetWindow(main(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    ids.push_back(GetDlgCtrlID(child));
  }
  std::vector<int> expected;
  for (int id = 501; id <= 513; ++id) expected.push_back(id);
  EXPECT_EQ(ids, expected);
  for (std::size_t row = 0; row < std::size(kControls); ++row) {
    // Ties the program's constants to the row positions, on which Control() relies in the table
    // tests.
    EXPECT_EQ(kControls[row].id, 501 + static_cast<int>(row)) << kControls[row].name;
  }
}

TEST_F(BuiltWindow, EveryControlAsTabled) {
  // Font handles met so far, kept across the rows. Inserting a handle a second time reports false,
  // which shows two controls sharing one font.
  std::set<HFONT> fonts;
  for (std::size_t row = 0; row < std::size(kControls); ++row) {
    const ControlRow& c = kControls[row];
    SCOPED_TRACE(c.name);
    const HWND control = Control(main(), row);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(ClassName(control), c.className);

    const RECT rect = ClientRect(control);
    EXPECT_EQ(rect.left, c.x);
    EXPECT_EQ(rect.top, c.y);
    EXPECT_EQ(rect.right - rect.left, c.width);
    if (c.height) {
      EXPECT_EQ(rect.bottom - rect.top, c.height);
    }

    // An edit field draws its own border and a combo box hands WS_VSCROLL to its list: each
    // drops that bit from its own style once created.
    const DWORD takenOver = ClassName(control) == "Edit" ? WS_BORDER : ClassName(control) == "ComboBox" ? WS_VSCROLL : 0;
    // The taken-over bit is cleared on both sides, so it is not compared at all. The other bits
    // must match exactly, and a failure prints the extra and the missing ones in hex.
    const DWORD style = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE)) & ~takenOver;
    const DWORD wanted = (c.style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS) & ~takenOver;
    EXPECT_EQ(style, wanted) << std::hex << "extra " << (style & ~wanted) << " missing " << (wanted & ~style);
    EXPECT_EQ(GetWindowLongA(control, GWL_EXSTYLE), 0);
    EXPECT_EQ(Utf8(Text(control)), c.text);

    const auto font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    if (!c.face) {
      // Stock objects have one handle each, so the handle itself can be compared.
      EXPECT_EQ(font, GetStockObject(DEFAULT_GUI_FONT));
    } else {
      EXPECT_TRUE(fonts.insert(font).second) << "font shared with another control";
      LOGFONTA info{};
      ASSERT_TRUE(GetObjectA(font, sizeof info, &info));
      EXPECT_STREQ(info.lfFaceName, c.face);
      EXPECT_EQ(info.lfHeight, FontHeight(c.points));
      EXPECT_EQ(info.lfWidth, 0);
      EXPECT_EQ(info.lfWeight, 0);
      EXPECT_FALSE(info.lfItalic || info.lfUnderline || info.lfStrikeOut);
      EXPECT_EQ(info.lfCharSet, DEFAULT_CHARSET);
    }
  }
}

// The colour reply as the control would ask for it, next to what the system alone answers.
TEST_F(BuiltWindow, ColourRepliesAsTabled) {
  // A marker put into both device contexts before asking. A colour that a reply leaves alone stays
  // RGB(1, 2, 3) in both, so "not set" compares as equal too.
  constexpr COLORREF kUntouched = RGB(1, 2, 3);
  HDC ours = CreateCompatibleDC(nullptr);
  HDC system = CreateCompatibleDC(nullptr);
  for (std::size_t row = 0; row < std::size(kControls); ++row) {
    const ControlRow& c = kControls[row];
    SCOPED_TRACE(c.name);
    const HWND control = Control(main(), row);
    for (HDC dc : {ours, system}) {
      SetTextColor(dc, kUntouched);
      SetBkColor(dc, kUntouched);
    }
    // The reply has two parts: the returned brush, and the text and background colours set in the
    // device context on the way.
    const auto brush = reinterpret_cast<HBRUSH>(
        SendMessageA(main(), c.colourMessage, reinterpret_cast<WPARAM>(ours), reinterpret_cast<LPARAM>(control)));
    // Calls the default procedure directly, past the main window's own handling, to get the answer
    // to compare with.
    const auto systemBrush = reinterpret_cast<HBRUSH>(
        DefWindowProcA(main(), c.colourMessage, reinterpret_cast<WPARAM>(system), reinterpret_cast<LPARAM>(control)));
    ASSERT_NE(brush, nullptr);

    EXPECT_EQ(GetTextColor(ours), c.textColour.value_or(GetTextColor(system)));
    if (!c.background) {
      EXPECT_EQ(GetBkColor(ours), GetBkColor(system));
      // Where the system's answer is expected, even the brush handle must be the same. Where the
      // table gives a colour, only the brush's colour counts.
      EXPECT_EQ(brush, systemBrush);
    } else {
      // kFace is a marker, not a colour: its high byte is set, which RGB() never produces, so it
      // cannot be mistaken for a tabled colour.
      const COLORREF background = *c.background == kFace ? GetSysColor(COLOR_BTNFACE) : *c.background;
      EXPECT_EQ(GetBkColor(ours), background);
      EXPECT_EQ(BrushColour(brush), background);
    }
  }
  DeleteDC(ours);
  DeleteDC(system);
}

TEST_F(BuiltWindow, DroppedListAnswersWithTheListColours) {
  COMBOBOXINFO info{};
  // GetComboBoxInfo fails unless the size is filled in first.
  info.cbSize = sizeof info;
  // The dropped list is a window of its own and not a child of the main window, so its handle
  // comes from the combo box.
  ASSERT_TRUE(GetComboBoxInfo(ControlOf(*window_, app::kCourierListId), &info));
  HDC dc = CreateCompatibleDC(nullptr);
  const auto brush = reinterpret_cast<HBRUSH>(SendMessageA(main(), WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc),
                                                           reinterpret_cast<LPARAM>(info.hwndList)));
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  EXPECT_EQ(GetBkColor(dc), RGB(255, 255, 255));
  EXPECT_EQ(BrushColour(brush), RGB(255, 255, 255));
  DeleteDC(dc);
}

// Seven of the thirteen controls have WS_TABSTOP; the five labels and the picture are passed over.
// The eighth entry is the first button again and checks that the order wraps round.
TEST_F(BuiltWindow, TabVisitsTheTabStopsInCreationOrder) {
  const std::vector<HWND> expected = {ControlOf(*window_, app::kQueryButtonId), ControlOf(*window_, app::kPasteButtonId),  ControlOf(*window_, app::kCaptchaButtonId),
                                      ControlOf(*window_, app::kNumberFieldId), ControlOf(*window_, app::kResultFieldId),  ControlOf(*window_, app::kCaptchaFieldId),
                                      ControlOf(*window_, app::kCourierListId), ControlOf(*window_, app::kQueryButtonId)};
  std::vector<HWND> visited = {ControlOf(*window_, app::kQueryButtonId)};
  // Each step starts from the control just reached, so one wrong step shows in the entries after
  // it as well.
  for (std::size_t i = 1; i < expected.size(); ++i) visited.push_back(GetNextDlgTabItem(main(), visited.back(), FALSE));
  EXPECT_EQ(visited, expected);
}

TEST_F(BuiltWindow, ListHoldsTheCatalogueWithEmsSelected) {
  const HWND list = ControlOf(*window_, app::kCourierListId);
  // Has to hold before the loop, which indexes the catalogue with the same 26 positions.
  ASSERT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), 26);
  for (int i = 0; i < 26; ++i) {
    EXPECT_EQ(window_->CourierText(i), query::CourierCatalogue[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(SendMessageA(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0), 0) << i;
  }
  EXPECT_EQ(window_->CourierText(0), "EMS");
  EXPECT_EQ(Utf8(window_->CourierText(25)), "邮政国内");
  EXPECT_EQ(window_->SelectedCourierIndex(), 0);
  EXPECT_EQ(window_->SelectedCourierText(), "EMS");
  // One past the last index 25: out of range gives an empty string.
  EXPECT_EQ(window_->CourierText(26), "");

  RECT dropped{};
  SendMessageA(list, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  MapWindowPoints(nullptr, main(), reinterpret_cast<POINT*>(&dropped), 2);
  EXPECT_EQ(dropped.left, 107);
  EXPECT_EQ(dropped.top, 44);
  EXPECT_EQ(dropped.right - dropped.left, 115);
  // Windows counts the selection field into the dropped rectangle, Wine does not.
  RECT closed;
  GetWindowRect(list, &closed);
  EXPECT_LE(dropped.bottom - dropped.top, 1366);
  // The lower bound takes off the closed height. With a closed height of 20, anything from 1346 to
  // 1366 would pass.
  EXPECT_GE(dropped.bottom - dropped.top, 1366 - (closed.bottom - closed.top));
}

TEST_F(BuiltWindow, ShowingActivatesOnceAndStartsNothing) {
  // The first activation reset the launcher; no command ran at start.
  EXPECT_EQ(window_->launcher().limit(), 9);
  EXPECT_EQ(window_->launcher().rememberedCount(), 0u);
  EXPECT_TRUE(IsWindowVisible(main()));
}

TEST_F(MainWindowTest, LoopReturnsZeroWhenTheWindowCloses) {
  // Posted before the loop runs, so it waits in the queue until RunMessageLoop takes it. The loop
  // then ends through the WM_QUIT that the destruction posts.
  PostMessageA(main(), WM_CLOSE, 0, 0);
  EXPECT_EQ(window_->RunMessageLoop(), 0);
  EXPECT_FALSE(IsWindow(main()));
}

// Esc and Enter go through the dialog keys of the loop and neither close the window nor start
// a command; Tab moves the focus.
TEST_F(MainWindowTest, LoopKeysNeitherCloseNorStartAnything) {
  SetForegroundWindow(main());
  SetFocus(ControlOf(*window_, app::kNumberFieldId));
  // Without the focus at the start, the check on where Tab leads would mean nothing, so the test
  // stops here.
  ASSERT_EQ(GetFocus(), ControlOf(*window_, app::kNumberFieldId));
  for (WPARAM key : {VK_ESCAPE, VK_RETURN}) {
    PostMessageA(ControlOf(*window_, app::kNumberFieldId), WM_KEYDOWN, key, 1);
    // The value for a key release: repeat count 1 with bits 30 and 31 set, for a key that was down
    // and is now let go.
    PostMessageA(ControlOf(*window_, app::kNumberFieldId), WM_KEYUP, key, 0xC0000001);
  }
  PostMessageA(ControlOf(*window_, app::kNumberFieldId), WM_KEYDOWN, VK_TAB, 1);
  PostMessageA(ControlOf(*window_, app::kNumberFieldId), WM_KEYUP, VK_TAB, 0xC0000001);
  // WM_QUIT is handed out only when no posted messages remain, so the loop handles all the keys
  // above before it returns.
  PostQuitMessage(0);
  EXPECT_EQ(window_->RunMessageLoop(), 0);
  EXPECT_TRUE(IsWindow(main()));
  EXPECT_EQ(window_->launcher().rememberedCount(), 0u);
  EXPECT_EQ(GetFocus(), ControlOf(*window_, app::kResultFieldId));
}

TEST_F(MainWindowTest, ControlOperationsFromAWorkerThread) {
  // Filled by the worker and read only after RunOnWorker has joined it, so they need no lock.
  std::string number, captcha, courier;
  RunOnWorker([&] {
    window_->SetNumberText("1234567890");
    window_->SetResultText(Gbk("正在查询！请稍候！"));
    window_->SetQueryButtonEnabled(false);
    // Sets the text from the worker with the plain system call, which waits until the window's own
    // thread has handled it. That works because RunOnWorker keeps pumping.
    SetWindowTextA(ControlOf(*window_, app::kCaptchaFieldId), "ab12");
    number = window_->NumberText();
    captcha = window_->CaptchaText();
    courier = window_->SelectedCourierText();
  });
  EXPECT_EQ(number, "1234567890");
  EXPECT_EQ(captcha, "ab12");
  EXPECT_EQ(courier, "EMS");
  EXPECT_EQ(Utf8(Text(ControlOf(*window_, app::kResultFieldId))), "正在查询！请稍候！");
  EXPECT_FALSE(IsWindowEnabled(ControlOf(*window_, app::kQueryButtonId)));
  RunOnWorker([&] { window_->SetQueryButtonEnabled(true); });
  EXPECT_TRUE(IsWindowEnabled(ControlOf(*window_, app::kQueryButtonId)));
}

// A bitmap whose left half is red and right half blue.
HBITMAP TwoColourBitmap(int width, int height) {
  HDC screen = GetDC(nullptr);
  // Made compatible with the screen and not with the memory context, which starts with a
  // monochrome bitmap and would yield one without colours.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  for (int x = 0; x < width; ++x) {
    // With a width of 8, columns 0 to 3 are red and 4 to 7 are blue.
    for (int y = 0; y < height; ++y) SetPixel(dc, x, y, x < width / 2 ? RGB(255, 0, 0) : RGB(0, 0, 255));
  }
  // The bitmap must leave this context before it can be selected into another or deleted. The
  // caller receives it and has to see to its deletion.
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

// GetObjectType answers 0 for a handle that is no longer valid. Handle values can be reused, so
// ask before new GDI objects are made.
bool Deleted(HBITMAP bitmap) { return GetObjectType(bitmap) == 0; }

// Paints captchaPicture into a 70 x 20 bitmap through the owner-draw message and reads pixels.
class PictureSnapshot {
 public:
  // Does all the painting once, at construction. Later changes to the window do not show in an
  // existing snapshot.
  explicit PictureSnapshot(const MainWindow& window) {
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    bitmap_ = CreateCompatibleBitmap(screen, 70, 20);
    ReleaseDC(nullptr, screen);
    old_ = SelectObject(dc_, bitmap_);
    RECT all = {0, 0, 70, 20};
    // Starts from black, so the face, red and blue pixels expected by the tests can only come from
    // the window's drawing.
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_STATIC;
    item.CtlID = static_cast<UINT>(GetDlgCtrlID(ControlOf(window, app::kCaptchaPictureId)));
    item.itemAction = ODA_DRAWENTIRE;
    item.hwndItem = ControlOf(window, app::kCaptchaPictureId);
    item.hDC = dc_;
    item.rcItem = all;
    // The message goes to the main window, as the control itself would send it. A nonzero reply
    // means that the window handled it.
    drawn_ = SendMessageA(window.hwnd(), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item)) != 0;
  }
  ~PictureSnapshot() {
    // A bitmap cannot be deleted while it is selected, so the old one goes back first.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  bool drawn() const { return drawn_; }
  // Valid for x from 0 to 69 and y from 0 to 19; outside, GetPixel returns CLR_INVALID.
  COLORREF at(int x, int y) const { return GetPixel(dc_, x, y); }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  bool drawn_;
};

TEST_F(MainWindowTest, EmptyPictureShowsOnlyTheButtonFace) {
  PictureSnapshot snapshot(*window_);
  ASSERT_TRUE(snapshot.drawn());
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  for (auto [x, y] : {std::pair{0, 0}, {35, 10}, {69, 19}}) EXPECT_EQ(snapshot.at(x, y), face) << x << "," << y;
}

TEST_F(MainWindowTest, PictureIsStretchedOverTheWholeBox) {
  // 8 x 2 pixels grow to 70 x 20: each half keeps its colour up to the box's edges.
  RunOnWorker([&] { window_->ShowCaptchaPicture(captcha::Picture(TwoColourBitmap(8, 2), false)); });
  PictureSnapshot snapshot(*window_);
  ASSERT_TRUE(snapshot.drawn());
  const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
  EXPECT_EQ(snapshot.at(0, 0), red);
  // The colours meet at x = 35, since 4 of 8 columns stretch to 35 of 70. Sampling at 30 and 40
  // keeps clear of that seam.
  EXPECT_EQ(snapshot.at(30, 19), red);
  EXPECT_EQ(snapshot.at(40, 0), blue);
  EXPECT_EQ(snapshot.at(69, 19), blue);
}

TEST_F(MainWindowTest, ReplacedPictureIsDeletedOnceAndNoneClears) {
  // The raw handles are kept only to ask later whether the bitmaps still exist; deleting them is
  // left to the pictures that wrap them.
  HBITMAP first = TwoColourBitmap(4, 4);
  HBITMAP second = TwoColourBitmap(4, 4);
  RunOnWorker([&] { window_->ShowCaptchaPicture(captcha::Picture(first, false)); });
  EXPECT_FALSE(Deleted(first));
  RunOnWorker([&] { window_->ShowCaptchaPicture(captcha::Picture(second, false)); });
  EXPECT_TRUE(Deleted(first));
  EXPECT_FALSE(Deleted(second));
  // A default-made picture carries no bitmap: showing it removes the previous one and leaves the
  // plain button face.
  RunOnWorker([&] { window_->ShowCaptchaPicture(captcha::Picture()); });
  EXPECT_TRUE(Deleted(second));
  PictureSnapshot snapshot(*window_);
  EXPECT_EQ(snapshot.at(35, 10), GetSysColor(COLOR_BTNFACE));
}

TEST_F(MainWindowTest, PictureForAWindowThatIsGoneIsDeletedByTheCaller) {
  HBITMAP shown = TwoColourBitmap(4, 4);
  window_->ShowCaptchaPicture(captcha::Picture(shown, false));
  DestroyWindow(main());
  // Takes the WM_QUIT of the destruction. The MainWindow object lives on without its window, which
  // is the state under test.
  Pump();
  HBITMAP late = TwoColourBitmap(4, 4);
  RunOnWorker([&] { window_->ShowCaptchaPicture(captcha::Picture(late, false)); });
  EXPECT_TRUE(Deleted(late));
  // The earlier picture is still held by the object, although its window is gone and a later one
  // was turned away.
  EXPECT_FALSE(Deleted(shown));
  window_.reset();
  EXPECT_TRUE(Deleted(shown));  // the last picture shown goes with the window object
}

// The resources of the built executable, read from its file.
class ExecutableResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // Maps the file as data only: none of its code runs and its imports are not loaded.
    module_ = LoadLibraryExA(EQ_EXPRESS_QUERY_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr) << EQ_EXPRESS_QUERY_EXE;
  }
  void TearDown() override {
    // TearDown also runs when the load in SetUp failed, and module_ is then null.
    if (module_) FreeLibrary(module_);
  }
  // Returns the raw bytes, or an empty string if the resource is not there. They are copied
  // because the locked pointer is good only while the module stays loaded.
  std::string Resource(LPCSTR name, LPCSTR type) {
    HRSRC found = FindResourceA(module_, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(module_, found));
  }
  HMODULE module_ = nullptr;
};

TEST_F(ExecutableResources, IconGroup129HoldsThreeSixteenColourImages) {
  const std::string group = Resource(MAKEINTRESOURCEA(129), MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
  // The header has three 16-bit words, the last of them, at offset 4, being the number of images.
  ASSERT_GE(group.size(), 6u);
  const auto* bytes = reinterpret_cast<const unsigned char*>(group.data());
  // Reads a little-endian word byte by byte: the bytes 3 and 0 give 3.
  auto word = [&](std::size_t at) { return bytes[at] | bytes[at + 1] << 8; };
  ASSERT_EQ(word(4), 3);
  // The header's 6 bytes and three entries of 14 make 48, so the loop's entries start at 6, 20 and
  // 34 and no read passes the end.
  ASSERT_EQ(group.size(), 6u + 3 * 14);
  std::vector<int> sizes;
  for (std::size_t entry = 6; entry < group.size(); entry += 14) {
    EXPECT_EQ(bytes[entry], bytes[entry + 1]);  // square
    EXPECT_EQ(bytes[entry + 2], 16);            // colours
    EXPECT_EQ(word(entry + 6), 4);              // bits per pixel
    sizes.push_back(bytes[entry]);
  }
  EXPECT_EQ(sizes, (std::vector<int>{48, 32, 16}));
}

TEST_F(ExecutableResources, ManifestAsksForCommonControls6) {
  const std::string manifest = Resource(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
  const std::string::size_type controls = manifest.find("name=\"Microsoft.Windows.Common-Controls\"");
  ASSERT_NE(controls, std::string::npos) << manifest;
  // Cuts out the text from the name to the end of that element, so a version elsewhere in the
  // manifest cannot satisfy the checks. The version and architecture must therefore stand after
  // the name in the element.
  const std::string identity = manifest.substr(controls, manifest.find("/>", controls) - controls);
  EXPECT_NE(identity.find("version=\"6.0.0.0\""), std::string::npos) << identity;
  EXPECT_NE(identity.find("processorArchitecture=\"*\""), std::string::npos) << identity;
}

TEST(ExecutableVersion, VersionBlockReadsBack) {
  const DWORD size = GetFileVersionInfoSizeA(EQ_EXPRESS_QUERY_EXE, nullptr);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(EQ_EXPRESS_QUERY_EXE, 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The queries return pointers into `block`, so it has to outlive them.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  // The high word is the major and the low word the minor number: 0x00010000 is 1.0, and the zero
  // below adds .0.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
  // Four bytes are exactly one pair of language and code page.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0804);
  // 1200 is 04B0 in hex; together with 0804 it forms the 080404B0 in the string paths below.
  EXPECT_EQ(translation[1], 1200);

  auto value = [&](const char* name) {
    char* text = nullptr;
    UINT chars = 0;
    const std::string path = std::string("\\StringFileInfo\\080404B0\\") + name;
    // A missing entry turns into an empty string, so the comparison fails with a readable message
    // instead of reading through null.
    if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &chars) || !text) return std::string();
    return std::string(text);
  };
  EXPECT_EQ(Utf8(value("FileDescription")), "支持25家快递查询");
  EXPECT_EQ(Utf8(value("ProductName")), "墨梭快递查询工具");
  EXPECT_EQ(value("FileVersion"), "1.0.0.0");
  EXPECT_EQ(value("ProductVersion"), "1.0.0.0");
}

}  // namespace
}  // namespace eq::app
