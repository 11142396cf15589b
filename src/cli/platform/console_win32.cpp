// The console on Windows: a console is written and read in UTF-16, whatever its code page; a
// redirection is written in GBK when the console's code page is GBK's and in UTF-8 otherwise,
// with CR LF line ends; the captcha code is asked on CONIN$ and CONOUT$.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/handles_win32.h"
#include "console.h"
#include "text/codepage.h"
#include "text/gbk_text.h"
#include "text/system_message_win32.h"
#include "text/utf16_win32.h"
#include "text/utf8.h"
#include "write_all_win32.h"

namespace eq::cli {
namespace {

constexpr DWORD kVirtualTerminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING

HANDLE HandleOf(Stream stream) {
  return GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

// The code page of bytes for a console or a redirection: the console's, else the system's.
UINT CodePage(UINT console) { return console != 0 ? console : GetACP(); }

// Once a write to a stream was given up, nothing more goes to it: whatever came would follow a
// block cut in the middle.
std::atomic<bool> abandoned[2];

constexpr const char* kGivenUp = "stopped while the output was blocked";

template <typename Text>
Done Write(Stream stream, Text text) {
  std::atomic<bool>& given = abandoned[stream == Stream::Out ? 0 : 1];
  if (given) return Failed(kGivenUp);
  const Written written = WriteAll(HandleOf(stream), text);
  if (written == Written::All) return {};
  if (written == Written::GivenUp) {
    given = true;
    return Failed(kGivenUp);
  }
  const DWORD code = GetLastError();
  return Failed(code != 0 ? text::SystemMessage(code) : "write error");
}

// Bare LF and CR LF alike become CR LF.
std::string WindowsLineEnds(std::string_view text) {
  return text::ReplaceAll(text::ReplaceAll(text, "\r\n", "\n"), "\n", "\r\n");
}

// A console shows UTF-16, colour escapes (the captcha drawing) included.
Done WriteToConsole(Stream stream, std::string_view utf8) {
  const HANDLE handle = HandleOf(stream);
  DWORD mode;
  if (GetConsoleMode(handle, &mode) && !(mode & kVirtualTerminal)) {
    SetConsoleMode(handle, mode | kVirtualTerminal);
  }
  return Write(stream, std::wstring_view(text::ToUtf16(WindowsLineEnds(utf8), CP_UTF8)));
}

bool IsUtf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const text::Utf8Sequence sequence = text::ScanUtf8(bytes, pos);
    if (!sequence.wellFormed) return false;
    pos += sequence.length;
  }
  return true;
}

// One line read from a console, which hands over UTF-16.
Line ReadConsoleLine(HANDLE console) {
  std::wstring line;
  for (;;) {
    wchar_t buffer[256];
    DWORD got = 0;
    if (!ReadConsoleW(console, buffer, 256, &got, nullptr)) {
      return {std::nullopt, text::SystemMessage(GetLastError())};
    }
    if (got == 0) break;
    line.append(buffer, got);
    const std::size_t end = line.find(L'\n');
    if (end != std::wstring::npos) {
      line.resize(end);
      return {text::FromUtf16(line, CP_UTF8), {}};
    }
    if (line.size() > kLongestLine) line.resize(kLongestLine);
  }
  if (line.empty()) return {};
  return {text::FromUtf16(line, CP_UTF8), {}};
}

}  // namespace

std::vector<std::string> Arguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  const LocalMemory<LPWSTR> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!wide) return args;
  for (int i = 1; i < count; ++i) args.push_back(text::FromUtf16(wide.get()[i], CP_UTF8));
  return args;
}

bool IsTerminal(Stream stream) { return IsConsole(HandleOf(stream)); }

int TerminalColumns(Stream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!IsTerminal(stream) || !GetConsoleScreenBufferInfo(HandleOf(stream), &info)) return 0;
  // One column less: writing the last one makes the console wrap the line.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 1 ? columns - 1 : 80;
}

