#include "win/window.h"

#include <algorithm>

#include "win/controls.h"
#include "win/messages.h"
#include "win/ui_queue.h"

namespace eq::win {
namespace {

// The A and W forms of the calls that differ by charset.
ATOM RegisterClassOf(const WindowSettings<char>& settings, WNDPROC procedure, HINSTANCE instance) {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = settings.classStyle;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  windowClass.lpszClassName = settings.className;
  windowClass.hIcon = settings.icon;
  windowClass.hIconSm = settings.icon;
  return RegisterClassExA(&windowClass);
}

ATOM RegisterClassOf(const WindowSettings<wchar_t>& settings, WNDPROC procedure, HINSTANCE instance) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = settings.classStyle;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  windowClass.lpszClassName = settings.className;
  windowClass.hIcon = settings.icon;
  windowClass.hIconSm = settings.icon;
  return RegisterClassExW(&windowClass);
}

HWND CreateOf(const WindowSettings<char>& s, HINSTANCE instance, void* self) {
  return CreateWindowExA(s.exStyle, s.className, s.title, s.style, s.x, s.y, s.width, s.height, nullptr, nullptr,
                         instance, self);
}

HWND CreateOf(const WindowSettings<wchar_t>& s, HINSTANCE instance, void* self) {
  return CreateWindowExW(s.exStyle, s.className, s.title, s.style, s.x, s.y, s.width, s.height, nullptr, nullptr,
                         instance, self);
}

// The window's object on GWLP_USERDATA, with the charset's own functions.
Window* UserData(Charset charset, HWND window) {
  return reinterpret_cast<Window*>(charset == Charset::Ansi ? GetWindowLongPtrA(window, GWLP_USERDATA)
                                                            : GetWindowLongPtrW(window, GWLP_USERDATA));
}

void SetUserData(Charset charset, HWND window, Window* self) {
  const auto value = reinterpret_cast<LONG_PTR>(self);
  if (charset == Charset::Ansi) {
    SetWindowLongPtrA(window, GWLP_USERDATA, value);
  } else {
    SetWindowLongPtrW(window, GWLP_USERDATA, value);
  }
}

}  // namespace

Window::~Window() {
  if (queue_) queue_->Detach();
  if (hwnd_ && IsWindow(hwnd_) && UserData(charset_, hwnd_) == this) SetUserData(charset_, hwnd_, nullptr);
}

template <typename Char>
bool Window::CreateWith(const WindowSettings<Char>& settings) {
  charset_ = std::is_same_v<Char, char> ? Charset::Ansi : Charset::Wide;
  const WNDPROC procedure = charset_ == Charset::Ansi ? &Window::AnsiProc : &Window::WideProc;
  if (!RegisterClassOf(settings, procedure, instance_) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  const HWND window = CreateOf(settings, instance_, this);
  if (!window) return false;
  const auto font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
  if (charset_ == Charset::Ansi) {
    SendMessageA(window, WM_SETFONT, font, FALSE);
  } else {
    SendMessageW(window, WM_SETFONT, font, FALSE);
  }
  return true;
}

bool Window::Create(const WindowSettings<char>& settings) { return CreateWith(settings); }
bool Window::Create(const WindowSettings<wchar_t>& settings) { return CreateWith(settings); }

void Window::UseQueue(UiQueue& queue) {
  queue_ = &queue;
  if (hwnd_) queue.Attach(hwnd_);
}

void Window::Adopt(Control& control) { controls_.push_back(&control); }

void Window::Forget(Control& control) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), &control), controls_.end());
}

Control* Window::ControlFor(HWND window) const {
  if (!window) return nullptr;
  for (Control* control : controls_) {
    if (control->Owns(window)) return control;
  }
  return nullptr;
}

LRESULT CALLBACK Window::AnsiProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Thunk(Charset::Ansi, window, message, wParam, lParam);
}

LRESULT CALLBACK Window::WideProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Thunk(Charset::Wide, window, message, wParam, lParam);
}

LRESULT Window::Thunk(Charset charset, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* self = nullptr;
  if (message == WM_NCCREATE) {
    // lpCreateParams sits at the same place in CREATESTRUCTA and CREATESTRUCTW.
    self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->hwnd_ = window;
    SetUserData(charset, window, self);
  } else {
    self = UserData(charset, window);
  }
  const auto fallback = [&] {
    return charset == Charset::Ansi ? DefWindowProcA(window, message, wParam, lParam)
                                    : DefWindowProcW(window, message, wParam, lParam);
  };
  if (!self) return fallback();
  if (message == WM_NCDESTROY) {
    SetUserData(charset, window, nullptr);
    if (self->queue_) self->queue_->Detach();
  }
  // The one place where a handler's exception stops: nothing unwinds through the system.
  try {
    return self->Dispatch(message, wParam, lParam);
  } catch (...) {
    return fallback();
  }
}

LRESULT Window::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // Menus, accelerators and the dialog keys (IDOK, IDCANCEL) come without a control.
      if (Control* control = ControlFor(reinterpret_cast<HWND>(lParam))) {
        control->OnCommand(HIWORD(wParam));
        return 0;
      }
      if (lParam == 0) {
        if (const auto bound = commands_.find(LOWORD(wParam)); bound != commands_.end() && bound->second) {
          bound->second();
          return 0;
        }
      }
      break;
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
      if (Control* control = ControlFor(header.hwndFrom)) {
        LRESULT result = 0;
        if (control->OnNotify(header, result)) return result;
      }
      break;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      Control* control = ControlFor(reinterpret_cast<HWND>(lParam));
      if (!control || !control->HasColours()) break;
      const auto brush = reinterpret_cast<HBRUSH>(DefaultProc(message, wParam, lParam));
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
      if (onClose_) {
        onClose_();
      } else {
        DestroyWindow(hwnd_);
      }
      return 0;
    case WM_DESTROY:
      if (onDestroy_) onDestroy_();
      return 0;
    case kRunTasksMessage:
      if (queue_) {
        queue_->RunPending();
        return 0;
      }
      break;
    default:
      break;
  }
  return HandleMessage(message, wParam, lParam);
}

LRESULT Window::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefaultProc(message, wParam, lParam);
}

LRESULT Window::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return charset_ == Charset::Ansi ? DefWindowProcA(hwnd_, message, wParam, lParam)
                                   : DefWindowProcW(hwnd_, message, wParam, lParam);
}

}  // namespace eq::win
