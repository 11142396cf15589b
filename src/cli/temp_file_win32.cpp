// Temporary files on Windows: GetTempFileNameA, and a console handler that removes the file of
// the moment on Ctrl-C, Ctrl-Break or when the console closes.
#include <windows.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cli/temp_file.h"
#include "system_message_win32.h"

namespace eq::cli {
namespace {

char pendingPath[MAX_PATH + 1];
volatile LONG pending = 0;

BOOL WINAPI RemoveOnStop(DWORD) {
  if (InterlockedCompareExchange(&pending, 0, 1) == 1) DeleteFileA(pendingPath);
  return FALSE;  // the default handler ends the process
}

void WatchConsole() {
  static const bool installed = SetConsoleCtrlHandler(RemoveOnStop, TRUE) != 0;
  (void)installed;
}


}  // namespace

std::optional<TempFile> TempFile::Create(const Bytes& bytes, std::string_view, std::string& error) {
  WatchConsole();
  char dir[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof dir, dir);
  if (length == 0 || length > MAX_PATH) {
    error = "no temporary directory";
    return std::nullopt;
  }
  char path[MAX_PATH + 1];
  // GetTempFileNameA creates the file under a name that did not exist before.
  if (GetTempFileNameA(dir, "eqc", 0, path) == 0) {
    error = SystemMessage(GetLastError()) + " (" + dir + ")";
    return std::nullopt;
  }
  std::memcpy(pendingPath, path, sizeof path);
  InterlockedExchange(&pending, 1);
  TempFile file(path);
  const HANDLE handle = CreateFileA(path, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = SystemMessage(GetLastError()) + " (" + file.path_ + ")";
    return std::nullopt;
  }
  DWORD written = 0;
  const bool ok = bytes.empty() ||
                  (WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                             nullptr) &&
                   written == bytes.size());
  const DWORD writeError = GetLastError();
  CloseHandle(handle);
  if (!ok) {
    error = SystemMessage(writeError) + " (" + file.path_ + ")";
    return std::nullopt;
  }
  return file;
}

namespace detail {

void StopWatching() { InterlockedExchange(&pending, 0); }

void RemoveFile(const std::string& path) { DeleteFileA(path.c_str()); }

}  // namespace detail

}  // namespace eq::cli
