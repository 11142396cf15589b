// The tool's only window: thirteen controls, the message loop, and the control operations
// that commands and workers use.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "app/worker_launcher.h"
#include "captcha/captcha.h"

namespace eq::app {

class MainWindow {
 public:
  MainWindow(HINSTANCE instance, std::string trackingHost);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  // Creates the window hidden, builds the controls, then shows it. False when it cannot.
  bool Create();
  // Runs until WM_QUIT or until the window is gone; returns the exit code (0).
  int RunMessageLoop();

  HWND hwnd() const;
  WorkerLauncher& launcher();
  const std::string& trackingHost() const;

  // Control operations. Callable from any thread: each is a message to the control, handled
  // by the window's thread.
  int SelectedCourierIndex();
  std::string CourierText(int index);
  std::string SelectedCourierText();
  std::string NumberText();
  std::string CaptchaText();
  void SetNumberText(std::string_view text);
  void SetResultText(std::string_view text);
  void SetQueryButtonEnabled(bool enabled);
  // Replaces captchaPicture's picture on the window's thread (none clears it); deletes the one
  // replaced. When the window is gone the picture is deleted here.
  void ShowCaptchaPicture(captcha::Picture picture);

  // Control handles, for tests and the command layer.
  HWND queryButton() const;
  HWND pasteButton() const;
  HWND captchaButton() const;
  HWND numberField() const;
  HWND resultField() const;
  HWND captchaField() const;
  HWND captchaPicture() const;
  HWND courierList() const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace eq::app
