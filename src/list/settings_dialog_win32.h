// 设置: the tracking site's address in use and where it came from; a new one is checked as the
// console checks --host and written to the config file that the console reads too.
#pragma once

#include "win/dialog.h"

#include <windows.h>

#include <optional>
#include <string>

#include "list/host_setting.h"

namespace eq::list {

class SettingsDialog {
 public:
  SettingsDialog(HostSetting current, HFONT font) : current_(std::move(current)), font_(font) {}
  // Modal. The new host once it is written; none when cancelled.
  std::optional<std::string> Run(HINSTANCE instance, HWND owner);

 private:
  friend INT_PTR CALLBACK win::BoundDialogProcedure<SettingsDialog>(HWND, UINT, WPARAM, LPARAM);
  INT_PTR Handle(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  void Init();
  void Ok();

  HostSetting current_;
  HFONT font_;
  HWND dialog_ = nullptr;
  std::optional<std::string> written_;
};

// Writes `text` as the file at `path` (UTF-8), its folder made when it is not there; the old
// file is replaced whole or not at all. The reason when it cannot.
std::string WriteConfigText(const std::string& path, const std::string& text);

}  // namespace eq::list
