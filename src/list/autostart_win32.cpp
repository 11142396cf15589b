#include "autostart_win32.h"

#include <windows.h>

#include <string>

#include "win/registry.h"

namespace eq::list {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kRunValue = L"ExpressList";

std::wstring ExePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

bool AutostartOn() {
  const win::RegistryKey key = win::OpenUserKey(kRunKey);
  return key && win::ReadString(key.get(), kRunValue).has_value();
}

void SetAutostart(bool on) {
  const win::RegistryKey key = win::CreateUserKey(kRunKey);
  if (!key) return;
  if (on) {
    win::WriteString(key.get(), kRunValue, L"\"" + ExePath() + L"\" --hidden");
  } else {
    win::DeleteValue(key.get(), kRunValue);
  }
}

}  // namespace eq::list
