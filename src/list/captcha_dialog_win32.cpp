#include "captcha_dialog_win32.h"

#include "list/list_ids.h"
#include "list_font_win32.h"
#include "text/utf16_win32.h"
#include "win/controls.h"

namespace eq::list {

bool CaptchaDialog::Open(HINSTANCE instance, HWND owner, HFONT font, std::shared_ptr<CaptchaAsk> ask) {
  Close(CaptchaAsk::Reply::Cancel);
  ask_ = std::move(ask);
  font_ = font;
  dialog_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(kCaptchaDialogId), owner, &win::BoundDialogProcedure<CaptchaDialog>,
                               reinterpret_cast<LPARAM>(this));
  if (dialog_) return true;
  Close(CaptchaAsk::Reply::Cancel);
  return false;
}

void CaptchaDialog::Close(CaptchaAsk::Reply reply) {
  const HWND dialog = dialog_;
  std::shared_ptr<CaptchaAsk> ask = std::move(ask_);
  dialog_ = nullptr;
  std::string code;
  if (dialog) {
    code = text::FromUtf16(win::WideText(GetDlgItem(dialog, kCaptchaCodeId)), CP_UTF8);
    // The picture belongs to the question: taken off the control before the question goes.
    SendDlgItemMessageW(dialog, kCaptchaPictureId, STM_SETIMAGE, IMAGE_BITMAP, 0);
    DestroyWindow(dialog);
  }
  if (ask) answer_(*ask, reply, std::move(code));
}

INT_PTR CaptchaDialog::Handle(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_INITDIALOG: {
      if (font_) UseFontOnChildren(dialog, font_);
      const parcels::Parcel& parcel = ask_->parcel;
      SetWindowTextW(dialog, L"输入验证码");
      SetDlgItemTextW(dialog, kCaptchaParcelId,
                      text::ToUtf16(CourierName(parcel.courier) + " " + CaretForm(parcel.number) + " 的验证码：",
                                    CP_UTF8)
                          .c_str());
      SetDlgItemTextW(dialog, kCaptchaAnotherId, L"换一张");
      SetDlgItemTextW(dialog, IDOK, L"确定");
      SetDlgItemTextW(dialog, IDCANCEL, L"稍后");
      const captcha::Picture& picture = ask_->picture;
      if (picture.isIcon()) {
        SendDlgItemMessageW(dialog, kCaptchaPictureId, STM_SETICON, reinterpret_cast<WPARAM>(picture.handle()), 0);
      } else {
        SendDlgItemMessageW(dialog, kCaptchaPictureId, STM_SETIMAGE, IMAGE_BITMAP,
                            reinterpret_cast<LPARAM>(picture.handle()));
      }
      SendDlgItemMessageW(dialog, kCaptchaCodeId, EM_LIMITTEXT, 16, 0);
      SetFocus(GetDlgItem(dialog, kCaptchaCodeId));
      return FALSE;
    }
    case WM_COMMAND:
      if (dialog_ != dialog) break;
      switch (LOWORD(wParam)) {
        case IDOK:
          // No code, no query: an empty one is only a wrong one.
          if (GetWindowTextLengthW(GetDlgItem(dialog, kCaptchaCodeId)) > 0) Close(CaptchaAsk::Reply::Code);
          return TRUE;
        case EQ_CAPTCHA_ANOTHER:
          Close(CaptchaAsk::Reply::Another);
          return TRUE;
        case IDCANCEL:
          Close(CaptchaAsk::Reply::Cancel);
          return TRUE;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace eq::list