Done WriteText(Stream stream, std::string_view utf8) {
  if (IsTerminal(stream)) return WriteToConsole(stream, utf8);
  if (CodePage(GetConsoleOutputCP()) == text::kGbk) {
    return Write(stream, std::string_view(text::Utf8ToGbk(WindowsLineEnds(utf8))));
  }
  return Write(stream, std::string_view(WindowsLineEnds(utf8)));
}

Done WriteData(Stream stream, std::string_view utf8) {
  if (IsTerminal(stream)) return WriteToConsole(stream, utf8);
  return Write(stream, utf8);
}

Line ReadLine() {
  const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  if (IsConsole(handle)) return ReadConsoleLine(handle);
  static char buffer[4096];
  static DWORD filled = 0, next = 0;
  std::string line;
  bool ended = false;  // by a line end, not by the end of the input
  while (!ended) {
    if (next == filled) {
      next = filled = 0;
      if (!ReadFile(handle, buffer, sizeof buffer, &filled, nullptr)) {
        // A pipe whose writer has gone is the end of the input, not an error.
        const DWORD code = GetLastError();
        if (code != ERROR_BROKEN_PIPE && code != ERROR_HANDLE_EOF) {
          return {std::nullopt, text::SystemMessage(code)};
        }
        break;
      }
      if (filled == 0) break;
    }
    const char c = buffer[next++];
    if (c == '\n') {
      ended = true;
    } else if (line.size() < kLongestLine) {
      line += c;
    }
  }
  if (!ended && line.empty()) return {};
  // A file in the system's code page rather than UTF-8 (Notepad's "ANSI"); bytes that are
  // neither stay as they are, to be refused as no text.
  if (IsUtf8(line)) return {std::move(line), {}};
  const std::wstring wide = text::ToUtf16(line, CodePage(GetConsoleCP()), MB_ERR_INVALID_CHARS);
  return {wide.empty() ? std::move(line) : text::FromUtf16(wide, CP_UTF8), {}};
}

bool Terminal::Traits::Release(Handle handle) {
  return CloseHandle(reinterpret_cast<HANDLE>(handle)) != FALSE;
}

std::optional<Terminal> Terminal::Open() {
  const auto open = [](const wchar_t* name) {
    const HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                      nullptr);
    return Owned(reinterpret_cast<std::intptr_t>(handle));
  };
  Owned in = open(L"CONIN$");
  Owned out = open(L"CONOUT$");
  if (!in || !out || !IsConsole(reinterpret_cast<HANDLE>(in.get())) ||
      !IsConsole(reinterpret_cast<HANDLE>(out.get()))) {
    return std::nullopt;
  }
  return Terminal(std::move(in), std::move(out));
}

namespace {

// Waits until a key is pressed, dropping the console's other events (focus, mouse, size);
// false when `patience` passed first. The line itself is read by ReadConsoleW, which echoes it.
bool KeyWithin(HANDLE in, std::chrono::milliseconds patience) {
  const auto end = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0 ||
        WaitForSingleObject(in, static_cast<DWORD>(left.count())) != WAIT_OBJECT_0) {
      return false;
    }
    INPUT_RECORD record;
    DWORD count = 0;
    if (!PeekConsoleInputW(in, &record, 1, &count) || count == 0) continue;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return true;
    ReadConsoleInputW(in, &record, 1, &count);
  }
}

}  // namespace

Terminal::Answer Terminal::Ask(std::string_view prompt, std::chrono::milliseconds patience) {
  const std::wstring wide = text::ToUtf16(prompt, CP_UTF8);
  DWORD written = 0;
  const auto in = reinterpret_cast<HANDLE>(in_.get());
  WriteConsoleW(reinterpret_cast<HANDLE>(out_.get()), wide.data(), static_cast<DWORD>(wide.size()),
                &written, nullptr);
  if (patience.count() > 0 && !KeyWithin(in, patience)) return {std::nullopt, true};
  std::optional<std::string> line = ReadConsoleLine(in).text;
  if (line && !line->empty() && line->back() == '\r') line->pop_back();
  return {std::move(line), false};
}

}  // namespace eq::cli
