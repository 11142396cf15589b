// Drives a running ExpressList.exe from outside, as a user would, through window messages; the
// rows are read with LVM_GETITEMTEXTW through memory of the list's own process. Commands run in
// turn, separated by "+":
//   wait SECONDS                 the list window exists
//   rows                         prints every row, cells separated by " | "
//   row TEXT SECONDS             waits for a row holding TEXT, prints it
//   norow TEXT SECONDS           waits until no row holds TEXT
//   add COURIER NUMBER TITLE     fills the add dialog and presses 确定; prints "added", or
//                                "refused: " and the dialog's words (then cancels it)
//   delete TEXT                  selects the row holding TEXT, presses 删除, prints the question
//                                and answers 是
//   select TEXT                  selects the row holding TEXT
//   edit TEXT TITLE              selects the row holding TEXT, presses 编辑, gives it TITLE
//   balloonclick                 what a click on the tray's notification tells the window
//   menu N [look]                right-clicks the tray icon, moves down the menu to its Nth
//                                item with the arrow key, prints "checked" or "unchecked" as
//                                its check mark is drawn, and presses Enter (Esc with look)
//   selected                     prints the selected row
//   notice TEXT SECONDS          waits for the last notification to hold TEXT, prints it
//   tip                          prints the tray's tooltip
//   click ID                     a WM_COMMAND with ID (a button or a tray menu command), posted
//   send ID                      the same, sent: back once the window has done it
//   visible                      prints "visible" or "hidden"
//   shown SECONDS, hidden SECONDS  waits until the window is shown, or hidden
//   answers                      the window answers a sent message; prints how soon
//   windows                      prints how many list windows there are
//   close                        WM_CLOSE (the window goes to the tray)
//   messagebox SECONDS           waits for a message box of the exe, prints its text, closes it
//   question SECONDS             waits for a question of the exe, prints it and answers 否
//   dialog TITLE                 waits for the exe's dialog of that title and cancels it
//   settings HOST                opens 设置, prints what it says of the host in use, types HOST
//                                and presses 确定; prints what it said if it stayed open
//   captcha another              waits for the captcha dialog, prints whom it asks for, presses
//                                换一张 and waits for the dialog with the new image
//   captcha wait                 waits for the captcha dialog, prints whom it asks for
//   captcha CODE                 waits for the captcha dialog, types CODE and presses 确定
//   nocaptcha SECONDS            no captcha dialog is open, nor opens for SECONDS
//   lock PATH                    holds the write lock of the list at PATH, as another process
//                                would, until unlock or the probe's end
//   unlock                       lets it go
//   status                       prints the status line
//   face                         prints the face the list's text is drawn in
//   resize WIDTH HEIGHT          gives the window that outer size
//   layout                       prints "rows N columns FILLED|SHORT|OVER history H gap G": the whole
//                                rows the list shows, whether its columns end at its right edge, the
//                                history's height and what is left between it and the status line
//   find TEXT                    types TEXT into the find box (an empty one clears it)
//   key NAME                     the key as the keyboard gives it to the list: del, f5, enter,
//                                ctrl+c, ctrl+n
//   context N                    right-clicks the selected row and picks the Nth item of the menu
//                                with the arrow keys and Enter
//   emptyclipboard               empties the clipboard, so that the next clipboard waits for
//                                what a key copies rather than what another program left
//   clipboard                    waits for text on the clipboard, prints it and empties the
//                                clipboard, so that the next one waits for what comes next
//   arrow                        prints the column whose heading has the sort arrow and its way
//                                ("3 up"), or "none"
// EXE (the first argument) is the file name of the running exe. Exit code 0 when every command
// did what it says, 1 when one did not (the rest are not run), 2 on a bad command line.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "list/list_ids.h"
#include "win/messages.h"

namespace {

using namespace eq::list;

constexpr UINT kPatienceMs = 5000;
std::wstring g_exe;
sqlite3* g_lock = nullptr;

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), length, nullptr, nullptr);
  return out;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
  return out;
}

void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

