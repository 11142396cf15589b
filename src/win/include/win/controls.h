// Child controls: push button, edit field, label, owner-drawn picture and drop-down list. Each
// may own its font and its colours, and carries its handlers; its parent window reflects
// WM_COMMAND, WM_NOTIFY, WM_CTLCOLOR* and WM_DRAWITEM to it. A control made with a char text
// is an ANSI window, one made with a wchar_t text a wide one.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "captcha/captcha.h"
#include "win/gdi.h"

namespace eq::win {

class Window;

// Position and size in the parent's client area.
struct Rect {
  int x, y, width, height;
};

class Control {
 public:
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  virtual ~Control();

  HWND hwnd() const { return hwnd_; }

  // Takes the font, sends WM_SETFONT with redraw, then deletes the font held before.
  void SetFont(Font font);
  // A font that someone else keeps for as long as the control lives (one font for a window).
  void UseFont(HFONT font);
  void SetTextColor(COLORREF colour);
  // Background colour and the solid brush that paints it.
  void SetBackground(COLORREF colour);
  // Moves to a new height, keeping left, top and width, and repaints.
  void SetHeight(int height);
  void Move(Rect rect);
  // The whole text, in UTF-16 (wide controls).
  std::wstring Text() const;
  void SetText(const std::wstring& text);

  // The reply to a reflected WM_CTLCOLOR*: the colours set on this control applied to `dc`,
  // over `defaultBrush` (the system's reply) for what is not set.
  HBRUSH PaintColours(HDC dc, HBRUSH defaultBrush) const;
  bool HasColours() const { return textColour_ || backgroundBrush_; }

  // Whether a reflected message from `window` belongs to this control.
  virtual bool Owns(HWND window) const { return window == hwnd_; }
  virtual void OnCommand(WORD /*code*/) {}
  // A reflected WM_NOTIFY: true when taken, with the reply in `result`.
  virtual bool OnNotify(const NMHDR& /*header*/, LRESULT& /*result*/) { return false; }
  virtual bool OnDrawItem(const DRAWITEMSTRUCT& /*item*/) { return false; }

 protected:
  Control() = default;
  // Creates the child window with WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS added to `style` and
  // gives it the stock DEFAULT_GUI_FONT.
  bool CreateChild(Window& parent, const char* className, const char* text, DWORD style, Rect rect, int id);
  bool CreateChild(Window& parent, const wchar_t* className, const wchar_t* text, DWORD style, Rect rect, int id,
                   DWORD exStyle = 0);
  // For a control class that makes its window itself (the list view).
  void Took(Window* parent, HWND window);

 private:
  HWND hwnd_ = nullptr;
  Window* parent_ = nullptr;
  Font font_;
  std::optional<COLORREF> textColour_;
  std::optional<COLORREF> backgroundColour_;
  Brush backgroundBrush_;
};

class PushButton : public Control {
 public:
  PushButton() = default;
  bool Create(Window& parent, const char* text, DWORD style, Rect rect, int id) {
    return CreateChild(parent, "Button", text, style, rect, id);
  }
  bool Create(Window& parent, const wchar_t* text, DWORD style, Rect rect, int id) {
    return CreateChild(parent, L"Button", text, style, rect, id);
  }
  void BindClick(std::function<void()> handler) { onClick_ = std::move(handler); }
  void OnCommand(WORD code) override;

 private:
  std::function<void()> onClick_;
};

class EditField : public Control {
 public:
  EditField() = default;
  bool Create(Window& parent, const char* text, DWORD style, Rect rect, int id) {
    return CreateChild(parent, "Edit", text, style, rect, id);
  }
  bool Create(Window& parent, const wchar_t* text, DWORD style, Rect rect, int id) {
    return CreateChild(parent, L"Edit", text, style, rect, id, WS_EX_CLIENTEDGE);
  }
  // The grey hint shown while the field is empty (wide fields, Common Controls 6).
  void SetCueBanner(const wchar_t* cue);
  // EN_CHANGE: the text changed, by the user or by SetText.
  void BindChange(std::function<void()> handler) { onChange_ = std::move(handler); }
  void OnCommand(WORD code) override;

 private:
  std::function<void()> onChange_;
};

class Label : public Control {
 public:
  Label() = default;
  bool Create(Window& parent, const char* text, DWORD style, Rect rect, int id) {
    return CreateChild(parent, "Static", text, style, rect, id);
  }
  bool Create(Window& parent, const wchar_t* text, DWORD style, Rect rect, int id) {
    return CreateChild(parent, L"Static", text, style, rect, id);
  }
};

// An owner-drawn static that shows one picture stretched over its whole client area, or only
// its background when it holds none.
class PictureBox : public Control {
 public:
  PictureBox() = default;
  ~PictureBox() override;
  bool Create(Window& parent, DWORD style, Rect rect, int id);
  // Deletes the picture held before, keeps `picture` and repaints. Window thread only.
  void SetPicture(captcha::Picture picture);
  const captcha::Picture& picture() const { return picture_; }
  void BindLeftButtonUp(std::function<void()> handler) { onLeftButtonUp_ = std::move(handler); }
  bool OnDrawItem(const DRAWITEMSTRUCT& item) override;

 private:
  static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  WNDPROC originalProc_ = nullptr;
  captcha::Picture picture_;
  std::function<void()> onLeftButtonUp_;
};

class DropDownList : public Control {
 public:
  DropDownList() = default;
  bool Create(Window& parent, DWORD style, Rect rect, int id);
  void Insert(int position, std::string_view text);
  void SetItemData(int position, LPARAM data);
  void Select(int position);
  // Callable from any thread.
  int SelectedIndex() const;
  std::string ItemText(int position) const;
  void BindSelectionChange(std::function<void()> handler) { onSelectionChange_ = std::move(handler); }
  void OnCommand(WORD code) override;
  // The dropped list sends its own WM_CTLCOLORLISTBOX.
  bool Owns(HWND window) const override;

 private:
  HWND listBox_ = nullptr;
  std::function<void()> onSelectionChange_;
};

// Whole window text, and its replacement, in the ANSI code page; callable from any thread.
// Empty text or false when memory runs out.
std::string WindowText(HWND window);
bool ReplaceText(HWND window, std::string_view text);

// The whole text of any window, in UTF-16.
std::wstring WideText(HWND window);

}  // namespace eq::win
