// Windows: arguments from the wide command line; a console is written UTF-16, a redirection
// in the console's code page, as the rest of the tracker's text.
#include <windows.h>
#include <shellapi.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text_io.h"
#include "text/codepage.h"
#include "write_all_win32.h"

namespace eq::cli {
namespace {

std::string Narrow(const wchar_t* wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
  text.pop_back();  // the NUL
  return text;
}

std::optional<std::string> dataFailure;

HANDLE HandleOf(Stream stream) {
  return GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

std::vector<std::string> Utf8Arguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return args;
}

std::string TerminalToUtf8(std::string_view text) { return GbkToUtf8(TerminalToGbk(text)); }

void WriteText(Stream stream, std::string_view utf8) {
  if (IsTerminal(stream)) {
    WriteUtf8(stream, utf8);
  } else {
    WriteGbk(stream, text::Utf8ToGbk(utf8));
  }
}

void WriteData(Stream stream, std::string_view utf8) {
  if (IsTerminal(stream)) {
    WriteUtf8(stream, utf8);
    return;
  }
  const Written written = WriteAll(HandleOf(stream), utf8);
  if (written != Written::All && stream == Stream::Out && !dataFailure) {
    dataFailure = written == Written::GivenUp ? std::string("stopped while the output was blocked")
                                              : "error " + std::to_string(GetLastError());
  }
}

std::optional<std::string> WriteFailure() {
  if (std::optional<std::string> failure = OutputFailure()) return failure;
  return dataFailure;
}

int TerminalColumns(Stream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!IsTerminal(stream) || !GetConsoleScreenBufferInfo(HandleOf(stream), &info)) return 0;
  // One column less: writing the last one makes the console wrap the line.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 1 ? columns - 1 : 80;
}

}  // namespace eq::cli
