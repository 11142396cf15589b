// Where the list lives on Windows: %LOCALAPPDATA%\ExpressQuery\parcels.db. Paths are UTF-8, as
// SQLite takes them.
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "text/system_message_win32.h"
#include "text/utf16_win32.h"
#include "parcels/store.h"
#include "store_location.h"

namespace eq::parcels {
namespace {

std::wstring Widen(const std::string& utf8) { return text::ToUtf16(utf8, CP_UTF8); }

std::string LastError() { return text::SystemMessage(GetLastError()); }

// Makes every missing directory of `dir`, adding each one made to `made` (as UTF-8).
bool MakeDirectories(const std::wstring& dir, std::vector<std::string>& made) {
  if (dir.empty()) return true;
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  const std::size_t slash = dir.find_last_of(L"\\/");
  // "C:" and "\\server\share" are no directories to make.
  if (slash != std::wstring::npos && slash > 2 && !MakeDirectories(dir.substr(0, slash), made)) {
    return false;
  }
  if (CreateDirectoryW(dir.c_str(), nullptr)) {
    made.push_back(text::FromUtf16(dir, CP_UTF8));
    return true;
  }
  return GetLastError() == ERROR_ALREADY_EXISTS;
}

std::int64_t UnixNanoseconds(const LARGE_INTEGER& time) {
  // FILETIME counts 100 ns from 1601.
  constexpr std::int64_t kFrom1601 = 116444736000000000;
  return (time.QuadPart - kFrom1601) * 100;
}

std::wstring Folder(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return L".";
  // "C:\x" and "\x": the root, slash included.
  return path.substr(0, slash == 0 || (slash == 2 && path[1] == L':') ? slash + 1 : slash);
}

}  // namespace

PathLook LookAtPath(const std::string& path) {
  const std::wstring wide = Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {PathKind::Missing, {}};
    return {PathKind::Unknown, LastError()};
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {PathKind::Directory, {}};
  // NUL, CON, a pipe: only the handle tells. No access asked for, so nothing is read or locked.
  const HANDLE handle = CreateFileW(wide.c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {PathKind::Unknown, LastError()};
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  if (type == FILE_TYPE_DISK) return {PathKind::File, {}};
  if (type == FILE_TYPE_PIPE) return {PathKind::Other, "a pipe"};
  return {PathKind::Other, "a device"};
}

bool PathExists(const std::string& path) {
  return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Done CheckWritable(const std::string& path) {
  const std::wstring wide = Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    return Failed("cannot write to the file (it is read-only)");
  }
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Failed("cannot write to the file (" + LastError() + ")");
  CloseHandle(file);
  // Rights on a folder are an ACL's: a file made there, gone again on closing, is the plain test.
  std::wstring probe = Folder(wide);
  if (probe.back() != L'\\' && probe.back() != L'/') probe += L'\\';
  probe += L"express-query-" + std::to_wstring(GetCurrentProcessId()) + L".probe";
  const HANDLE made = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (made == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
    return Failed("cannot write to its folder (" + LastError() +
                  "), where SQLite keeps the -wal and -shm files beside it");
  }
  if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
  return {};
}

UriParts UriOf(const std::string& path) {
  std::string slashed = path;
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  // A UNC path would need an authority, which SQLite does not take.
  if (slashed.rfind("//", 0) == 0) return {};
  const bool drive = slashed.size() >= 3 && slashed[1] == ':' && slashed[2] == '/' &&
                     ((slashed[0] >= 'A' && slashed[0] <= 'Z') ||
                      (slashed[0] >= 'a' && slashed[0] <= 'z'));
  if (drive) return {"file:///", slashed};
  return {!slashed.empty() && slashed[0] == '/' ? "file://" : "file:", slashed};
}

bool IsDiskFull(int systemError) {
  return systemError == ERROR_DISK_FULL || systemError == ERROR_HANDLE_DISK_FULL;
}

bool IsDiskFullAt(const std::string& path) {
  ULARGE_INTEGER available;
  return GetDiskFreeSpaceExW(Folder(Widen(path)).c_str(), &available, nullptr, nullptr) &&
         available.QuadPart == 0;
}

std::string SystemErrorText(int systemError) {
  return text::SystemMessage(static_cast<DWORD>(systemError));
}

std::string DefaultStorePath() {
  const wchar_t* base = _wgetenv(L"LOCALAPPDATA");
  if (base == nullptr || *base == L'\0') return {};
  return text::FromUtf16(base, CP_UTF8) + "\\ExpressQuery\\parcels.db";
}

StoreCreation CreateStoreLocation(const std::string& path) {
  StoreCreation creation;
  const std::wstring wide = Widen(path);
  const std::size_t slash = wide.find_last_of(L"\\/");
  if (slash != std::wstring::npos && slash > 2 &&
      !MakeDirectories(wide.substr(0, slash), creation.made)) {
    creation.error = "cannot create its directory: " + LastError();
    return creation;
  }
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    creation.error = "cannot create it: " + LastError();
    return creation;
  }
  // OPEN_ALWAYS says whether the file was there.
  if (GetLastError() != ERROR_ALREADY_EXISTS) creation.made.push_back(path);
  CloseHandle(file);
  return creation;
}

FileStamp StampOf(const std::string& path) {
  // No data access asked for: SQLite's own handles stay unhindered.
  const HANDLE file = CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO times;
  FileStamp stamp;
  if (GetFileInformationByHandle(file, &info) &&
      GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times)) {
    stamp.device = info.dwVolumeSerialNumber;
    stamp.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                           info.nFileSizeLow);
    stamp.modifiedNs = UnixNanoseconds(times.LastWriteTime);
    stamp.changedNs = UnixNanoseconds(times.ChangeTime);
  }
  CloseHandle(file);
  return stamp;
}

std::string CheckMarksFolder() {
  const wchar_t* base = _wgetenv(L"LOCALAPPDATA");
  if (base == nullptr || *base == L'\0') return {};
  return text::FromUtf16(base, CP_UTF8) + "\\ExpressQuery\\checks\\";
}

void ReplaceFileText(const std::string& path, const std::string& text) {
  const std::wstring wide = Widen(path);
  std::vector<std::string> made;
  const std::size_t slash = wide.find_last_of(L"\\/");
  if (slash != std::wstring::npos && !MakeDirectories(wide.substr(0, slash), made)) return;
  const std::wstring temporary = wide + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(GetCurrentThreadId()) + L".new";
  const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  const bool whole = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                     written == text.size();
  CloseHandle(file);
  if (!whole || !MoveFileExW(temporary.c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(temporary.c_str());
  }
}

void RemovePath(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (!DeleteFileW(wide.c_str())) RemoveDirectoryW(wide.c_str());
}

}  // namespace eq::parcels