bool OfTheExe(HWND window) {
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (!process) return false;
  wchar_t path[MAX_PATH] = {};
  DWORD length = MAX_PATH;
  const bool named = QueryFullProcessImageNameW(process, 0, path, &length) != 0;
  CloseHandle(process);
  const std::wstring full(path, named ? length : 0);
  const std::wstring end = L"\\" + g_exe;
  return full.size() >= end.size() && _wcsicmp(full.c_str() + full.size() - end.size(), end.c_str()) == 0;
}

std::vector<HWND> Windows(const wchar_t* className, const wchar_t* title) {
  std::vector<HWND> found;
  for (HWND window = FindWindowExW(nullptr, nullptr, className, title); window;
       window = FindWindowExW(nullptr, window, className, title)) {
    if (OfTheExe(window)) found.push_back(window);
  }
  return found;
}

HWND MainWindow() {
  const std::vector<HWND> found = Windows(kWindowClass, nullptr);
  return found.empty() ? nullptr : found.front();
}

HWND WaitFor(const wchar_t* className, const wchar_t* title, DWORD seconds) {
  const DWORD start = GetTickCount();
  for (;;) {
    const std::vector<HWND> found = Windows(className, title);
    if (!found.empty()) return found.front();
    if (GetTickCount() - start > seconds * 1000) return nullptr;
    Sleep(100);
  }
}

std::wstring Text(HWND control) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kPatienceMs, &length)) return {};
  std::wstring buffer(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(control, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG,
                      kPatienceMs, &copied);
  buffer.resize(copied < buffer.size() ? copied : buffer.size() - 1);
  return buffer;
}

// Memory in the list's process, for the list messages whose pointers are not carried across.
class Remote {
 public:
  explicit Remote(HWND window) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
    if (process_) memory_ = VirtualAllocEx(process_, nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  ~Remote() {
    if (memory_) VirtualFreeEx(process_, memory_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }
  bool ok() const { return memory_ != nullptr; }

  std::wstring CellText(HWND list, int row, int column) {
    LVITEMW item{};
    item.iSubItem = column;
    item.cchTextMax = kTextChars;
    item.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(memory_) + sizeof item);
    WriteProcessMemory(process_, memory_, &item, sizeof item, nullptr);
    DWORD_PTR length = 0;
    SendMessageTimeoutW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(memory_),
                        SMTO_ABORTIFHUNG, kPatienceMs, &length);
    std::wstring text(kTextChars, L'\0');
    ReadProcessMemory(process_, item.pszText, text.data(), kTextChars * sizeof(wchar_t), nullptr);
    text.resize(std::min<std::size_t>(length, kTextChars - 1));
    return text;
  }

  RECT ItemRect(HWND list, int row) {
    RECT rect{LVIR_BOUNDS, 0, 0, 0};
    WriteProcessMemory(process_, memory_, &rect, sizeof rect, nullptr);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(memory_),
                        SMTO_ABORTIFHUNG, kPatienceMs, &result);
    ReadProcessMemory(process_, memory_, &rect, sizeof rect, nullptr);
    return rect;
  }

  // The format of a heading's item.
  int HeadingFormat(HWND header, int column) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    WriteProcessMemory(process_, memory_, &item, sizeof item, nullptr);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(memory_),
                        SMTO_ABORTIFHUNG, kPatienceMs, &result);
    ReadProcessMemory(process_, memory_, &item, sizeof item, nullptr);
    return item.fmt;
  }

  void Select(HWND list, int row) {
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    WriteProcessMemory(process_, memory_, &item, sizeof item, nullptr);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(memory_),
                        SMTO_ABORTIFHUNG, kPatienceMs, &result);
  }

 private:
  static constexpr int kTextChars = 1024;
  static constexpr std::size_t kSize = sizeof(LVITEMW) + kTextChars * sizeof(wchar_t);
  HANDLE process_ = nullptr;
  void* memory_ = nullptr;
};

