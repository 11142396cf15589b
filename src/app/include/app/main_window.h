// The tool's only window: thirteen controls, the message loop, and the control operations
// that commands and workers use.
#pragma once

#include <windows.h>

#include <memory>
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

  // The controls are the window's children, found by their identifiers (app/control_ids.h).

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace eq::app
