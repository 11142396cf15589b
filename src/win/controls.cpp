#include "win/controls.h"

#include "win/window.h"

#include <algorithm>
#include <new>

namespace eq::win {

Font PointFont(int points, const char* face) {
  ScreenDc screen(GetDC(nullptr));
  const int height = -MulDiv(points, GetDeviceCaps(screen.get(), LOGPIXELSY), 72);
  return Font(CreateFontA(height, 0, 0, 0, 0, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face));
}

Font FaceFont(const LOGFONTW& like, const wchar_t* face, BYTE charset) {
  LOGFONTW font = like;
  font.lfCharSet = charset;
  lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
  return Font(CreateFontIndirectW(&font));
}

std::wstring WideText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return text;
}

std::string WindowText(HWND window) {
  const int length = GetWindowTextLengthA(window);
  if (length <= 0) return {};
  try {
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const int copied = GetWindowTextA(window, text.data(), length + 1);
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return text;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

Control::~Control() {
  if (parent_) parent_->Forget(*this);
}

bool Control::CreateChild(Window& parent, const char* className, const char* text, DWORD style,
                          Rect rect, int id) {
  hwnd_ = CreateWindowExA(0, className, text, style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect.x,
                          rect.y, rect.width, rect.height, parent.hwnd(),
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), parent.instance(), nullptr);
  if (!hwnd_) return false;
  parent_ = &parent;
  parent.Adopt(*this);
  SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  return true;
}

bool Control::CreateChild(Window& parent, const wchar_t* className, const wchar_t* text, DWORD style, Rect rect,
                          int id, DWORD exStyle) {
  const HWND window = CreateWindowExW(exStyle, className, text, style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                                      rect.x, rect.y, rect.width, rect.height, parent.hwnd(),
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), parent.instance(), nullptr);
  if (!window) return false;
  Took(&parent, window);
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  return true;
}

void Control::Took(Window* parent, HWND window) {
  hwnd_ = window;
  parent_ = parent;
  if (parent) parent->Adopt(*this);
}

void Control::UseFont(HFONT font) {
  if (hwnd_) SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  font_.reset();
}

void Control::Move(Rect rect) {
  if (hwnd_) MoveWindow(hwnd_, rect.x, rect.y, rect.width, rect.height, TRUE);
}

std::wstring Control::Text() const { return WideText(hwnd_); }

void Control::SetText(const std::wstring& text) {
  if (hwnd_) SetWindowTextW(hwnd_, text.c_str());
}

void EditField::SetCueBanner(const wchar_t* cue) {
  SendMessageW(hwnd(), EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(cue));
}

void EditField::OnCommand(WORD code) {
  if (code == EN_CHANGE && onChange_) onChange_();
}

void Control::SetFont(Font font) {
  if (hwnd_) SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
  // The control no longer uses the old font, so it can go now.
  font_ = std::move(font);
}

void Control::SetTextColor(COLORREF colour) {
  textColour_ = colour;
  if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

void Control::SetBackground(COLORREF colour) {
  Brush brush(CreateSolidBrush(colour));
  if (!brush) return;
  backgroundColour_ = colour;
  backgroundBrush_ = std::move(brush);
  if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

void Control::SetHeight(int height) {
  if (!hwnd_) return;
  RECT rect;
  GetWindowRect(hwnd_, &rect);
  MapWindowPoints(nullptr, GetParent(hwnd_), reinterpret_cast<POINT*>(&rect), 2);
  MoveWindow(hwnd_, rect.left, rect.top, rect.right - rect.left, height, TRUE);
}

HBRUSH Control::PaintColours(HDC dc, HBRUSH defaultBrush) const {
  if (textColour_) ::SetTextColor(dc, *textColour_);
  if (!backgroundBrush_) return defaultBrush;
  SetBkColor(dc, *backgroundColour_);
  return backgroundBrush_.get();
}

void PushButton::OnCommand(WORD code) {
  if (code == BN_CLICKED && onClick_) onClick_();
}

PictureBox::~PictureBox() {
  if (hwnd() && originalProc_ && IsWindow(hwnd())) {
    SetWindowLongPtrA(hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(originalProc_));
    SetWindowLongPtrA(hwnd(), GWLP_USERDATA, 0);
  }
}

bool PictureBox::Create(Window& parent, DWORD style, Rect rect, int id) {
  if (!CreateChild(parent, "Static", "", style, rect, id)) return false;
  // A static reports no button release of its own: subclass it to see WM_LBUTTONUP.
  SetWindowLongPtrA(hwnd(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  originalProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PictureBox::SubclassProc)));
  return true;
}

LRESULT CALLBACK PictureBox::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<PictureBox*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!self || !self->originalProc_) return DefWindowProcA(window, message, wParam, lParam);
  const WNDPROC original = self->originalProc_;
  if (message == WM_LBUTTONUP && self->onLeftButtonUp_) {
    try {
      self->onLeftButtonUp_();
    } catch (...) {
      // A failed handler must not unwind through the system's code.
    }
  } else if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    self->originalProc_ = nullptr;
  }
  return CallWindowProcA(original, window, message, wParam, lParam);
}

