// A top-level window of a private class: `this` rides on GWLP_USERDATA from WM_NCCREATE, and
// what child controls tell their parent (WM_COMMAND, WM_NOTIFY, WM_CTLCOLOR*, WM_DRAWITEM) is
// reflected to the control object that sent it. One base for both kinds of program: the ANSI
// functions for the window whose texts are GBK, the wide ones for every other.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <vector>

namespace eq::win {

class Control;
class UiQueue;

enum class Charset { Ansi, Wide };

template <typename Char>
struct WindowSettings {
  const Char* className;
  UINT classStyle;
  const Char* title;
  DWORD style;
  DWORD exStyle;
  int x, y, width, height;
  HICON icon = nullptr;  // the class's icon, large and small; none by default
};

class Window {
 public:
  explicit Window(HINSTANCE instance) : instance_(instance) {}
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window();

  // Registers the class (arrow cursor, COLOR_BTNFACE background) and creates the window, hidden
  // unless the style says otherwise, with no parent and no menu, with the ANSI or the wide
  // functions. It gets the stock DEFAULT_GUI_FONT.
  bool Create(const WindowSettings<char>& settings);
  bool Create(const WindowSettings<wchar_t>& settings);

  HWND hwnd() const { return hwnd_; }
  HINSTANCE instance() const { return instance_; }
  Charset charset() const { return charset_; }

  // Only the first activation (not WA_INACTIVE) fires.
  void BindFirstActivation(std::function<void()> handler) { onFirstActivation_ = std::move(handler); }
  void BindDestroy(std::function<void()> handler) { onDestroy_ = std::move(handler); }
  // WM_CLOSE: without a handler the window is destroyed at once, never refused.
  void BindClose(std::function<void()> handler) { onClose_ = std::move(handler); }
  // A WM_COMMAND that no control sent: a menu item or an accelerator, by its identifier.
  void BindCommand(int id, std::function<void()> handler) { commands_[id] = std::move(handler); }
  // Tasks that other threads post run on this window's thread; the queue is let go when the
  // window is destroyed.
  void UseQueue(UiQueue& queue);

  // Controls register here when they are created, so reflected messages find them.
  void Adopt(Control& control);
  void Forget(Control& control);

 protected:
  // Messages the base leaves alone; the default is the DefWindowProc of the window's charset.
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  template <typename Char>
  bool CreateWith(const WindowSettings<Char>& settings);
  static LRESULT CALLBACK AnsiProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK WideProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT Thunk(Charset charset, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  Control* ControlFor(HWND window) const;

  HINSTANCE instance_;
  HWND hwnd_ = nullptr;
  Charset charset_ = Charset::Ansi;
  bool activated_ = false;
  std::function<void()> onFirstActivation_;
  std::function<void()> onDestroy_;
  std::function<void()> onClose_;
  std::map<int, std::function<void()>> commands_;
  UiQueue* queue_ = nullptr;
  std::vector<Control*> controls_;
};

}  // namespace eq::win
