// The owner of an open registry key, and the few reads and writes of values that the programs
// make under HKEY_CURRENT_USER. Wide throughout.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/unique_handle.h"

namespace eq::win {

struct RegistryKeyTraits : NullHandleTraits<HKEY> {
  static bool Release(Handle key) { return RegCloseKey(key) == ERROR_SUCCESS; }
  static constexpr resources::Kind kKind = resources::Kind::RegistryKey;
};
using RegistryKey = UniqueHandle<RegistryKeyTraits>;

// HKCU\path, opened to read; none when it is not there.
RegistryKey OpenUserKey(const wchar_t* path);
// HKCU\path, made when it is not there, opened to write; none when that is refused.
RegistryKey CreateUserKey(const wchar_t* path);

std::optional<std::wstring> ReadString(HKEY key, const wchar_t* name);
std::optional<std::uint32_t> ReadNumber(HKEY key, const wchar_t* name);
// The bytes of a binary value, when it holds exactly `size` of them.
bool ReadBytes(HKEY key, const wchar_t* name, void* into, std::size_t size);
bool WriteString(HKEY key, const wchar_t* name, const std::wstring& value);
bool WriteNumber(HKEY key, const wchar_t* name, std::uint32_t value);
bool WriteBytes(HKEY key, const wchar_t* name, const void* bytes, std::size_t size);
bool DeleteValue(HKEY key, const wchar_t* name);

}  // namespace eq::win
