// Linux: the terminal speaks UTF-8, so text goes in and out as it is.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "text_io.h"

namespace eq::cli {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string TerminalToUtf8(std::string_view text) { return std::string(text); }

void WriteText(Stream stream, std::string_view utf8) { WriteUtf8(stream, utf8); }

void WriteData(Stream stream, std::string_view utf8) { WriteUtf8(stream, utf8); }

std::optional<std::string> WriteFailure() { return OutputFailure(); }

int TerminalColumns(Stream stream) {
  const int fd = stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
  if (::isatty(fd) != 1) return 0;
  // COLUMNS, when set, says what the user wants the terminal taken for.
  if (const char* columns = std::getenv("COLUMNS")) {
    const int value = std::atoi(columns);
    if (value > 0) return value;
  }
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace eq::cli
