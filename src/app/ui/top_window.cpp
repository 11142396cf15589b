#include "top_window.h"

#include <algorithm>

#include "controls.h"

namespace eq::app::ui {

TopWindow::~TopWindow() {
  if (hwnd_ && IsWindow(hwnd_) && GetWindowLongPtrA(hwnd_, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this)) {
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
  }
}

bool TopWindow::Create(const WindowSettings& settings) {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = settings.classStyle;
  windowClass.lpfnWndProc = &TopWindow::WindowProc;
  windowClass.hInstance = instance_;
  windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  windowClass.lpszClassName = settings.className;
  if (!RegisterClassExA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

  const HWND window = CreateWindowExA(settings.exStyle, settings.className, settings.title, settings.style,
                                      settings.x, settings.y, settings.width, settings.height, nullptr, nullptr,
                                      instance_, this);
  if (!window) return false;
  SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  return true;
}

void TopWindow::Adopt(Control& control) { controls_.push_back(&control); }

void TopWindow::Forget(Control& control) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), &control), controls_.end());
}

Control* TopWindow::ControlFor(HWND window) const {
  if (!window) return nullptr;
  for (Control* control : controls_) {
    if (control->Owns(window)) return control;
  }
  return nullptr;
}

LRESULT CALLBACK TopWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  TopWindow* self = nullptr;
  if (message == WM_NCCREATE) {
    self = static_cast<TopWindow*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    self->hwnd_ = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<TopWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  }
  if (!self) return DefWindowProcA(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) SetWindowLongPtrA(window, GWLP_USERDATA, 0);
  // The one place where a handler's exception stops: nothing unwinds through the system.
  try {
    return self->Dispatch(message, wParam, lParam);
  } catch (...) {
    return DefWindowProcA(window, message, wParam, lParam);
  }
}

LRESULT TopWindow::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // Menus, accelerators and the dialog keys (IDOK, IDCANCEL) come without a control.
      if (Control* control = ControlFor(reinterpret_cast<HWND>(lParam))) {
        control->OnCommand(HIWORD(wParam));
        return 0;
      }
      break;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      Control* control = ControlFor(reinterpret_cast<HWND>(lParam));
      if (!control || !control->HasColours()) break;
      const auto brush = reinterpret_cast<HBRUSH>(DefWindowProcA(hwnd_, message, wParam, lParam));
      return reinterpret_cast<LRESULT>(control->PaintColours(reinterpret_cast<HDC>(wParam), brush));
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (Control* control = ControlFor(item->hwndItem)) {
        if (control->OnDrawItem(*item)) return TRUE;
      }
      break;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && !activated_) {
        activated_ = true;
        if (onFirstActivation_) onFirstActivation_();
      }
      break;
    case WM_CLOSE:
      // Closing is never refused.
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      if (onDestroy_) onDestroy_();
      return 0;
    default:
      break;
  }
  return HandleMessage(message, wParam, lParam);
}

LRESULT TopWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd_, message, wParam, lParam);
}

}  // namespace eq::app::ui
