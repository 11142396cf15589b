// The console on Linux: the terminal speaks UTF-8, so text goes in and out as it is; writes go
// straight through write(2), which a stop can cut short; the captcha code is asked on /dev/tty.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console.h"
#include "write_all_posix.h"

namespace eq::cli {
namespace {

int DescriptorOf(Stream stream) { return stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO; }

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool IsTerminal(Stream stream) { return ::isatty(DescriptorOf(stream)) == 1; }

int TerminalColumns(Stream stream) {
  const int fd = DescriptorOf(stream);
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

Done WriteText(Stream stream, std::string_view utf8) {
  // Once a write to a stream was given up, nothing more goes to it: whatever came would follow
  // a block cut in the middle.
  static std::atomic<bool> abandoned[2];
  constexpr const char* kGivenUp = "stopped while the output was blocked";
  std::atomic<bool>& given = abandoned[stream == Stream::Out ? 0 : 1];
  if (given) return Failed(kGivenUp);
  const Written written = WriteAll(DescriptorOf(stream), utf8.data(), utf8.size());
  if (written == Written::All) return {};
  if (written == Written::GivenUp) {
    given = true;
    return Failed(kGivenUp);
  }
  return Failed(std::strerror(errno));
}

Done WriteData(Stream stream, std::string_view utf8) { return WriteText(stream, utf8); }

Line ReadLine() {
  std::string line;
  int c;
  errno = 0;
  while ((c = std::getchar()) != EOF) {
    if (c == '\n') return {std::move(line), {}};
    if (line.size() < kLongestLine) line += static_cast<char>(c);
  }
  if (std::ferror(stdin)) return {std::nullopt, errno != 0 ? std::strerror(errno) : "read error"};
  if (line.empty()) return {};
  return {std::move(line), {}};
}

bool Terminal::Traits::Release(Handle handle) { return ::close(static_cast<int>(handle)) == 0; }

std::optional<Terminal> Terminal::Open() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return Terminal(Owned(fd), Owned());
}

Terminal::Answer Terminal::Ask(std::string_view prompt, std::chrono::milliseconds patience) {
  const int fd = static_cast<int>(in_.get());
  if (WriteAll(fd, prompt.data(), prompt.size()) != Written::All) return {};
  if (patience.count() > 0) {
    // A terminal in its usual mode has nothing to read until a line ends.
    const auto end = std::chrono::steady_clock::now() + patience;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {std::nullopt, true};
      pollfd ready{fd, POLLIN, 0};
      const int got = ::poll(&ready, 1, static_cast<int>(left.count()));
      if (got > 0) break;
      if (got < 0 && errno != EINTR) return {};
    }
  }
  std::string line;
  for (;;) {
    char c;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (line.empty()) return {};
      break;
    }
    if (c == '\n') break;
    if (line.size() < kLongestLine) line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return {std::move(line), false};
}

}  // namespace eq::cli