std::vector<std::string> Rows(HWND window) {
  std::vector<std::string> rows;
  const HWND list = GetDlgItem(window, kParcelListId);
  Remote remote(list);
  if (!list || !remote.ok()) return rows;
  const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  const HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  const int columns = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < count; ++row) {
    std::string line;
    for (int column = 0; column < columns; ++column) {
      if (column) line += " | ";
      line += Utf8(remote.CellText(list, row, column));
    }
    rows.push_back(line);
  }
  return rows;
}

int RowHolding(HWND window, const std::string& text, std::string* line = nullptr) {
  const std::vector<std::string> rows = Rows(window);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].find(text) != std::string::npos) {
      if (line) *line = rows[i];
      return static_cast<int>(i);
    }
  }
  return -1;
}

void Command(HWND window, int id) {
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

bool Fail(const std::string& why) {
  std::fprintf(stderr, "list probe: %s\n", why.c_str());
  return false;
}

// Waits until `window` is gone.
bool Gone(HWND window, DWORD seconds) {
  for (DWORD waited = 0; waited < seconds * 1000; waited += 100) {
    if (!IsWindow(window)) return true;
    Sleep(100);
  }
  return !IsWindow(window);
}

template <typename Check>
bool Until(DWORD seconds, Check check) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (check()) return true;
    if (GetTickCount() - start > seconds * 1000) return false;
    Sleep(200);
  }
}

bool Add(HWND window, const std::string& courier, const std::string& number, const std::string& title) {
  Command(window, kAddButtonId);
  const HWND dialog = WaitFor(L"#32770", L"添加快递", 10);
  if (!dialog) return Fail("no add dialog");
  const HWND couriers = GetDlgItem(dialog, kDialogCourierId);
  const std::wstring name = Wide(courier);
  const LRESULT row = SendMessageW(couriers, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                   reinterpret_cast<LPARAM>(name.c_str()));
  if (row == CB_ERR) return Fail("no courier " + courier + " in the dialog");
  SendMessageW(couriers, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
  SendMessageW(GetDlgItem(dialog, kDialogNumberId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(number).c_str()));
  SendMessageW(GetDlgItem(dialog, kDialogTitleId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(title).c_str()));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  // Added, the dialog goes; refused, it stays and says why.
  std::wstring why;
  if (!Until(15, [&] { return !IsWindow(dialog) || !(why = Text(GetDlgItem(dialog, kDialogErrorId))).empty(); })) {
    return Fail("the add dialog neither closed nor said why");
  }
  if (!IsWindow(dialog)) {
    Print("added");
    return true;
  }
  Print("refused: " + Utf8(why));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  return Gone(dialog, 5) || Fail("the add dialog did not close");
}

// The text of a message box: its static with the identifier 0xFFFF.
std::string MessageText(HWND box) { return Utf8(Text(GetDlgItem(box, 0xFFFF))); }

bool Edit(HWND window, const std::string& text, const std::string& title) {
  const int row = RowHolding(window, text);
  if (row < 0) return Fail("no row holds " + text);
  const HWND list = GetDlgItem(window, kParcelListId);
  Remote(list).Select(list, row);
  Command(window, kEditButtonId);
  const HWND dialog = WaitFor(L"#32770", L"编辑快递", 10);
  if (!dialog) return Fail("no edit dialog");
  SendMessageW(GetDlgItem(dialog, kDialogTitleId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(title).c_str()));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  return Gone(dialog, 10) || Fail("the edit dialog stayed: " + Utf8(Text(GetDlgItem(dialog, kDialogErrorId))));
}

bool Delete(HWND window, const std::string& text) {
  const int row = RowHolding(window, text);
  if (row < 0) return Fail("no row holds " + text);
  Remote(GetDlgItem(window, kParcelListId)).Select(GetDlgItem(window, kParcelListId), row);
  Command(window, kDeleteButtonId);
  const HWND box = WaitFor(L"#32770", kWindowTitle, 10);
  if (!box) return Fail("no question before the delete");
  Print(MessageText(box));
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDYES)));
  return Gone(box, 5) || Fail("the question did not close");
}

