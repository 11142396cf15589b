// The tray icon: its tooltip, a notification for every change, and its menu (打开, 立即刷新,
// 开机启动, 退出). A click comes back to the window as kTrayMessage; the menu's items as
// WM_COMMAND with the ListCommand ids. Two hidden labels of the window hold the tooltip and the
// last notification, for a test to read.
#pragma once

#include <windows.h>

#include <string>

#include "list/rows.h"
#include "win/controls.h"
#include "win/window.h"

namespace eq::list {

class Tray {
 public:
  Tray(win::Window& window, HICON icon);
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;
  ~Tray();  // takes the icon off the tray

  // Adds the icon when it is not there yet (a shell that has no tray yet: tried again at the
  // next update); with a notice, raises a notification.
  void Update(const std::wstring& tip, const Notice* notice);
  // The menu at the pointer, 开机启动 checked as the Run key says.
  void ShowMenu();

 private:
  win::Window& window_;
  HICON icon_;
  bool added_ = false;
  win::Label tipText_, noticeText_;
};

}  // namespace eq::list
