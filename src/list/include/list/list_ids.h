// The identifiers of the list's window, its controls, commands and dialogs, written once: the
// resource compiler reads the numbers (express_list.rc includes this file), the code and the
// program that drives the window in tests read the names.
#pragma once

// The dialogs and their controls, as the .rc lays them out.
#define EQ_PARCEL_DIALOG 200
#define EQ_CAPTCHA_DIALOG 201
#define EQ_SETTINGS_DIALOG 202
#define EQ_DIALOG_COURIER_LABEL 1001
#define EQ_DIALOG_COURIER 1002
#define EQ_DIALOG_NUMBER_LABEL 1003
#define EQ_DIALOG_NUMBER 1004
#define EQ_DIALOG_PASTE 1005
#define EQ_DIALOG_TITLE_LABEL 1006
#define EQ_DIALOG_TITLE 1007
#define EQ_DIALOG_ERROR 1008
#define EQ_CAPTCHA_PICTURE 1101
#define EQ_CAPTCHA_PARCEL 1102
#define EQ_CAPTCHA_CODE 1103
#define EQ_CAPTCHA_ANOTHER 1104
#define EQ_SETTINGS_HOST_LABEL 1201
#define EQ_SETTINGS_HOST 1202
#define EQ_SETTINGS_FROM 1203
#define EQ_SETTINGS_ERROR 1204
#define EQ_ICON 129

#ifndef RC_INVOKED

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
  kFindFieldId,
  kSettingsButtonId,
  // Hidden: the face the list's text is drawn in.
  kFaceTextId,
};

// The tray menu's commands, also posted as WM_COMMAND by a test.
enum ListCommand : int {
  kOpenCommand = 701,
  kRefreshCommand,
  kAutostartCommand,
  kExitCommand,
};

// The list's context menu, and the keys that do the same.
enum RowCommand : int {
  kCopyNumberCommand = 711,
  kRefreshRowCommand,
  kEditRowCommand,
  kDeleteRowCommand,
};

enum DialogId : int {
  kParcelDialogId = EQ_PARCEL_DIALOG,
  kCaptchaDialogId = EQ_CAPTCHA_DIALOG,
  kSettingsDialogId = EQ_SETTINGS_DIALOG,
  kDialogCourierLabelId = EQ_DIALOG_COURIER_LABEL,
  kDialogCourierId = EQ_DIALOG_COURIER,
  kDialogNumberLabelId = EQ_DIALOG_NUMBER_LABEL,
  kDialogNumberId = EQ_DIALOG_NUMBER,
  kDialogPasteId = EQ_DIALOG_PASTE,
  kDialogTitleLabelId = EQ_DIALOG_TITLE_LABEL,
  kDialogTitleId = EQ_DIALOG_TITLE,
  kDialogErrorId = EQ_DIALOG_ERROR,
  kCaptchaPictureId = EQ_CAPTCHA_PICTURE,
  kCaptchaParcelId = EQ_CAPTCHA_PARCEL,
  kCaptchaCodeId = EQ_CAPTCHA_CODE,
  kCaptchaAnotherId = EQ_CAPTCHA_ANOTHER,
  kSettingsHostLabelId = EQ_SETTINGS_HOST_LABEL,
  kSettingsHostId = EQ_SETTINGS_HOST,
  kSettingsFromId = EQ_SETTINGS_FROM,
  kSettingsErrorId = EQ_SETTINGS_ERROR,
  kIconId = EQ_ICON,
};

}  // namespace eq::list

#endif
