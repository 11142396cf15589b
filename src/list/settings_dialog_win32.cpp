#include "settings_dialog_win32.h"

#include "base/handles_win32.h"
#include "cli/config.h"
#include "cli/options.h"
#include "list/list_ids.h"
#include "list_font_win32.h"
#include "text/system_message_win32.h"
#include "text/utf16_win32.h"
#include "win/controls.h"

namespace eq::list {
namespace {

std::wstring Wide(std::string_view utf8) { return text::ToUtf16(utf8, CP_UTF8); }

}  // namespace

std::string WriteConfigText(const std::string& path, const std::string& text) {
  const std::wstring file = Wide(path);
  const std::size_t slash = file.find_last_of(L"\\/");
  if (slash != std::wstring::npos) {
    const std::wstring folder = file.substr(0, slash);
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return text::SystemMessage(GetLastError());
    }
  }
  // Beside it first: a failed write leaves the file that was there.
  const std::wstring temporary = file + L".new";
  {
    const FileHandle handle(
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) return text::SystemMessage(GetLastError());
    DWORD written = 0;
    if (!WriteFile(handle.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size() || !FlushFileBuffers(handle.get())) {
      const std::string why = text::SystemMessage(GetLastError());
      DeleteFileW(temporary.c_str());
      return why;
    }
  }
  if (!MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const std::string why = text::SystemMessage(GetLastError());
    DeleteFileW(temporary.c_str());
    return why;
  }
  return {};
}

std::optional<std::string> SettingsDialog::Run(HINSTANCE instance, HWND owner) {
  DialogBoxParamW(instance, MAKEINTRESOURCEW(kSettingsDialogId), owner, &win::BoundDialogProcedure<SettingsDialog>,
                  reinterpret_cast<LPARAM>(this));
  return written_;
}

void SettingsDialog::Init() {
  if (font_) UseFontOnChildren(dialog_, font_);
  SetWindowTextW(dialog_, L"设置");
  SetDlgItemTextW(dialog_, kSettingsHostLabelId, L"查询网站地址：");
  SetDlgItemTextW(dialog_, kSettingsHostId, Wide(current_.host).c_str());
  std::wstring from = L"现在使用的地址来自：" + Wide(current_.from) + L"\n";
  from += current_.configPath.empty() ? L"没有可写配置文件的地方（未设置 APPDATA）。"
                                      : L"确定后写入配置文件 " + Wide(current_.configPath) + L"，命令行 express-query 也读它。";
  SetDlgItemTextW(dialog_, kSettingsFromId, from.c_str());
  SetDlgItemTextW(dialog_, kSettingsErrorId, Wide(current_.error).c_str());
  SetDlgItemTextW(dialog_, IDOK, L"确定");
  SetDlgItemTextW(dialog_, IDCANCEL, L"取消");
  SendDlgItemMessageW(dialog_, kSettingsHostId, EM_LIMITTEXT, 300, 0);
}

void SettingsDialog::Ok() {
  const auto say = [this](const std::string& why) { SetDlgItemTextW(dialog_, kSettingsErrorId, Wide(why).c_str()); };
  const std::string typed = text::FromUtf16(win::WideText(GetDlgItem(dialog_, kSettingsHostId)), CP_UTF8);
  const cli::HostCheck check = cli::CheckHost(typed, "地址");
  if (!check.error.empty()) return say(check.error);
  if (current_.configPath.empty()) return say("没有可写配置文件的地方（未设置 APPDATA）。");
  const cli::ConfigFile config = cli::ReadConfigFile();
  if (!config.error.empty()) return say(config.error);
  if (const std::string why = WriteConfigText(config.path, WithHost(config.text, check.host)); !why.empty()) {
    return say(config.path + ": " + why);
  }
  written_ = check.host;
  EndDialog(dialog_, IDOK);
}

INT_PTR SettingsDialog::Handle(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_INITDIALOG:
      dialog_ = dialog;
      Init();
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        Ok();
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace eq::list
