// Drives a running ExpressQuery.exe from outside, as a user would, through window messages:
//   probe EXE wait [seconds]            waits until the window exists
//   probe EXE query NUMBER [seconds]    types NUMBER, presses the query button, prints the
//                                       result text (UTF-8) once the query has ended
//   probe EXE close                     closes the window
// EXE is the file name of the running exe (ExpressQuery.exe): test programs that build the same
// window in process may be open at the same time, with the same title.
// Exit code 0 on success, 1 on a time-out or a missing window, 2 on a bad command line.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// 墨梭快递查询工具
constexpr const char* kTitle = "\xC4\xAB\xCB\xF3\xBF\xEC\xB5\xDD\xB2\xE9\xD1\xAF\xB9\xA4\xBE\xDF";
// 正在查询！请稍候！
constexpr const char* kProgress = "\xD5\xFD\xD4\xDA\xB2\xE9\xD1\xAF\xA3\xA1\xC7\xEB\xC9\xD4\xBA\xF2\xA3\xA1";
constexpr int kQueryButtonId = 501;
constexpr int kNumberFieldId = 504;
constexpr int kResultFieldId = 505;
constexpr UINT kMessageTimeoutMs = 5000;

bool EndsWithNoCase(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && _stricmp(text.c_str() + text.size() - end.size(), end.c_str()) == 0;
}

// The window with the tool's title that belongs to a process started from `exe`.
HWND FindToolWindow(const std::string& exe) {
  for (HWND window = FindWindowExA(nullptr, nullptr, nullptr, kTitle); window;
       window = FindWindowExA(nullptr, window, nullptr, kTitle)) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) continue;
    char path[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    const bool named = QueryFullProcessImageNameA(process, 0, path, &length) != 0;
    CloseHandle(process);
    if (named && EndsWithNoCase(path, "\\" + exe)) return window;
  }
  return nullptr;
}

HWND WaitForWindow(const std::string& exe, DWORD seconds) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (HWND window = FindToolWindow(exe)) return window;
    if (GetTickCount() - start > seconds * 1000) return nullptr;
    Sleep(100);
  }
}

// Another process's edit text: WM_GETTEXT is marshalled across processes, GetWindowTextA is not.
bool ReadText(HWND control, std::string& text) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &length)) {
    return false;
  }
  std::string buffer(length + 1, '\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutA(control, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                           SMTO_ABORTIFHUNG, kMessageTimeoutMs, &copied)) {
    return false;
  }
  buffer.resize(copied < buffer.size() ? copied : buffer.size() - 1);
  text = buffer;
  return true;
}

bool WriteText(HWND control, const char* text) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                             kMessageTimeoutMs, &result) != 0;
}

std::string ToUtf8(const std::string& ansi) {
  if (ansi.empty()) return {};
  const int wide = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring buffer(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), buffer.data(), wide);
  const int length = WideCharToMultiByte(CP_UTF8, 0, buffer.data(), wide, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, buffer.data(), wide, out.data(), length, nullptr, nullptr);
  return out;
}

int Query(HWND window, const char* number, DWORD seconds) {
  const HWND button = GetDlgItem(window, kQueryButtonId);
  const HWND field = GetDlgItem(window, kNumberFieldId);
  const HWND result = GetDlgItem(window, kResultFieldId);
  if (!button || !field || !result) {
    std::fprintf(stderr, "probe: the window has not the expected controls\n");
    return 1;
  }
  // An empty result field tells the answer apart from the note shown at start.
  if (!WriteText(field, number) || !WriteText(result, "")) {
    std::fprintf(stderr, "probe: the window does not answer\n");
    return 1;
  }
  // A click as the button would report it to its parent; posting works from any process.
  PostMessageA(window, WM_COMMAND, MAKEWPARAM(kQueryButtonId, BN_CLICKED), reinterpret_cast<LPARAM>(button));

  const DWORD start = GetTickCount();
  std::string text;
  for (;;) {
    Sleep(100);
    if (ReadText(result, text) && !text.empty() && text != kProgress && IsWindowEnabled(button)) break;
    if (GetTickCount() - start > seconds * 1000) {
      std::fprintf(stderr, "probe: no result within %lu s (last text: %s)\n", seconds, ToUtf8(text).c_str());
      return 1;
    }
  }
  const std::string utf8 = ToUtf8(text);
  _setmode(_fileno(stdout), _O_BINARY);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fputs("\n", stdout);
  return 0;
}

// Presses "查询" and returns once the worker runs (the button is disabled), without its answer.
int StartQuery(HWND window, const char* number) {
  const HWND button = GetDlgItem(window, kQueryButtonId);
  const HWND field = GetDlgItem(window, kNumberFieldId);
  if (!button || !field || !WriteText(field, number)) return 1;
  PostMessageA(window, WM_COMMAND, MAKEWPARAM(kQueryButtonId, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  for (int i = 0; i < 100; ++i) {
    Sleep(100);
    if (!IsWindowEnabled(button)) return 0;
  }
  std::fprintf(stderr, "probe: the query did not start\n");
  return 1;
}

DWORD Seconds(int argc, char** argv, int index, DWORD fallback) {
  return argc > index ? static_cast<DWORD>(std::strtoul(argv[index], nullptr, 10)) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: probe EXE wait [seconds] | EXE query NUMBER [seconds] | EXE start NUMBER | EXE close\n");
    return 2;
  }
  const std::string exe = argv[1];
  const std::string command = argv[2];
  if (command == "wait") return WaitForWindow(exe, Seconds(argc, argv, 3, 30)) ? 0 : 1;
  if (command == "query" && argc >= 4) {
    const HWND window = WaitForWindow(exe, 30);
    if (!window) {
      std::fprintf(stderr, "probe: no window of %s titled with the tool's name\n", exe.c_str());
      return 1;
    }
    return Query(window, argv[3], Seconds(argc, argv, 4, 60));
  }
  if (command == "start" && argc >= 4) {
    const HWND window = WaitForWindow(exe, 30);
    return window ? StartQuery(window, argv[3]) : 1;
  }
  if (command == "close") {
    const HWND window = FindToolWindow(exe);
    if (!window) return 1;
    return PostMessageA(window, WM_CLOSE, 0, 0) ? 0 : 1;
  }
  std::fprintf(stderr, "probe: unknown command %s\n", command.c_str());
  return 2;
}
