#include "app/main_window.h"

#include <memory>
#include <string>
#include <utility>

#include "app/commands.h"
#include "app/control_ids.h"
#include "win/controls.h"
#include "win/message_loop.h"
#include "win/messages.h"
#include "win/window.h"
#include "query/query.h"

namespace eq::app {
namespace {

// 墨梭快递查询工具
constexpr const char* kTitle = "\xC4\xAB\xCB\xF3\xBF\xEC\xB5\xDD\xB2\xE9\xD1\xAF\xB9\xA4\xBE\xDF";
constexpr const char* kClassName = "ExpressQueryMainWindow";
constexpr int kIconId = 129;

constexpr const char* kQueryText = "\xB2\xE9\xD1\xAF";    // 查询
constexpr const char* kPasteText = "\xD5\xB3\xCC\xF9";    // 粘贴
constexpr const char* kCaptchaButtonText = "\xBB\xF1\xC8\xA1";  // 获取
// 注意：邮政国内是需要输入验证码的！中国邮政太不稳定验证码有很多时候取不到！
constexpr const char* kNote =
    "\xD7\xA2\xD2\xE2\xA3\xBA\xD3\xCA\xD5\xFE\xB9\xFA\xC4\xDA\xCA\xC7\xD0\xE8\xD2\xAA\xCA\xE4\xC8\xEB"
    "\xD1\xE9\xD6\xA4\xC2\xEB\xB5\xC4\xA3\xA1\xD6\xD0\xB9\xFA\xD3\xCA\xD5\xFE\xCC\xAB\xB2\xBB\xCE\xC8"
    "\xB6\xA8\xD1\xE9\xD6\xA4\xC2\xEB\xD3\xD0\xBA\xDC\xB6\xE0\xCA\xB1\xBA\xF2\xC8\xA1\xB2\xBB\xB5\xBD\xA3\xA1";
constexpr const char* kCourierLabel = "\xBF\xEC\xB5\xDD\xD1\xA1\xD4\xF1\xA3\xBA";  // 快递选择：
constexpr const char* kNumberLabel = "\xBF\xEC\xB5\xDD\xB5\xA5\xBA\xC5\xA3\xBA";   // 快递单号：
// 墨梭快递查询工具支持25家快递查询
constexpr const char* kHeading =
    "\xC4\xAB\xCB\xF3\xBF\xEC\xB5\xDD\xB2\xE9\xD1\xAF\xB9\xA4\xBE\xDF\xD6\xA7\xB3\xD6"
    "25\xBC\xD2\xBF\xEC\xB5\xDD\xB2\xE9\xD1\xAF";
// The author's contact number: a placeholder, no real account.
#define EQ_CONTACT_NUMBER "10000"
// BY：墨梭澜舟 QQ：10000
constexpr const char* kCredit = "BY\xA3\xBA\xC4\xAB\xCB\xF3\xC0\xBD\xD6\xDB QQ\xA3\xBA" EQ_CONTACT_NUMBER;
constexpr const char* kCaptchaLabel = "\xD1\xE9 \xD6\xA4 \xC2\xEB\xA3\xBA";  // 验 证 码：

// Fixed on the screen, whatever its size: the window opens where it always has.
constexpr int kLeft = 532;
constexpr int kTop = 192;
// Outer size, frame and title bar included; the window has no sizing border.
constexpr int kWidth = 301;
constexpr int kHeight = 384;
// The list's height once filled: tall enough to drop all 26 names at once, screen permitting.
constexpr int kListDroppedHeight = 1366;

constexpr const char* kSimSun = "SimSun";
constexpr int kPoints = 9;
constexpr int kHeadingPoints = 12;

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);

constexpr DWORD kButtonStyle = BS_PUSHBUTTON | BS_CENTER | BS_VCENTER | BS_MULTILINE | WS_TABSTOP;
constexpr DWORD kFieldStyle = WS_BORDER | ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP;
// ES_WANTRETURN lets Enter insert a line break here; without it IsDialogMessageA in the message
// loop would treat the key as a dialog's Enter. With no ES_AUTOHSCROLL, long lines wrap at the
// field's width, which kNote needs because it is a single line.
constexpr DWORD kResultStyle = WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_TABSTOP;
constexpr DWORD kLabelStyle = SS_LEFT | SS_CENTERIMAGE;
// SS_OWNERDRAW makes the static ask for its painting through WM_DRAWITEM, which ends in
// PictureBox::OnDrawItem. Without SS_NOTIFY a static lets the mouse through to its parent, and the
// box would not see the button release that fetches a new picture.
constexpr DWORD kPictureStyle = WS_BORDER | SS_OWNERDRAW | SS_NOTIFY;
// CBS_DROPDOWNLIST permits picking but no typing, so the selected text is a name from the
// catalogue or nothing.
constexpr DWORD kListStyle =
    CBS_DROPDOWNLIST | CBS_HASSTRINGS | CBS_AUTOHSCROLL | CBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP;

}  // namespace