// The icons of Wine's tray under bare X, each a window of the tray's process: a click on one is
// relayed to its program with the callback message the program registered for it.
std::vector<HWND> TrayIcons() {
  std::vector<HWND> icons;
  for (HWND tray = FindWindowExW(nullptr, nullptr, L"__winex11_standalone_tray", nullptr); tray;
       tray = FindWindowExW(nullptr, tray, L"__winex11_standalone_tray", nullptr)) {
    for (HWND icon = FindWindowExW(tray, nullptr, L"__winex11_tray_icon", nullptr); icon;
         icon = FindWindowExW(tray, icon, L"__winex11_tray_icon", nullptr)) {
      icons.push_back(icon);
    }
  }
  return icons;
}

// The exe's popup menu, once it is on the screen.
HWND PopupMenu(DWORD seconds) {
  HWND menu = nullptr;
  Until(seconds, [&] {
    for (const HWND window : Windows(L"#32768", nullptr)) {
      if (IsWindowVisible(window)) menu = window;
    }
    return menu != nullptr;
  });
  return menu;
}

// The pixels of a rectangle of the screen, 0xRRGGBB each, row by row.
std::vector<std::uint32_t> ScreenPixels(const RECT& rect) {
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  std::vector<std::uint32_t> pixels;
  if (width <= 0 || height <= 0) return pixels;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  if (const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0)) {
    const HGDIOBJ old = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY)) {
      GdiFlush();
      const auto* first = static_cast<const std::uint32_t*>(bits);
      pixels.assign(first, first + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
      for (std::uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// The highlighted item of a menu as the user sees it: its rows in the menu window, and whether
// anything is drawn in its check column, left of where the text starts. The menu belongs to
// another process, whose menus the menu functions do not read: the screen is what tells.
struct Highlight {
  int top = -1;
  bool marked = false;
  bool operator==(const Highlight&) const = default;
};

Highlight Highlighted(HWND menu) {
  RECT rect{};
  GetWindowRect(menu, &rect);
  const int width = rect.right - rect.left;
  const std::vector<std::uint32_t> pixels = ScreenPixels(rect);
  if (width <= 0 || pixels.empty()) return {};
  const int height = static_cast<int>(pixels.size()) / width;
  const auto rgb = [](COLORREF colour) {
    return static_cast<std::uint32_t>(GetRValue(colour)) << 16 | static_cast<std::uint32_t>(GetGValue(colour)) << 8 |
           GetBValue(colour);
  };
  const std::uint32_t highlight = rgb(GetSysColor(COLOR_HIGHLIGHT)), flat = rgb(GetSysColor(COLOR_MENUHILIGHT));
  const auto lit = [&](int x, int y) {
    const std::uint32_t pixel = pixels[static_cast<std::size_t>(y * width + x)];
    return pixel == highlight || pixel == flat;
  };
  // Rows of the highlighted item: a quarter of them lit at least, where other rows have none.
  Highlight found;
  int bottom = -1, left = width;
  for (int y = 0; y < height; ++y) {
    int count = 0;
    for (int x = 0; x < width; ++x) {
      if (!lit(x, y)) continue;
      if (count++ == 0) left = std::min(left, x);
    }
    if (count * 4 < width) continue;
    if (found.top < 0) found.top = y;
    bottom = y;
  }
  if (found.top < 0) return found;
  const int checkRight = std::min(width, left + GetSystemMetrics(SM_CXMENUCHECK));
  for (int y = found.top; y <= bottom; ++y) {
    for (int x = left; x < checkRight; ++x) {
      if (!lit(x, y)) found.marked = true;
    }
  }
  return found;
}

// The exe's visible top-level windows, class and title, and the foreground's: what a failed
// menu left on the screen.
std::string ShownWindows() {
  std::string list;
  for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT)) {
    if (!IsWindowVisible(window) || !OfTheExe(window)) continue;
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    list += (list.empty() ? "" : ", ") + Utf8(name) + " \"" + Utf8(Text(window)) + "\"";
  }
  wchar_t name[64] = {};
  GetClassNameW(GetForegroundWindow(), name, 64);
  return "shown: " + (list.empty() ? std::string("none") : list) + "; foreground: " + Utf8(name);
}

bool PickFromMenu(HWND menu, int item, bool pick);

// Right-clicks the exe's tray icon and picks the menu's Nth item with the keyboard.
bool TrayMenu(int item, bool pick) {
  HWND menu = nullptr;
  for (const HWND icon : TrayIcons()) {  // the one whose click opens a menu of the exe
    PostMessageW(icon, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(8, 8));
    PostMessageW(icon, WM_RBUTTONUP, 0, MAKELPARAM(8, 8));
    if ((menu = PopupMenu(5))) break;
  }
  if (!menu) {
    return Fail("no tray icon opens a menu of " + Utf8(g_exe) + " (" + std::to_string(TrayIcons().size()) +
                " icons; " + ShownWindows() + ")");
  }
  // It opens at the pointer, which is where the user clicked.
  POINT pointer{};
  GetCursorPos(&pointer);
  RECT placed{};
  GetWindowRect(menu, &placed);
  InflateRect(&placed, 2, 2);
  if (!PtInRect(&placed, pointer)) return Fail("the menu opened away from the pointer");
  return PickFromMenu(menu, item, pick);
}

// Moves down an open menu of the exe to its Nth item with the arrow key, prints its check mark
// as drawn, and presses Enter (Esc when only looking).
bool PickFromMenu(HWND menu, int item, bool pick) {
  Highlight now;
  for (int i = 1; i <= item; ++i) {
    const int before = now.top;
    PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    // Moved, and drawn whole: the same twice.
    const bool moved = Until(5, [&] {
      const Highlight seen = Highlighted(menu);
      if (seen.top < 0 || seen.top == before) return false;
      Sleep(100);
      now = Highlighted(menu);
      return now == seen;
    });
    if (!moved) {
      return Fail("the menu's highlight did not come to item " + std::to_string(i) + " (" +
                  (IsWindowVisible(menu) ? "the menu is shown" : "the menu is gone") + "; " + ShownWindows() + ")");
    }
  }
  Print(now.marked ? "checked" : "unchecked");
  PostMessageW(menu, WM_KEYDOWN, pick ? VK_RETURN : VK_ESCAPE, 0);
  return Gone(menu, 5) || Fail("the menu stayed");
}

// The list's rectangle in its window's client area.
RECT ChildRect(HWND window, HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

bool Layout(HWND window) {
  const HWND list = GetDlgItem(window, kParcelListId);
  const HWND history = GetDlgItem(window, kHistoryListId);
  const HWND status = GetDlgItem(window, kStatusTextId);
  RECT client{};
  GetClientRect(list, &client);
  const HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  const int columns = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  int sum = 0;
  for (int i = 0; i < columns; ++i) sum += static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, i, 0));
  const int rows = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
  const RECT below = ChildRect(window, history), line = ChildRect(window, status);
  const char* filled = sum == client.right ? "FILLED" : sum < client.right ? "SHORT" : "OVER";
  Print("rows " + std::to_string(rows) + " columns " + filled + " history " + std::to_string(below.bottom - below.top) +
        " gap " + std::to_string(line.top - below.bottom));
  return true;
}

