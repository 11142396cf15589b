// Private window messages of the tool, all sent to the main window.
#pragma once

#include <windows.h>

namespace eq::app::ui {

// Hands a picture to captchaPicture on the window's thread.
//   WPARAM: the HBITMAP (or HICON) handle; null clears the box.
//   LPARAM: 1 when the handle is an icon, else 0.
//   Result: kPictureTaken when the window took ownership of the handle; anything else leaves
//   it with the sender.
inline constexpr UINT kShowPictureMessage = WM_APP + 1;
inline constexpr LRESULT kPictureTaken = 1;

}  // namespace eq::app::ui
