// A top-level window of a private class: `this` rides on GWLP_USERDATA from WM_NCCREATE, and
// notifications from child controls are reflected to the control object that sent them.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

namespace eq::app::ui {

class Control;

struct WindowSettings {
  const char* className;
  UINT classStyle;
  const char* title;
  DWORD style;
  DWORD exStyle;
  int x, y, width, height;
};

class TopWindow {
 public:
  explicit TopWindow(HINSTANCE instance) : instance_(instance) {}
  TopWindow(const TopWindow&) = delete;
  TopWindow& operator=(const TopWindow&) = delete;
  virtual ~TopWindow();

  // Registers the class (arrow cursor, COLOR_BTNFACE background, no icon) and creates the
  // window, hidden unless the style says otherwise, with no parent and no menu.
  bool Create(const WindowSettings& settings);

  HWND hwnd() const { return hwnd_; }
  HINSTANCE instance() const { return instance_; }

  // Only the first activation (not WA_INACTIVE) fires.
  void BindFirstActivation(std::function<void()> handler) { onFirstActivation_ = std::move(handler); }
  void BindDestroy(std::function<void()> handler) { onDestroy_ = std::move(handler); }

  // Controls register here when they are created, so reflected messages find them.
  void Adopt(Control& control);
  void Forget(Control& control);

 protected:
  // Messages the base leaves alone; the default is DefWindowProcA.
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  Control* ControlFor(HWND window) const;

  HINSTANCE instance_;
  HWND hwnd_ = nullptr;
  bool activated_ = false;
  std::function<void()> onFirstActivation_;
  std::function<void()> onDestroy_;
  std::vector<Control*> controls_;
};

}  // namespace eq::app::ui
