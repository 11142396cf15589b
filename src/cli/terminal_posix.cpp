// The terminal on Linux: UTF-8 text, /dev/tty, mkstemps.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/terminal.h"
#include "write_all_posix.h"
#include "text/codepage.h"
#include "text/gbk_text.h"

namespace eq::cli {
namespace {

std::FILE* FileOf(Stream stream) { return stream == Stream::Out ? stdout : stderr; }

std::optional<std::string> outputFailure;

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(TerminalToGbk(argv[i]));
  return args;
}

std::string TerminalToGbk(std::string_view text) { return text::Utf8ToGbk(text); }

std::string GbkToTerminal(std::string_view gbk) { return GbkToUtf8(gbk); }

std::optional<int> UnconvertibleArgument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!TerminalToGbkExact(argv[i])) return i;
  }
  return std::nullopt;
}

bool IsTerminal(Stream stream) { return ::isatty(::fileno(FileOf(stream))) == 1; }

void WriteGbk(Stream stream, std::string_view gbk) {
  WriteUtf8(stream, GbkToUtf8(text::ReplaceAll(gbk, "\r\n", "\n")));
}

void WriteUtf8(Stream stream, std::string_view utf8) {
  // Straight through write(2), so that a write a stop interrupts comes back here to go on or
  // be given up (blocked_write.h); stdio would keep what it could not write. Once a write to a
  // stream was given up, nothing more goes to it: whatever came would follow a block cut in the
  // middle.
  static std::atomic<bool> abandoned[2];
  std::atomic<bool>& given = abandoned[stream == Stream::Out ? 0 : 1];
  if (given) return;
  const Written written = WriteAll(::fileno(FileOf(stream)), utf8.data(), utf8.size());
  if (written == Written::GivenUp) given = true;
  if (written != Written::All && stream == Stream::Out && !outputFailure) {
    outputFailure =
        written == Written::GivenUp ? "stopped while the output was blocked" : std::strerror(errno);
  }
}

std::optional<std::string> OutputFailure() { return outputFailure; }

std::optional<std::string> ReadStdinLine(std::string* error) {
  std::string line;
  int c;
  errno = 0;
  while ((c = std::getchar()) != EOF) {
    if (c == '\n') return line;
    if (line.size() < kLongestLine) line += static_cast<char>(c);
  }
  if (std::ferror(stdin)) {
    if (error != nullptr) *error = errno != 0 ? std::strerror(errno) : "read error";
    return std::nullopt;
  }
  if (line.empty()) return std::nullopt;
  return line;
}

std::optional<Terminal> Terminal::Open() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return Terminal(fd, fd);
}

Terminal::Terminal(Terminal&& other) noexcept : in_(other.in_), out_(other.out_) {
  other.in_ = other.out_ = -1;
}

Terminal::~Terminal() {
  if (in_ >= 0) ::close(static_cast<int>(in_));
}

std::optional<std::string> Terminal::Ask(std::string_view prompt) {
  const int fd = static_cast<int>(in_);
  if (WriteAll(static_cast<int>(out_), prompt.data(), prompt.size()) != Written::All) {
    return std::nullopt;
  }
  std::string line;
  for (;;) {
    char c;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (line.empty()) return std::nullopt;
      break;
    }
    if (c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace eq::cli
