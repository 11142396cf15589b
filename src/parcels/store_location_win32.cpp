// Where the list lives on Windows: %LOCALAPPDATA%\ExpressQuery\parcels.db. Paths are UTF-8, as
// SQLite takes them.
#include <windows.h>

#include <cwchar>
#include <string>

#include "text/utf16_win32.h"
#include "parcels/store.h"

namespace eq::parcels {
namespace {

std::wstring Widen(const std::string& utf8) { return text::ToUtf16(utf8, CP_UTF8); }

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

std::string LastError() {
  wchar_t* message = nullptr;
  const DWORD error = GetLastError();
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, error, 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
  std::wstring text = message != nullptr ? message : L"";
  LocalFree(message);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(error) : Narrow(text);
}

bool MakeDirectories(const std::wstring& dir) {
  if (dir.empty()) return true;
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  const std::size_t slash = dir.find_last_of(L"\\/");
  // "C:" and "\\server\share" are no directories to make.
  if (slash != std::wstring::npos && slash > 2 && !MakeDirectories(dir.substr(0, slash))) {
    return false;
  }
  return CreateDirectoryW(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

std::string DefaultStorePath() {
  const wchar_t* base = _wgetenv(L"LOCALAPPDATA");
  if (base == nullptr || *base == L'\0') return {};
  return Narrow(base) + "\\ExpressQuery\\parcels.db";
}

std::string CreateStoreLocation(const std::string& path) {
  const std::wstring wide = Widen(path);
  const std::size_t slash = wide.find_last_of(L"\\/");
  if (slash != std::wstring::npos && slash > 2 && !MakeDirectories(wide.substr(0, slash))) {
    return "cannot create its directory: " + LastError();
  }
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "cannot create it: " + LastError();
  CloseHandle(file);
  return {};
}

}  // namespace eq::parcels
