// The command runs in a job object, so that a stop or its time limit ends cmd and whatever it
// started, and a watch that is killed takes them with it.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <string>
#include <utility>
#include <vector>

#include "base/handles_win32.h"
#include "base/unique_handle.h"
#include "run_command.h"
#include "text/system_message_win32.h"
#include "text/utf16_win32.h"

namespace eq::cli {
namespace {

struct EnvironmentTraits : NullHandleTraits<wchar_t*> {
  static bool Release(wchar_t* block) { return FreeEnvironmentStringsW(block) != FALSE; }
};
using EnvironmentStrings = UniqueHandle<EnvironmentTraits>;

void KillOnClose(HANDLE job, bool kill) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = kill ? JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE : 0;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

// Ends the command and what it started; without a job (a system that refused one), cmd alone.
void EndAll(HANDLE job, HANDLE process, std::chrono::milliseconds grace) {
  if (job != nullptr) {
    TerminateJobObject(job, 1);
  } else {
    TerminateProcess(process, 1);
  }
  WaitForSingleObject(process, static_cast<DWORD>(grace.count()));
}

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

// The process's own environment with `environment` (UTF-8) put in, as CreateProcessW takes it.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& environment) {
  std::vector<std::wstring> entries;
  std::vector<std::wstring> ours;
  for (const auto& [name, value] : environment) ours.push_back(Widen(name) + L"=" + Widen(value));
  if (const EnvironmentStrings block{GetEnvironmentStringsW()}) {
    for (const wchar_t* entry = block.get(); *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::wstring text = entry;
      const bool replaced = std::any_of(ours.begin(), ours.end(), [&](const std::wstring& mine) {
        return NameOf(mine) == NameOf(text);
      });
      if (!replaced) entries.push_back(text);
    }
  }
  entries.insert(entries.end(), ours.begin(), ours.end());
  // Windows wants the block sorted by name, without regard to case.
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return NameOf(a) < NameOf(b);
  });
  std::wstring block;
  for (const std::wstring& entry : entries) block += entry + L'\0';
  return block + L'\0';
}

// Waits for the command within its bounds.
CommandEnd Await(HANDLE job, HANDLE process, const CommandBounds& bounds) {
  const auto deadline = std::chrono::steady_clock::now() + bounds.timeLimit;
  while (WaitForSingleObject(process, 50) == WAIT_TIMEOUT) {
    if (bounds.stop != nullptr && bounds.stop->Requested()) {
      EndAll(job, process, bounds.grace);
      return {CommandEnd::How::Stopped, -1, {}};
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      EndAll(job, process, bounds.grace);
      return {CommandEnd::How::TimedOut, -1, {}};
    }
  }
  DWORD status = 0;
  GetExitCodeProcess(process, &status);
  // What it left running on purpose (start "" notify.exe) outlives it, as on Linux.
  if (job != nullptr) KillOnClose(job, false);
  return {CommandEnd::How::Exited, static_cast<int>(status), {}};
}

}  // namespace

CommandEnd RunCommand(const std::string& command,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      const CommandBounds& bounds) {
  if (bounds.stop != nullptr && bounds.stop->Requested()) return {CommandEnd::How::NotRun, -1, {}};
  std::wstring block = EnvironmentBlock(environment);
  wchar_t shell[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"ComSpec", shell, MAX_PATH);
  std::wstring program = length > 0 && length < MAX_PATH ? std::wstring(shell) : L"cmd.exe";
  // cmd /s /c "..." takes the text between the first and the last quote as it stands. /v:on
  // lets the command use !EQ_TITLE!, which cmd expands after it has parsed the line, so that a
  // value's & or | is never taken as cmd's own (%EQ_TITLE% would be).
  std::wstring line = L"\"" + program + L"\" /d /v:on /s /c \"" + Widen(command) + L"\"";

  KernelHandle job(CreateJobObjectW(nullptr, nullptr));
  if (job) KillOnClose(job.get(), true);
  // Not the watch's input: a command that reads it would wait there until its time-out.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const FileHandle nothing(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                       OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (nothing) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing.get();
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION started{};
  // Suspended until it is in the job, so that nothing it starts escapes it.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, block.data(), nullptr,
                      &startup, &started)) {
    return {CommandEnd::How::NotStarted, -1, text::SystemMessage(GetLastError())};
  }
  const KernelHandle process(started.hProcess);
  const KernelHandle thread(started.hThread);
  if (job && !AssignProcessToJobObject(job.get(), process.get())) job.reset();
  ResumeThread(thread.get());

  return Await(job.get(), process.get(), bounds);
}

}  // namespace eq::cli
