#include "single_instance_win32.h"

#include <windows.h>

#include <algorithm>
#include <iterator>

#include "list/list_ids.h"
#include "win/messages.h"

namespace eq::list {
namespace {

constexpr const wchar_t* kMutexName = L"Local\\ExpressQuery.ExpressList";
constexpr const wchar_t* kOpenListName = L"Local\\ExpressQuery.ExpressList.OpenList";

struct OpenList {
  volatile LONG length;  // set once the path is whole
  wchar_t path[32768];   // the longest path Windows takes
};

struct ViewTraits : NullHandleTraits<void*> {
  static bool Release(void* view) { return UnmapViewOfFile(view) != FALSE; }
};
using View = UniqueHandle<ViewTraits>;

KernelHandle Publish(const std::wstring& path) {
  KernelHandle mapping(
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(OpenList), kOpenListName));
  const View view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, sizeof(OpenList)));
  if (view) {
    auto* shared = static_cast<OpenList*>(view.get());
    const std::size_t length = std::min(path.size(), std::size(shared->path));
    std::copy_n(path.data(), length, shared->path);
    // After the path, with a barrier: a reader that sees the length sees the path whole.
    InterlockedExchange(&shared->length, static_cast<LONG>(length));
  }
  return mapping;
}

// The running instance's list; none when it has said nothing within a few seconds.
std::optional<std::wstring> RunningList() {
  for (int tries = 0; tries < 50; ++tries) {
    if (const KernelHandle mapping{OpenFileMappingW(FILE_MAP_READ, FALSE, kOpenListName)}) {
      const View view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, sizeof(OpenList)));
      if (view) {
        const auto* shared = static_cast<const OpenList*>(view.get());
        const LONG length = shared->length;
        MemoryBarrier();
        if (length > 0) return std::wstring(shared->path, static_cast<std::size_t>(length));
      }
    }
    Sleep(100);  // the first one may still be saying it
  }
  return std::nullopt;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace

std::wstring FullPath(const std::wstring& path) {
  // The size asked for counts the terminating null, the length written does not.
  std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) return path;
  full.resize(length);
  return full;
}

SingleInstance::SingleInstance(const std::wstring& fullPath)
    : fullPath_(fullPath), mutex_(CreateMutexW(nullptr, FALSE, kMutexName)) {
  first_ = !(mutex_ && GetLastError() == ERROR_ALREADY_EXISTS);
  if (first_) {
    published_ = Publish(fullPath_);
  } else {
    mutex_.reset();
  }
}

int SingleInstance::HandOver() const {
  if (const std::optional<std::wstring> running = RunningList(); running && !SamePath(*running, fullPath_)) {
    const std::wstring text = L"快递列表已在运行，它打开的是：\n" + *running + L"\n\n一次只能打开一个列表。要打开\n" +
                              fullPath_ + L"\n请先从托盘菜单退出正在运行的那个。";
    MessageBoxW(nullptr, text.c_str(), kWindowTitle, MB_OK | MB_ICONWARNING);
    return 2;
  }
  for (int tries = 0; tries < 50; ++tries) {
    if (const HWND first = FindWindowW(kWindowClass, nullptr)) {
      DWORD process = 0;
      GetWindowThreadProcessId(first, &process);
      AllowSetForegroundWindow(process);
      PostMessageW(first, win::kComeForwardMessage, 0, 0);
      break;
    }
    Sleep(100);  // the first one may still be building its window
  }
  return 0;
}

}  // namespace eq::list
