// Windows only: the owners of the kernel's handles and of the memory that the system hands out
// with LocalAlloc (CommandLineToArgvW's block, FormatMessage's text).
#pragma once

#include <windows.h>

#include "base/unique_handle.h"

namespace eq {

// Threads, processes, job objects, events: none is nullptr.
struct KernelHandleTraits : NullHandleTraits<HANDLE> {
  static bool Release(Handle handle) { return CloseHandle(handle) != FALSE; }
};
using KernelHandle = UniqueHandle<KernelHandleTraits>;

// What CreateFile opens: none is INVALID_HANDLE_VALUE.
struct FileHandleTraits {
  using Handle = HANDLE;
  static inline const Handle kInvalid = INVALID_HANDLE_VALUE;
  static bool Release(Handle handle) { return CloseHandle(handle) != FALSE; }
};
using FileHandle = UniqueHandle<FileHandleTraits>;

template <typename T>
struct LocalMemoryTraits : NullHandleTraits<T*> {
  static bool Release(T* memory) { return LocalFree(memory) == nullptr; }
};
template <typename T>
using LocalMemory = UniqueHandle<LocalMemoryTraits<T>>;

}  // namespace eq