// A key as the keyboard and TranslateMessage give it to the focused list: its key-down, and
// for Ctrl+letter the control character.
bool Key(HWND window, const std::string& name) {
  const HWND list = GetDlgItem(window, kParcelListId);
  const auto down = [&](WPARAM key) {
    PostMessageW(list, WM_KEYDOWN, key, 1);
    PostMessageW(list, WM_KEYUP, key, 0xC0000001);
  };
  if (name == "del") {
    down(VK_DELETE);
  } else if (name == "f5") {
    down(VK_F5);
  } else if (name == "enter") {
    down(VK_RETURN);
  } else if (name == "ctrl+c" || name == "ctrl+n") {
    const WPARAM letter = name == "ctrl+c" ? 'C' : 'N';
    PostMessageW(list, WM_KEYDOWN, VK_CONTROL, 1);
    PostMessageW(list, WM_KEYDOWN, letter, 1);
    PostMessageW(list, WM_CHAR, letter - 'A' + 1, 1);
    PostMessageW(list, WM_KEYUP, letter, 0xC0000001);
    PostMessageW(list, WM_KEYUP, VK_CONTROL, 0xC0000001);
  } else {
    return Fail("unknown key " + name);
  }
  return true;
}

// A right click on the selected row, then the menu's Nth item.
bool Context(HWND window, int item) {
  const HWND list = GetDlgItem(window, kParcelListId);
  const int row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  if (row < 0) return Fail("no row is selected");
  // The row's place, read in the list's process.
  RECT bounds{};
  {
    Remote remote(list);
    bounds = remote.ItemRect(list, row);
  }
  const POINT at{bounds.left + 30, (bounds.top + bounds.bottom) / 2};
  POINT screen = at;
  ClientToScreen(list, &screen);
  SetCursorPos(screen.x, screen.y);
  PostMessageW(list, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(at.x, at.y));
  PostMessageW(list, WM_RBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  const HWND menu = PopupMenu(10);
  if (!menu) return Fail("no menu on a right click of the row");
  return PickFromMenu(menu, item, true);
}

std::string ClipboardText() {
  std::string text;
  if (!OpenClipboard(nullptr)) return text;
  if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = Utf8(wide);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

bool Captcha(const std::string& code) {
  const HWND dialog = WaitFor(L"#32770", L"输入验证码", 30);
  if (!dialog) return Fail("no captcha dialog");
  Print(Utf8(Text(GetDlgItem(dialog, kCaptchaParcelId))));
  if (code == "wait") return true;
  if (code == "another") {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kCaptchaAnotherId, BN_CLICKED), 0);
    if (!Gone(dialog, 5)) return Fail("the captcha dialog stayed");
    return WaitFor(L"#32770", L"输入验证码", 30) || Fail("no new captcha image");
  }
  SendMessageW(GetDlgItem(dialog, kCaptchaCodeId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(code).c_str()));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return Gone(dialog, 5) || Fail("the captcha dialog stayed");
}