struct MainWindow::Impl : win::Window {
  Impl(MainWindow& owner, HINSTANCE instance, std::string host)
      : win::Window(instance), owner(owner), trackingHost(std::move(host)) {}

  bool CreateControls();

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == win::kShowPictureMessage) {
      captchaPicture.SetPicture(captcha::Picture(reinterpret_cast<void*>(wParam), lParam != 0));
      return win::kPictureTaken;
    }
    return win::Window::HandleMessage(message, wParam, lParam);
  }

  // Passed to the command functions by the event handlers. The MainWindow owns this object and can
  // be neither copied nor moved, so the reference stays valid.
  MainWindow& owner;
  // The commands copy this string into each routine they start, so a worker reads its own copy.
  std::string trackingHost;

  win::PushButton queryButton, pasteButton, captchaButton;
  win::EditField numberField, resultField, captchaField;
  win::Label courierLabel, numberLabel, headingLabel, creditLabel, captchaLabel;
  win::PictureBox captchaPicture;
  win::DropDownList courierList;
  WorkerLauncher launcher;
};

bool MainWindow::Impl::CreateControls() {
  const HWND window = hwnd();
  const auto icon = LoadIconA(instance(), MAKEINTRESOURCEA(kIconId));
  SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));

  BindFirstActivation([this] { launcher.Reset(); });

  struct ButtonRow {
    win::PushButton& button;
    const char* text;
    win::Rect rect;
    ControlId id;
    void (*command)(MainWindow&);
  };
  const ButtonRow buttons[] = {
      {queryButton, kQueryText, {223, 44, 34, 20}, kQueryButtonId, &QueryCommand},
      {pasteButton, kPasteText, {223, 92, 34, 20}, kPasteButtonId, &PasteCommand},
      {captchaButton, kCaptchaButtonText, {223, 69, 34, 20}, kCaptchaButtonId, &CaptchaCommand},
  };
  for (const ButtonRow& row : buttons) {
    if (!row.button.Create(*this, row.text, kButtonStyle, row.rect, row.id)) return false;
    row.button.BindClick([this, command = row.command] { command(owner); });
    row.button.SetFont(win::PointFont(kPoints, kSimSun));
  }

  struct FieldRow {
    win::EditField& field;
    const char* text;
    DWORD style;
    win::Rect rect;
    ControlId id;
    COLORREF textColour;
  };
  const FieldRow fields[] = {
      {numberField, "", kFieldStyle, {107, 92, 115, 20}, kNumberFieldId, kBlack},
      {resultField, kNote, kResultStyle, {18, 124, 258, 200}, kResultFieldId, kBlue},
      {captchaField, "", kFieldStyle, {178, 68, 45, 20}, kCaptchaFieldId, kBlack},
  };
  for (const FieldRow& row : fields) {
    if (!row.field.Create(*this, row.text, row.style, row.rect, row.id)) return false;
    row.field.SetFont(win::PointFont(kPoints, kSimSun));
    row.field.SetTextColor(row.textColour);
    row.field.SetBackground(kWhite);
  }

  struct LabelRow {
    win::Label& label;
    const char* text;
    win::Rect rect;
    ControlId id;
    const char* face;
    int points;
    COLORREF textColour;
  };
  const LabelRow labels[] = {
      {courierLabel, kCourierLabel, {39, 45, 64, 16}, kCourierLabelId, kSimSun, kPoints, kBlack},
      {numberLabel, kNumberLabel, {39, 93, 64, 16}, kNumberLabelId, kSimSun, kPoints, kBlack},
      {headingLabel, kHeading, {12, 0, 270, 32}, kHeadingLabelId, "", kHeadingPoints, kRed},
      {creditLabel, kCredit, {63, 332, 165, 20}, kCreditLabelId, kSimSun, kPoints, kBlack},
      {captchaLabel, kCaptchaLabel, {39, 69, 64, 16}, kCaptchaLabelId, kSimSun, kPoints, kBlack},
  };
  for (const LabelRow& row : labels) {
    if (!row.label.Create(*this, row.text, kLabelStyle, row.rect, row.id)) return false;
    row.label.SetFont(win::PointFont(row.points, row.face));
    row.label.SetTextColor(row.textColour);
    row.label.SetBackground(GetSysColor(COLOR_BTNFACE));
  }

  if (!captchaPicture.Create(*this, kPictureStyle, {107, 68, 70, 20}, kCaptchaPictureId)) return false;
  captchaPicture.SetBackground(GetSysColor(COLOR_BTNFACE));

  if (!courierList.Create(*this, kListStyle, {107, 44, 115, 150}, kCourierListId)) return false;
  courierList.SetFont(win::PointFont(kPoints, kSimSun));
  courierList.SetTextColor(kBlack);
  courierList.SetBackground(kWhite);
  for (std::size_t i = 0; i < query::CourierCatalogue.size(); ++i) {
    courierList.Insert(static_cast<int>(i), query::CourierCatalogue[i]);
    courierList.SetItemData(static_cast<int>(i), 0);
  }
  // With CBS_NOINTEGRALHEIGHT the height is the dropped list's.
  courierList.SetHeight(kListDroppedHeight);
  // CB_SETCURSEL notifies nobody, and the change event is bound only afterwards anyway.
  courierList.Select(0);
  courierList.BindSelectionChange([this] { CaptchaCommand(owner); });

  captchaPicture.BindLeftButtonUp([this] { CaptchaCommand(owner); });
  BindDestroy([] { PostQuitMessage(0); });
  return true;
}

