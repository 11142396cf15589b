// The captcha dialog of a domestic-post check (输入验证码): the image, whom it is for, the code,
// 换一张 for a new image and 稍后 to put it off. Modeless, so the list goes on meanwhile; each
// way it ends answers the worker that waits for it.
#pragma once

#include "win/dialog.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "desk_events_win32.h"

namespace eq::list {

class CaptchaDialog {
 public:
  using Answer = std::function<void(CaptchaAsk& ask, CaptchaAsk::Reply reply, std::string code)>;
  explicit CaptchaDialog(Answer answer) : answer_(std::move(answer)) {}
  CaptchaDialog(const CaptchaDialog&) = delete;
  CaptchaDialog& operator=(const CaptchaDialog&) = delete;
  ~CaptchaDialog() { Close(CaptchaAsk::Reply::Cancel); }

  // Shows `ask` (an open one is answered Cancel first); false when no dialog could be made, and
  // the ask is answered Cancel.
  bool Open(HINSTANCE instance, HWND owner, HFONT font, std::shared_ptr<CaptchaAsk> ask);
  // Takes the dialog down and answers the ask; nothing when none is open.
  void Close(CaptchaAsk::Reply reply);
  HWND hwnd() const { return dialog_; }

 private:
  friend INT_PTR CALLBACK win::BoundDialogProcedure<CaptchaDialog>(HWND, UINT, WPARAM, LPARAM);
  INT_PTR Handle(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

  Answer answer_;
  HFONT font_ = nullptr;
  HWND dialog_ = nullptr;
  std::shared_ptr<CaptchaAsk> ask_;
};

}  // namespace eq::list
