// Every private window message of the programs, in one place, with what it carries.
#pragma once

#include <windows.h>

namespace eq::win {

// ExpressQuery: hands a picture to captchaPicture on the window's thread (sent).
//   WPARAM: the HBITMAP (or HICON) handle; null clears the box.
//   LPARAM: 1 when the handle is an icon, else 0.
//   Result: kPictureTaken when the window took ownership of the handle; anything else leaves
//   it with the sender.
inline constexpr UINT kShowPictureMessage = WM_APP + 1;
inline constexpr LRESULT kPictureTaken = 1;

// The tray icon's callback (Shell_NotifyIcon's uCallbackMessage).
//   WPARAM: the icon's id. LPARAM: its low word the mouse or balloon event (WM_RBUTTONUP,
//   NIN_BALLOONUSERCLICK ...).
inline constexpr UINT kTrayMessage = WM_APP + 2;

// A second start of the desktop list asks the first to come forward. No parameters.
inline constexpr UINT kComeForwardMessage = WM_APP + 3;

// Work that another thread posted through a UiQueue waits to be run (ui_queue.h). No
// parameters; one message may stand for many tasks.
inline constexpr UINT kRunTasksMessage = WM_APP + 4;

}  // namespace eq::win
