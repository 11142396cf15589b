#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <utility>
#include <vector>

#include "text/utf16_win32.h"
#include "run_command.h"

namespace eq::cli {
namespace {

std::wstring Widen(const std::string& utf8) { return text::ToUtf16(utf8, CP_UTF8); }

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

std::wstring NameOf(const std::wstring& entry) {
  // "=C:=C:\dir" entries start with "=": the name runs to the second "=".
  const std::size_t equals = entry.find(L'=', 1);
  return Upper(entry.substr(0, equals));
}

}  // namespace

int RunCommand(const std::string& command,
               const std::vector<std::pair<std::string, std::string>>& environment) {
  std::vector<std::wstring> entries;
  std::vector<std::wstring> ours;
  for (const auto& [name, value] : environment) ours.push_back(Widen(name) + L"=" + Widen(value));
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::wstring text = entry;
      const bool replaced = std::any_of(ours.begin(), ours.end(), [&](const std::wstring& mine) {
        return NameOf(mine) == NameOf(text);
      });
      if (!replaced) entries.push_back(text);
    }
    FreeEnvironmentStringsW(block);
  }
  entries.insert(entries.end(), ours.begin(), ours.end());
  // Windows wants the block sorted by name, without regard to case.
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return NameOf(a) < NameOf(b);
  });
  std::wstring block;
  for (const std::wstring& entry : entries) block += entry + L'\0';
  block += L'\0';

  wchar_t shell[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"ComSpec", shell, MAX_PATH);
  std::wstring program = length > 0 && length < MAX_PATH ? std::wstring(shell) : L"cmd.exe";
  // cmd /s /c "..." takes the text between the first and the last quote as it stands. /v:on
  // lets the command use !EQ_TITLE!, which cmd expands after it has parsed the line, so that a
  // value's & or | is never taken as cmd's own (%EQ_TITLE% would be).
  std::wstring line = L"\"" + program + L"\" /d /v:on /s /c \"" + Widen(command) + L"\"";

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &process)) {
    return -1;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

}  // namespace eq::cli
