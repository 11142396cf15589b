// Child controls: push button, edit field, label, owner-drawn picture and drop-down list. Each
// owns its font and its colours; its parent reflects WM_COMMAND, WM_CTLCOLOR* and WM_DRAWITEM
// to it.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gdi.h"
#include "captcha/captcha.h"

namespace eq::app::ui {

class TopWindow;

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
  void SetTextColor(COLORREF colour);
  // Background colour and the solid brush that paints it.
  void SetBackground(COLORREF colour);
  // Moves to a new height, keeping left, top and width, and repaints.
  void SetHeight(int height);

  // The reply to a reflected WM_CTLCOLOR*: the colours set on this control applied to `dc`,
  // over `defaultBrush` (the system's reply) for what is not set.
  HBRUSH PaintColours(HDC dc, HBRUSH defaultBrush) const;
  bool HasColours() const { return textColour_ || backgroundBrush_; }

  // Whether a reflected message from `window` belongs to this control.
  virtual bool Owns(HWND window) const { return window == hwnd_; }
  virtual void OnCommand(WORD /*code*/) {}
  virtual bool OnDrawItem(const DRAWITEMSTRUCT& /*item*/) { return false; }

 protected:
  Control() = default;
  // Creates the child window with WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS added to `style` and
  // gives it the stock DEFAULT_GUI_FONT.
  bool CreateChild(TopWindow& parent, const char* className, const char* text, DWORD style,
                   Rect rect, int id);

 private:
  HWND hwnd_ = nullptr;
  TopWindow* parent_ = nullptr;
  Font font_;
  std::optional<COLORREF> textColour_;
  std::optional<COLORREF> backgroundColour_;
  Brush backgroundBrush_;
};

class PushButton : public Control {
 public:
  PushButton() = default;
  bool Create(TopWindow& parent, const char* text, DWORD style, Rect rect, int id) {
    return CreateChild(parent, "Button", text, style, rect, id);
  }
  void BindClick(std::function<void()> handler) { onClick_ = std::move(handler); }
  void OnCommand(WORD code) override;

 private:
  std::function<void()> onClick_;
};

class EditField : public Control {
 public:
  EditField() = default;
  bool Create(TopWindow& parent, const char* text, DWORD style, Rect rect, int id) {
    return CreateChild(parent, "Edit", text, style, rect, id);
  }
};

class Label : public Control {
 public:
  Label() = default;
  bool Create(TopWindow& parent, const char* text, DWORD style, Rect rect, int id) {
    return CreateChild(parent, "Static", text, style, rect, id);
  }
};

// An owner-drawn static that shows one picture stretched over its whole client area, or only
// its background when it holds none.
class PictureBox : public Control {
 public:
  PictureBox() = default;
  ~PictureBox() override;
  bool Create(TopWindow& parent, DWORD style, Rect rect, int id);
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
  bool Create(TopWindow& parent, DWORD style, Rect rect, int id);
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

// Whole window text, and its replacement; callable from any thread. Empty text or false when
// memory runs out.
std::string WindowText(HWND window);
bool ReplaceText(HWND window, std::string_view text);

}  // namespace eq::app::ui
