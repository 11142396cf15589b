// The terminal on Windows: the console's code page, UTF-16 through WriteConsoleW when that is
// not GBK, the console for the captcha code, GetTempFileNameA.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/terminal.h"
#include "system_message_win32.h"
#include "text/gbk_text.h"
#include "text/utf16_win32.h"
#include "write_all_win32.h"

namespace eq::cli {
namespace {

constexpr UINT kGbk = 936;
constexpr DWORD kVirtualTerminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING

HANDLE HandleOf(Stream stream) {
  return GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

// The code page that bytes for the console or its redirection are in.
UINT OutputCodePage() {
  const UINT cp = GetConsoleOutputCP();
  return cp != 0 ? cp : GetACP();
}

UINT InputCodePage() {
  const UINT cp = GetConsoleCP();
  return cp != 0 ? cp : GetACP();
}

std::optional<std::string> outputFailure;

// Once a write to a stream was given up, nothing more goes to it: whatever came would follow a
// block cut in the middle.
std::atomic<bool> abandoned[2];

template <typename Text>
void Write(HANDLE handle, Text text) {
  const bool out = handle == GetStdHandle(STD_OUTPUT_HANDLE);
  std::atomic<bool>& given = abandoned[out ? 0 : 1];
  if (given) return;
  const Written written = WriteAll(handle, text);
  if (written == Written::GivenUp) given = true;
  if (written == Written::All || !out || outputFailure) return;
  const DWORD code = GetLastError();
  outputFailure = written == Written::GivenUp ? "stopped while the output was blocked"
                  : code != 0                 ? SystemMessage(code)
                                              : "write error";
}

void WriteBytes(HANDLE handle, std::string_view bytes) { Write(handle, bytes); }

void WriteWide(HANDLE handle, std::wstring_view wide) { Write(handle, wide); }

// Bare LF and CR LF alike become CR LF.
std::string WindowsLineEnds(std::string_view text) {
  return text::ReplaceAll(text::ReplaceAll(text, "\r\n", "\n"), "\n", "\r\n");
}

std::string FromCodePage(std::string_view text, UINT from, UINT to) {
  if (from == to) return std::string(text);
  return text::FromUtf16(text::ToUtf16(text, from), to);
}

}  // namespace

std::vector<std::string> Arguments(int, char**) {
  // The wide command line keeps hanzi that the ANSI code page may lack.
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(text::FromUtf16(wide[i], kGbk));
  LocalFree(wide);
  return args;
}

std::string TerminalToGbk(std::string_view text) {
  return FromCodePage(text, InputCodePage(), kGbk);
}

std::string GbkToTerminal(std::string_view gbk) { return FromCodePage(gbk, kGbk, InputCodePage()); }

std::optional<int> UnconvertibleArgument(int, char**) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::nullopt;
  std::optional<int> bad;
  for (int i = 1; i < count && !bad; ++i) {
    const std::wstring_view argument = wide[i];
    if (text::ToUtf16(text::FromUtf16(argument, kGbk), kGbk) != argument) bad = i;
  }
  LocalFree(wide);
  return bad;
}

bool IsTerminal(Stream stream) { return IsConsole(HandleOf(stream)); }

void WriteGbk(Stream stream, std::string_view gbk) {
  const HANDLE handle = HandleOf(stream);
  const std::string text = WindowsLineEnds(gbk);
  const UINT cp = OutputCodePage();
  if (IsConsole(handle) && cp != kGbk) {
    WriteWide(handle, text::ToUtf16(text, kGbk));
  } else {
    WriteBytes(handle, FromCodePage(text, kGbk, cp));
  }
}

void WriteUtf8(Stream stream, std::string_view utf8) {
  const HANDLE handle = HandleOf(stream);
  const std::string text = WindowsLineEnds(utf8);
  if (IsConsole(handle)) {
    DWORD mode;
    if (GetConsoleMode(handle, &mode) && !(mode & kVirtualTerminal)) {
      SetConsoleMode(handle, mode | kVirtualTerminal);
    }
    WriteWide(handle, text::ToUtf16(text, CP_UTF8));
  } else {
    WriteBytes(handle, text);
  }
}

std::optional<std::string> OutputFailure() { return outputFailure; }

std::optional<std::string> ReadStdinLine(std::string* error) {
  static char buffer[4096];
  static DWORD filled = 0, next = 0;
  const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  std::string line;
  bool any = false;
  for (;;) {
    if (next == filled) {
      next = filled = 0;
      if (!ReadFile(handle, buffer, sizeof buffer, &filled, nullptr)) {
        // A pipe whose writer has gone is the end of the input, not an error.
        const DWORD code = GetLastError();
        if (code != ERROR_BROKEN_PIPE && code != ERROR_HANDLE_EOF) {
          if (error != nullptr) *error = SystemMessage(code);
          return std::nullopt;
        }
        break;
      }
      if (filled == 0) break;
    }
    any = true;
    const char c = buffer[next++];
    if (c == '\n') return line;
    if (line.size() < kLongestLine) line += c;
  }
  if (!any || line.empty()) return std::nullopt;
  return line;
}

std::optional<Terminal> Terminal::Open() {
  const HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
  if (in == INVALID_HANDLE_VALUE) return std::nullopt;
  const HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
  if (out == INVALID_HANDLE_VALUE || !IsConsole(in) || !IsConsole(out)) {
    CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    return std::nullopt;
  }
  return Terminal(reinterpret_cast<std::intptr_t>(in), reinterpret_cast<std::intptr_t>(out));
}

Terminal::Terminal(Terminal&& other) noexcept : in_(other.in_), out_(other.out_) {
  other.in_ = other.out_ = 0;
}

Terminal::~Terminal() {
  if (in_ != 0) CloseHandle(reinterpret_cast<HANDLE>(in_));
  if (out_ != 0) CloseHandle(reinterpret_cast<HANDLE>(out_));
}

std::optional<std::string> Terminal::Ask(std::string_view prompt) {
  const HANDLE in = reinterpret_cast<HANDLE>(in_);
  const HANDLE out = reinterpret_cast<HANDLE>(out_);
  DWORD written = 0;
  WriteConsoleA(out, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
  std::string line;
  for (;;) {
    char buffer[256];
    DWORD got = 0;
    if (!ReadConsoleA(in, buffer, sizeof buffer, &got, nullptr) || got == 0) {
      if (line.empty()) return std::nullopt;
      break;
    }
    line.append(buffer, got);
    const std::size_t end = line.find('\n');
    if (end != std::string::npos) {
      line.resize(end);
      break;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace eq::cli
