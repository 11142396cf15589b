#include "tray_win32.h"

#include <shellapi.h>

#include <algorithm>
#include <iterator>

#include "autostart_win32.h"
#include "list/list_ids.h"
#include "text/utf16_win32.h"
#include "win/gdi.h"
#include "win/messages.h"

namespace eq::list {
namespace {

constexpr UINT kTrayId = 1;

// Copies at most `room` - 1 characters and a terminating null.
void CopyInto(wchar_t* target, std::size_t room, std::wstring_view text) {
  const std::size_t length = std::min(text.size(), room - 1);
  std::copy_n(text.data(), length, target);
  target[length] = L'\0';
}

NOTIFYICONDATAW IconData(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kTrayId;
  return data;
}

}  // namespace

Tray::Tray(win::Window& window, HICON icon) : window_(window), icon_(icon) {
  tipText_.Create(window, L"", 0, {0, 0, 0, 0}, kTrayTipTextId);
  noticeText_.Create(window, L"", 0, {0, 0, 0, 0}, kNoticeTextId);
  ShowWindow(tipText_.hwnd(), SW_HIDE);
  ShowWindow(noticeText_.hwnd(), SW_HIDE);
}

Tray::~Tray() {
  NOTIFYICONDATAW data = IconData(window_.hwnd());
  if (added_) Shell_NotifyIconW(NIM_DELETE, &data);
}

void Tray::Update(const std::wstring& tip, const Notice* notice) {
  NOTIFYICONDATAW data = IconData(window_.hwnd());
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = win::kTrayMessage;
  data.hIcon = icon_;
  CopyInto(data.szTip, std::size(data.szTip), tip);
  tipText_.SetText(tip);
  if (notice) {
    data.uFlags |= NIF_INFO;
    data.dwInfoFlags = NIIF_INFO;
    const std::wstring title = text::ToUtf16(notice->title, CP_UTF8);
    const std::wstring body = text::ToUtf16(notice->body, CP_UTF8);
    CopyInto(data.szInfoTitle, std::size(data.szInfoTitle), title);
    CopyInto(data.szInfo, std::size(data.szInfo), body.empty() ? title : body);
    noticeText_.SetText(title + L"\n" + body);
  }
  if (!added_) {
    added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    // Without a tray (a shell that has none yet) the window still works.
    if (!added_ || !notice) return;
  }
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void Tray::ShowMenu() {
  const win::Menu menu(CreatePopupMenu());
  if (!menu) return;
  AppendMenuW(menu.get(), MF_STRING, kOpenCommand, L"打开");
  AppendMenuW(menu.get(), MF_STRING, kRefreshCommand, L"立即刷新");
  AppendMenuW(menu.get(), MF_STRING | (AutostartOn() ? MF_CHECKED : MF_UNCHECKED), kAutostartCommand, L"开机启动");
  AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu.get(), MF_STRING, kExitCommand, L"退出");
  SetMenuDefaultItem(menu.get(), kOpenCommand, FALSE);
  POINT at{};
  GetCursorPos(&at);
  // The menu closes when the user clicks elsewhere only if the window is in front.
  SetForegroundWindow(window_.hwnd());
  TrackPopupMenu(menu.get(), TPM_RIGHTBUTTON, at.x, at.y, 0, window_.hwnd(), nullptr);
  PostMessageW(window_.hwnd(), WM_NULL, 0, 0);
}

}  // namespace eq::list