bool Run(const std::vector<std::string>& words) {
  const std::string& command = words[0];
  const auto number = [&](std::size_t i, DWORD fallback) {
    return words.size() > i ? static_cast<DWORD>(std::strtoul(words[i].c_str(), nullptr, 10)) : fallback;
  };
  if (command == "messagebox") {
    const HWND box = WaitFor(L"#32770", kWindowTitle, number(1, 30));
    if (!box) return Fail("no message box");
    Print(MessageText(box));
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return Gone(box, 5) || Fail("the message box did not close");
  }
  if (command == "captcha" && words.size() >= 2) return Captcha(words[1]);
  if (command == "question") {
    const HWND box = WaitFor(L"#32770", kWindowTitle, number(1, 10));
    if (!box) return Fail("no question");
    Print(MessageText(box));
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDNO)));
    return Gone(box, 5) || Fail("the question did not close");
  }
  if (command == "dialog" && words.size() >= 2) {
    const HWND dialog = WaitFor(L"#32770", Wide(words[1]).c_str(), 10);
    if (!dialog) return Fail("no dialog " + words[1]);
    Print("open: " + words[1]);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return Gone(dialog, 5) || Fail("the dialog did not close");
  }
  if (command == "nocaptcha") {  // none open now, and none opens for the seconds given
    return !WaitFor(L"#32770", L"输入验证码", number(1, 5)) || Fail("a captcha dialog is open");
  }
  if (command == "lock" && words.size() >= 2) {
    if (sqlite3_open_v2(words[1].c_str(), &g_lock, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(g_lock, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      return Fail("no lock on " + words[1] + ": " + sqlite3_errmsg(g_lock));
    }
    return true;
  }
  if (command == "unlock") {
    const bool let = sqlite3_exec(g_lock, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(g_lock);
    g_lock = nullptr;
    return let || Fail("the lock was not held");
  }
  if (command == "windows") {
    Print(std::to_string(Windows(kWindowClass, nullptr).size()));
    return true;
  }
  if (command == "wait") return WaitFor(kWindowClass, nullptr, number(1, 60)) || Fail("no list window");
  const HWND window = MainWindow();
  if (!window) return Fail("no list window");
  if (command == "rows") {
    for (const std::string& row : Rows(window)) Print(row);
    return true;
  }
  if (command == "row" && words.size() >= 2) {
    std::string line;
    if (!Until(number(2, 30), [&] { return RowHolding(window, words[1], &line) >= 0; })) {
      for (const std::string& row : Rows(window)) std::fprintf(stderr, "  %s\n", row.c_str());
      return Fail("no row holds " + words[1]);
    }
    Print(line);
    return true;
  }
  if (command == "norow" && words.size() >= 2) {
    return Until(number(2, 30), [&] { return RowHolding(window, words[1]) < 0; }) || Fail("a row still holds " + words[1]);
  }
  if (command == "add" && words.size() >= 3) return Add(window, words[1], words[2], words.size() > 3 ? words[3] : "");
  if (command == "delete" && words.size() >= 2) return Delete(window, words[1]);
  if (command == "edit" && words.size() >= 3) return Edit(window, words[1], words[2]);
  if (command == "balloonclick") {
    // Sent, not posted: the next command sees what the click did.
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, eq::win::kTrayMessage, 1, NIN_BALLOONUSERCLICK, SMTO_NORMAL, kPatienceMs, &result) != 0 ||
           Fail("the window did not take the click");
  }
  if (command == "menu" && words.size() >= 2) {
    const bool look = words.size() > 2 && words[2] == "look";
    return TrayMenu(static_cast<int>(number(1, 0)), !look);
  }
  if (command == "selected") {
    const HWND list = GetDlgItem(window, kParcelListId);
    const int row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    const std::vector<std::string> rows = Rows(window);
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return Fail("no row is selected");
    Print(rows[static_cast<std::size_t>(row)]);
    return true;
  }
  if (command == "sort" && words.size() >= 2) {  // a click on column N's heading
    const HWND list = GetDlgItem(window, kParcelListId);
    const HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int column = static_cast<int>(number(1, 0));
    int x = 0;
    for (int i = 0; i < column; ++i) x += static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, i, 0));
    x += static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0)) / 2;
    PostMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 5));
    PostMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM(x, 5));
    return true;
  }
  if (command == "select" && words.size() >= 2) {
    const int row = RowHolding(window, words[1]);
    if (row < 0) return Fail("no row holds " + words[1]);
    const HWND list = GetDlgItem(window, kParcelListId);
    Remote(list).Select(list, row);
    return true;
  }
  if (command == "notice" && words.size() >= 2) {
    std::string notice;
    if (!Until(number(2, 30), [&] {
          notice = Utf8(Text(GetDlgItem(window, kNoticeTextId)));
          return notice.find(words[1]) != std::string::npos;
        })) {
      return Fail("no notification holds " + words[1] + " (last: " + notice + ")");
    }
    Print(notice);
    return true;
  }
  if (command == "tip") {
    Print(Utf8(Text(GetDlgItem(window, kTrayTipTextId))));
    return true;
  }
  if (command == "click" && words.size() >= 2) {
    Command(window, static_cast<int>(number(1, 0)));
    return true;
  }
  if (command == "send" && words.size() >= 2) {
    const int id = static_cast<int>(number(1, 0));
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0, SMTO_NORMAL, kPatienceMs, &result) != 0 ||
           Fail("the window did not take the command");
  }
  if (command == "visible") {
    Print(IsWindowVisible(window) ? "visible" : "hidden");
    return true;
  }
  if (command == "shown" || command == "hidden") {
    const bool wanted = command == "shown";
    return Until(number(1, 10), [&] { return (IsWindowVisible(window) != FALSE) == wanted; }) ||
           Fail("the window is not " + command);
  }
  if (command == "answers") {
    const DWORD start = GetTickCount();
    DWORD_PTR result = 0;
    const bool answered = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kPatienceMs, &result) != 0;
    Print("answered in " + std::to_string(GetTickCount() - start) + " ms");
    return answered || Fail("the window does not answer");
  }
  if (command == "close") return PostMessageW(window, WM_CLOSE, 0, 0) != 0;
  if (command == "settings" && words.size() >= 2) {
    Command(window, kSettingsButtonId);
    const HWND dialog = WaitFor(L"#32770", L"设置", 10);
    if (!dialog) return Fail("no settings dialog");
    Print(Utf8(Text(GetDlgItem(dialog, kSettingsHostId))) + " | " + Utf8(Text(GetDlgItem(dialog, kSettingsFromId))));
    SendMessageW(GetDlgItem(dialog, kSettingsHostId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(words[1]).c_str()));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    std::wstring why;
    if (!Until(10, [&] { return !IsWindow(dialog) || !(why = Text(GetDlgItem(dialog, kSettingsErrorId))).empty(); })) {
      return Fail("the settings dialog neither closed nor said why");
    }
    if (!IsWindow(dialog)) return true;
    Print("refused: " + Utf8(why));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return Gone(dialog, 5) || Fail("the settings dialog did not close");
  }
  if (command == "status") {
    Print(Utf8(Text(GetDlgItem(window, kStatusTextId))));
    return true;
  }
  if (command == "face") {
    Print(Utf8(Text(GetDlgItem(window, kFaceTextId))));
    return true;
  }
  if (command == "resize" && words.size() >= 3) {
    SetWindowPos(window, nullptr, 0, 0, static_cast<int>(number(1, 0)), static_cast<int>(number(2, 0)),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Back once the window has laid itself out.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kPatienceMs, &result);
    return true;
  }
  if (command == "layout") return Layout(window);
  if (command == "find") {
    const std::wstring typed = words.size() > 1 ? Wide(words[1]) : std::wstring();
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(GetDlgItem(window, kFindFieldId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()),
                               SMTO_NORMAL, kPatienceMs, &result) != 0 ||
           Fail("the find box did not take the text");
  }
  if (command == "key" && words.size() >= 2) return Key(window, words[1]);
  if (command == "context" && words.size() >= 2) return Context(window, static_cast<int>(number(1, 0)));
  if (command == "emptyclipboard") {
    if (!OpenClipboard(nullptr)) return Fail("the clipboard cannot be opened");
    EmptyClipboard();
    CloseClipboard();
    return true;
  }
  if (command == "clipboard") {
    std::string text;
    if (!Until(10, [&] { return !(text = ClipboardText()).empty(); })) return Fail("no text on the clipboard");
    Print(text);
    if (OpenClipboard(nullptr)) {
      EmptyClipboard();
      CloseClipboard();
    }
    return true;
  }
  if (command == "arrow") {
    const HWND list = GetDlgItem(window, kParcelListId);
    const HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int columns = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    Remote remote(list);
    std::string arrows;
    for (int column = 0; column < columns; ++column) {
      const int format = remote.HeadingFormat(header, column);
      if (format & HDF_SORTUP) arrows += (arrows.empty() ? "" : ", ") + std::to_string(column) + " up";
      if (format & HDF_SORTDOWN) arrows += (arrows.empty() ? "" : ", ") + std::to_string(column) + " down";
    }
    Print(arrows.empty() ? "none" : arrows);
    return true;
  }
  return Fail("unknown command " + command);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc < 3) {
    std::fprintf(stderr, "usage: list_probe EXE COMMAND [ARGS] [+ COMMAND [ARGS]]...\n");
    return 2;
  }
  g_exe = argv[1];
  std::vector<std::string> words;
  for (int i = 2; i <= argc; ++i) {
    if (i == argc || std::wstring(argv[i]) == L"+") {
      if (!words.empty() && !Run(words)) return 1;
      words.clear();
    } else {
      words.push_back(Utf8(argv[i]));
    }
  }
  return 0;
}