void PictureBox::SetPicture(captcha::Picture picture) {
  picture_ = std::move(picture);
  if (hwnd()) InvalidateRect(hwnd(), nullptr, TRUE);
}

bool PictureBox::OnDrawItem(const DRAWITEMSTRUCT& item) {
  const RECT& area = item.rcItem;
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  FillRect(item.hDC, &area, PaintColours(item.hDC, GetSysColorBrush(COLOR_BTNFACE)));
  if (!picture_) return true;
  if (picture_.isIcon()) {
    DrawIconEx(item.hDC, area.left, area.top, static_cast<HICON>(picture_.handle()), width, height, 0,
               nullptr, DI_NORMAL);
    return true;
  }
  const auto bitmap = static_cast<HBITMAP>(picture_.handle());
  BITMAP info{};
  if (!GetObjectA(bitmap, sizeof info, &info)) return true;
  MemoryDc source(CreateCompatibleDC(item.hDC));
  if (!source.get()) return true;
  Selection selected(source.get(), bitmap);
  if (!selected.ok()) return true;
  // Proportions are not kept: width and height are scaled each to fill the box.
  SetStretchBltMode(item.hDC, COLORONCOLOR);
  StretchBlt(item.hDC, area.left, area.top, width, height, source.get(), 0, 0, info.bmWidth,
             info.bmHeight, SRCCOPY);
  return true;
}

bool DropDownList::Create(Window& parent, DWORD style, Rect rect, int id) {
  if (!CreateChild(parent, "ComboBox", "", style, rect, id)) return false;
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  if (GetComboBoxInfo(hwnd(), &info)) listBox_ = info.hwndList;
  return true;
}

void DropDownList::Insert(int position, std::string_view text) {
  SendMessageA(hwnd(), CB_INSERTSTRING, static_cast<WPARAM>(position),
               reinterpret_cast<LPARAM>(std::string(text).c_str()));
}

bool ReplaceText(HWND window, std::string_view text) {
  try {
    return SetWindowTextA(window, std::string(text).c_str()) != 0;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void DropDownList::SetItemData(int position, LPARAM data) {
  SendMessageA(hwnd(), CB_SETITEMDATA, static_cast<WPARAM>(position), data);
}

void DropDownList::Select(int position) { SendMessageA(hwnd(), CB_SETCURSEL, static_cast<WPARAM>(position), 0); }

int DropDownList::SelectedIndex() const { return static_cast<int>(SendMessageA(hwnd(), CB_GETCURSEL, 0, 0)); }

std::string DropDownList::ItemText(int position) const {
  const LRESULT length = SendMessageA(hwnd(), CB_GETLBTEXTLEN, static_cast<WPARAM>(position), 0);
  if (length == CB_ERR || length <= 0) return {};
  try {
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const LRESULT copied =
        SendMessageA(hwnd(), CB_GETLBTEXT, static_cast<WPARAM>(position), reinterpret_cast<LPARAM>(text.data()));
    if (copied == CB_ERR || copied < 0) return {};
    text.resize(std::min(static_cast<std::size_t>(copied), static_cast<std::size_t>(length)));
    return text;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

void DropDownList::OnCommand(WORD code) {
  if (code == CBN_SELCHANGE && onSelectionChange_) onSelectionChange_();
}

bool DropDownList::Owns(HWND window) const { return window == hwnd() || (listBox_ && window == listBox_); }

}  // namespace eq::win
