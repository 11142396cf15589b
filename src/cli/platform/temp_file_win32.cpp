// Temporary files on Windows: GetTempFileNameW, renamed to the image's extension, and a console
// handler that removes the file of the moment on Ctrl-C, Ctrl-Break or when the console closes.
// Paths are UTF-8 outside.
#include <windows.h>

#include <cwchar>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/handles_win32.h"
#include "temp_file.h"
#include "text/system_message_win32.h"
#include "text/utf16_win32.h"

namespace eq::cli {
namespace {

wchar_t pendingPath[MAX_PATH + 1];
volatile LONG pending = 0;

BOOL WINAPI RemoveOnStop(DWORD) {
  if (InterlockedCompareExchange(&pending, 0, 1) == 1) DeleteFileW(pendingPath);
  return FALSE;  // the default handler ends the process
}

void WatchConsole() {
  static const bool installed = SetConsoleCtrlHandler(RemoveOnStop, TRUE) != 0;
  (void)installed;
}

std::string Utf8(const wchar_t* wide) { return text::FromUtf16(wide, CP_UTF8); }

// GetTempFileNameW makes "eqcXXXX.tmp" under a name that did not exist before; it is then
// renamed to "eqcXXXX" and `suffix`, which fails rather than replace a file already there, so
// that an image viewer knows the file by its extension. False with the error when neither works.
bool MakeNamed(const wchar_t* dir, std::wstring_view suffix, wchar_t (&path)[MAX_PATH + 1]) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (GetTempFileNameW(dir, L"eqc", 0, path) == 0) return false;
    std::wstring named(path);
    if (suffix.empty() || named.size() < 4) return true;
    named.replace(named.size() - 4, 4, suffix);
    if (named.size() > MAX_PATH) return true;
    if (MoveFileExW(path, named.c_str(), 0)) {
      std::wmemcpy(path, named.c_str(), named.size() + 1);
      return true;
    }
    const DWORD error = GetLastError();
    DeleteFileW(path);
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
      SetLastError(error);
      return false;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return false;
}

}  // namespace

TempFile::Made TempFile::Create(const Bytes& bytes, std::string_view suffix) {
  std::string error;
  WatchConsole();
  wchar_t dir[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, dir);
  if (length == 0 || length > MAX_PATH) {
    error = "no temporary directory";
    return {std::nullopt, error};
  }
  wchar_t path[MAX_PATH + 1];
  if (!MakeNamed(dir, text::ToUtf16(suffix, CP_UTF8), path)) {
    error = text::SystemMessage(GetLastError()) + " (" + Utf8(dir) + ")";
    return {std::nullopt, error};
  }
  std::wmemcpy(pendingPath, path, MAX_PATH + 1);
  InterlockedExchange(&pending, 1);
  TempFile file(Utf8(path));
  const FileHandle handle(CreateFileW(path, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) {
    error = text::SystemMessage(GetLastError()) + " (" + file.path_ + ")";
    return {std::nullopt, error};
  }
  DWORD written = 0;
  const bool ok = bytes.empty() ||
                  (WriteFile(handle.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                             nullptr) &&
                   written == bytes.size());
  if (!ok) {
    error = text::SystemMessage(GetLastError()) + " (" + file.path_ + ")";
    return {std::nullopt, error};
  }
  return {std::move(file), {}};
}

namespace detail {

void StopWatching() { InterlockedExchange(&pending, 0); }

void RemoveFile(const std::string& path) { DeleteFileW(text::ToUtf16(path, CP_UTF8).c_str()); }

}  // namespace detail

}  // namespace eq::cli
