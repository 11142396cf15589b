// A dialog bound to its object: the object comes with WM_INITDIALOG (the lParam given to
// DialogBoxParamW or CreateDialogParamW), rides on DWLP_USER, and takes that message and every
// later one in its `Handle(dialog, message, wParam, lParam)`.
#pragma once

#include <windows.h>

namespace eq::win {

template <typename Dialog>
INT_PTR CALLBACK BoundDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
  }
  if (self == nullptr) return FALSE;
  try {
    return self->Handle(dialog, message, wParam, lParam);
  } catch (...) {
    // Nothing unwinds through the system's code: the message is left unhandled, and the user
    // can try again.
    return FALSE;
  }
}

}  // namespace eq::win
