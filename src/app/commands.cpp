// The handlers behind the buttons, the list and the picture. They run on the window's thread
// and return as soon as a worker has been started.
#include "app/commands.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "app/main_window.h"
#include "captcha/captcha.h"
#include "query/query.h"

namespace eq::app {
namespace {

constexpr char kMessageCaption[] = "\xCC\xE1\xCA\xBE\xA3\xA1";  // 提示！
constexpr char kNoCaptchaMessage[] =
    "\xD1\xE9\xD6\xA4\xC2\xEB\xBB\xB9\xC3\xBB\xCC\xEE\xD0\xB4\xC4\xD8\xA3\xA1";  // 验证码还没填写呢！
constexpr char kNoNumberMessage[] =
    "\xB6\xA9\xB5\xA5\xBA\xC5\xBB\xB9\xC3\xBB\xCC\xEE\xD0\xB4\xC4\xD8\xA3\xA1";  // 订单号还没填写呢！

// The window as a query run sees it. Every call is a message handled by the window's thread.
class WindowQueryControls final : public query::QueryControls {
 public:
  explicit WindowQueryControls(MainWindow& window) : window_(window) {}
  int SelectedCourierIndex() override { return window_.SelectedCourierIndex(); }
  std::string CourierText(int index) override { return window_.CourierText(index); }
  std::string NumberText() override { return window_.NumberText(); }
  std::string CaptchaText() override { return window_.CaptchaText(); }
  void SetResultText(std::string_view text) override { window_.SetResultText(text); }
  void SetQueryButtonEnabled(bool enabled) override { window_.SetQueryButtonEnabled(enabled); }

 private:
  MainWindow& window_;
};

class WindowCaptchaControls final : public captcha::CaptchaControls {
 public:
  explicit WindowCaptchaControls(MainWindow& window) : window_(window) {}
  std::string SelectedCourierText() override { return window_.SelectedCourierText(); }
  void HandOverPicture(captcha::Picture picture) override {
    window_.ShowCaptchaPicture(std::move(picture));
  }

 private:
  MainWindow& window_;
};

void ShowMessage(const char* text) { MessageBoxA(nullptr, text, kMessageCaption, MB_OK); }

// The clipboard's CF_TEXT up to its NUL; empty when there is none or it cannot be read.
std::string ClipboardText() {
  if (!OpenClipboard(nullptr)) return {};
  std::string text;
  if (const HANDLE data = GetClipboardData(CF_TEXT); data != nullptr) {
    // A handle that cannot be locked counts as no text.
    if (const auto* bytes = static_cast<const char*>(GlobalLock(data)); bytes != nullptr) {
      // A block without its NUL still ends where the block does.
      const SIZE_T size = GlobalSize(data);
      const void* nul = std::memchr(bytes, '\0', size);
      const SIZE_T length = nul != nullptr ? static_cast<const char*>(nul) - bytes : size;
      try {
        text.assign(bytes, length);
      } catch (...) {
        text.clear();  // out of memory: the clipboard is still unlocked and closed below
      }
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

}  // namespace

void QueryCommand(MainWindow& window) {
  try {
    switch (DecideQuery(window.SelectedCourierText(), window.CaptchaText(), window.NumberText())) {
      case QueryDecision::StartWorker:
        window.launcher().Start([&window, host = window.trackingHost()] {
          WindowQueryControls controls(window);
          query::QueryWorker(controls, host).Run();
        });
        break;
      case QueryDecision::AskForCaptcha:
        ShowMessage(kNoCaptchaMessage);
        break;
      case QueryDecision::AskForNumber:
        ShowMessage(kNoNumberMessage);
        break;
    }
  } catch (...) {
    // Nothing may cross the window procedure; the user can press the button again.
  }
}

void PasteCommand(MainWindow& window) {
  try {
    window.SetNumberText(ClipboardText());
  } catch (...) {
  }
}

void CaptchaCommand(MainWindow& window) {
  try {
    window.launcher().Start([&window, host = window.trackingHost()] {
      WindowCaptchaControls controls(window);
      captcha::CaptchaFetcher(controls, host).Run();
    });
  } catch (...) {
  }
}

}  // namespace eq::app
