// Windows only: the thread's windows kept answering while it waits for something else.
#pragma once

#include <windows.h>

namespace eq {

// Dispatches what is queued for this thread; a quit message stays queued for the thread's own
// message loop to see.
inline void DispatchPendingMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
    if (message.message == WM_QUIT) return;
    if (GetMessageA(&message, nullptr, 0, 0) <= 0) return;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

}  // namespace eq