MainWindow::MainWindow(HINSTANCE instance, std::string trackingHost)
    : impl_(std::make_unique<Impl>(*this, instance, std::move(trackingHost))) {}

// The window is destroyed while impl_ is still whole, so the messages sent during destruction
// reach a live object. A window the user has already closed fails the IsWindow test and is left
// alone.
MainWindow::~MainWindow() {
  const HWND window = impl_->hwnd();
  if (window && IsWindow(window)) DestroyWindow(window);
}

bool MainWindow::Create() {
  const win::WindowSettings<char> settings{
      kClassName,
      CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS,
      kTitle,
      WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
      WS_EX_WINDOWEDGE,
      kLeft,
      kTop,
      kWidth,
      kHeight,
  };
  if (!impl_->Create(settings)) return false;
  const HWND window = impl_->hwnd();
  bool built = false;
  try {
    built = impl_->CreateControls();
  } catch (...) {
    // Out of memory while binding the events: no half-built window is shown.
  }
  if (!built) {
    DestroyWindow(window);
    return false;
  }
  RECT client{};
  GetClientRect(window, &client);
  SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right - client.left, client.bottom - client.top));
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  return true;
}

int MainWindow::RunMessageLoop() {
  // Tab and Shift+Tab move the focus over the tab stops, as in a dialog; there are no
  // keyboard shortcuts to translate.
  win::MessageLoop loop(win::Charset::Ansi);
  loop.AddDialog(impl_->hwnd());
  loop.EndWith(impl_->hwnd());
  loop.Run();
  return 0;
}

HWND MainWindow::hwnd() const { return impl_->hwnd(); }
WorkerLauncher& MainWindow::launcher() { return impl_->launcher; }
const std::string& MainWindow::trackingHost() const { return impl_->trackingHost; }

// A worker that calls this blocks until the window's thread answers. The launcher's wait for an
// old worker must keep dispatching messages for that reason: the thread it waits for may be
// blocked here, and neither would move on.
int MainWindow::SelectedCourierIndex() { return impl_->courierList.SelectedIndex(); }

std::string MainWindow::CourierText(int index) { return impl_->courierList.ItemText(index); }

// Asks for the index first and then for that item's text. CB_ERR means nothing is selected and
// gives an empty string, which DecideQuery treats like any courier that needs a number.
std::string MainWindow::SelectedCourierText() {
  const int index = SelectedCourierIndex();
  if (index == CB_ERR) return {};
  return CourierText(index);
}

std::string MainWindow::NumberText() { return win::WindowText(impl_->numberField.hwnd()); }
std::string MainWindow::CaptchaText() { return win::WindowText(impl_->captchaField.hwnd()); }

void MainWindow::SetNumberText(std::string_view text) { win::ReplaceText(impl_->numberField.hwnd(), text); }
void MainWindow::SetResultText(std::string_view text) { win::ReplaceText(impl_->resultField.hwnd(), text); }

void MainWindow::SetQueryButtonEnabled(bool enabled) { EnableWindow(impl_->queryButton.hwnd(), enabled); }

void MainWindow::ShowCaptchaPicture(captcha::Picture picture) {
  const HWND window = impl_->hwnd();
  if (!window || !IsWindow(window)) return;  // `picture` deletes its handle on the way out
  const WPARAM handle = reinterpret_cast<WPARAM>(picture.handle());
  if (SendMessageA(window, win::kShowPictureMessage, handle, picture.isIcon() ? 1 : 0) == win::kPictureTaken) {
    picture.Release();
  }
}

}  // namespace eq::app
