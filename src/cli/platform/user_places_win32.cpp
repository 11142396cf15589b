// The user's places on Windows: the roaming application data for the config, the local one for
// the list.
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/handles_win32.h"
#include "text/system_message_win32.h"
#include "text/utf16_win32.h"
#include "user_places.h"

namespace eq::cli {

std::optional<std::string> EnvironmentValue(const char* name) {
  // The wide environment: the ANSI one would lose what the code page lacks.
  const wchar_t* value = _wgetenv(text::ToUtf16(name, CP_UTF8).c_str());
  if (value == nullptr) return std::nullopt;
  return text::FromUtf16(value, CP_UTF8);
}

// An unset APPDATA and an empty one both give an empty path, so no path relative to the current
// directory is ever made up.
std::string ConfigFilePath() {
  const std::string base = EnvironmentValue("APPDATA").value_or("");
  if (base.empty()) return {};
  return base + "\\ExpressQuery\\config";
}

std::string_view ConfigPlaceInWords() { return "%APPDATA%\\ExpressQuery\\config"; }

std::string_view StorePlaceInWords() { return "%LOCALAPPDATA%\\ExpressQuery\\parcels.db"; }

FileText ReadSmallFile(const std::string& path, std::size_t most) {
  FileText file;
  const std::wstring wide = text::ToUtf16(path, CP_UTF8);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // A missing file and a missing directory on the way to it both count as nothing there: found
  // stays false with no error. Another failure, such as denied access, sets both.
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      file.found = true;
      file.error = text::SystemMessage(error);
    }
    return file;
  }
  file.found = true;
  // Tested before the open, because CreateFileW without FILE_FLAG_BACKUP_SEMANTICS refuses a
  // directory with a plain access error that would not say why.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    file.error = "is a directory";
    return file;
  }
  // Sharing for writing lets the open succeed while another program holds the file open to write
  // it.
  const FileHandle handle(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) {
    file.error = text::SystemMessage(GetLastError());
    return file;
  }
  // A path can also open a device or a pipe, whose reads could wait or never end.
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) {
    file.error = "is no regular file";
    return file;
  }
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handle.get(), buffer, sizeof buffer, &got, nullptr)) {
      file.error = text::SystemMessage(GetLastError());
      break;
    }
    // A successful read of zero bytes is the end of the file.
    if (got == 0) break;
    file.text.append(buffer, got);
    // With `most` at 10, a file of 10 bytes passes and one of 11 is an error; reading stops there
    // instead of taking in the rest.
    if (file.text.size() > most) {
      file.error = "holds more than " + std::to_string(most) + " bytes";
      break;
    }
  }
  // Whatever was read before the failure is dropped, so text is never a part of the file.
  if (!file.error.empty()) file.text.clear();
  return file;
}

}  // namespace eq::cli
