// The identifiers that the window's controls, commands and test messages have, shared with the
// program that drives it in tests.
#pragma once

#include <windows.h>

namespace eq::list {

inline constexpr const wchar_t* kWindowClass = L"ExpressListWindow";
inline constexpr const wchar_t* kWindowTitle = L"我的快递";

enum ListControlId : int {
  kParcelListId = 601,
  kHistoryListId,
  kAddButtonId,
  kDeleteButtonId,
  kEditButtonId,
  kRefreshButtonId,
  kStatusTextId,
  // Hidden: the last notification ("title\nbody") and the tray's tooltip, for a test to read
  // with WM_GETTEXT.
  kNoticeTextId,
  kTrayTipTextId,
};

// The tray menu's commands, also posted as WM_COMMAND by a test.
enum ListCommand : int {
  kOpenCommand = 701,
  kRefreshCommand,
  kAutostartCommand,
  kExitCommand,
};

// The add and edit dialog and its controls.
enum DialogId : int {
  kParcelDialogId = 200,
  kDialogCourierLabelId = 1001,
  kDialogCourierId,
  kDialogNumberLabelId,
  kDialogNumberId,
  kDialogPasteId,
  kDialogTitleLabelId,
  kDialogTitleId,
  kDialogErrorId,
};

// The captcha dialog of a domestic-post check: the image, the parcel, the code, a new image.
enum CaptchaDialogId : int {
  kCaptchaDialogId = 201,
  kCaptchaPictureId = 1101,
  kCaptchaParcelId,
  kCaptchaCodeId,
  kCaptchaAnotherId,
};

// A second start asks the first to come forward.
inline constexpr UINT kComeForwardMessage = WM_APP + 3;

}  // namespace eq::list
