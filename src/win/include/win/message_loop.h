// The one message loop of the window programs: dialog-style keyboard navigation (Tab, Shift+Tab)
// in the windows registered for it, a hook that sees every message first (a program's keys),
// and an end when WM_QUIT comes or the main window is gone.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "win/window.h"

namespace eq::win {

class MessageLoop {
 public:
  explicit MessageLoop(Charset charset) : charset_(charset) {}

  // `window` (a top-level window of this thread) and its controls get the dialog keys, in the
  // order the windows were added, until RemoveDialog.
  void AddDialog(HWND window);
  void RemoveDialog(HWND window);
  // The loop ends too once `window` is gone.
  void EndWith(HWND window) { endsWith_ = window; }
  // Sees every message before the dialogs do; true when it took the message.
  void SetFirstLook(std::function<bool(const MSG&)> look) { firstLook_ = std::move(look); }

  // Until WM_QUIT (its exit code) or the window of EndWith is gone (0).
  int Run();

 private:
  Charset charset_;
  std::vector<HWND> dialogs_;
  HWND endsWith_ = nullptr;
  std::function<bool(const MSG&)> firstLook_;
};

}  // namespace eq::win
