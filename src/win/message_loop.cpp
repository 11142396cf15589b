#include "win/message_loop.h"

#include <algorithm>

namespace eq::win {

void MessageLoop::AddDialog(HWND window) {
  if (window && std::find(dialogs_.begin(), dialogs_.end(), window) == dialogs_.end()) dialogs_.push_back(window);
}

void MessageLoop::RemoveDialog(HWND window) {
  dialogs_.erase(std::remove(dialogs_.begin(), dialogs_.end(), window), dialogs_.end());
}

int MessageLoop::Run() {
  const bool wide = charset_ == Charset::Wide;
  MSG message;
  for (;;) {
    const BOOL got = wide ? GetMessageW(&message, nullptr, 0, 0) : GetMessageA(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got < 0) return 0;
    bool taken = firstLook_ && firstLook_(message);
    // A handler may add or remove a dialog while another is asked: each is looked up anew.
    for (std::size_t i = 0; !taken && i < dialogs_.size(); ++i) {
      const HWND dialog = dialogs_[i];
      taken = wide ? IsDialogMessageW(dialog, &message) != FALSE : IsDialogMessageA(dialog, &message) != FALSE;
    }
    if (!taken) {
      TranslateMessage(&message);
      if (wide) {
        DispatchMessageW(&message);
      } else {
        DispatchMessageA(&message);
      }
    }
    if (endsWith_ && !IsWindow(endsWith_)) return 0;
  }
}

}  // namespace eq::win
