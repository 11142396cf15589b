// The identifiers of the main window's controls, in creation order: a counter that starts at 500
// gives the first control 501 and each further one the next number, so none is IDOK or IDCANCEL.
#pragma once

namespace eq::app {

enum ControlId : int {
  kQueryButtonId = 501,
  kPasteButtonId,
  kCaptchaButtonId,
  kNumberFieldId,
  kResultFieldId,
  kCaptchaFieldId,
  kCourierLabelId,
  kNumberLabelId,
  kHeadingLabelId,
  kCreditLabelId,
  kCaptchaLabelId,
  kCaptchaPictureId,
  kCourierListId,
};
static_assert(kCourierListId == 513, "thirteen controls");

}  // namespace eq::app
