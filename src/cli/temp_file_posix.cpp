// Temporary files on Linux: mkstemps, and a signal handler that removes the file of the moment.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cli/temp_file.h"

namespace eq::cli {
namespace {

// The one file a signal must remove; a signal handler may read it, so it is a plain buffer.
char pendingPath[4096];
volatile sig_atomic_t pending = 0;

extern "C" void RemoveAndDie(int signalNumber) {
  if (pending) ::unlink(pendingPath);
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

void WatchSignals() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = RemoveAndDie;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old {};
      // A signal the caller ignores stays ignored.
      if (::sigaction(signalNumber, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
        ::sigaction(signalNumber, &action, nullptr);
      }
    }
    return true;
  }();
  (void)installed;
}

void SetPending(const std::string& path) {
  pending = 0;
  if (path.size() >= sizeof pendingPath) return;
  std::memcpy(pendingPath, path.c_str(), path.size() + 1);
  pending = 1;
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

std::optional<TempFile> TempFile::Create(const Bytes& bytes, std::string_view suffix,
                                         std::string& error) {
  WatchSignals();
  const char* dir = std::getenv("TMPDIR");
  std::string path = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
  path += "/express-query-captcha-XXXXXX";
  path += suffix;
  // mkstemps creates the file with O_EXCL and mode 0600: nobody can have put it there first.
  const int fd = ::mkstemps(path.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    error = std::string(std::strerror(errno)) + " (" + path.substr(0, path.rfind('/')) + ")";
    return std::nullopt;
  }
  SetPending(path);
  TempFile file(std::move(path));
  const bool written = WriteAll(fd, bytes.data(), bytes.size());
  const int writeError = errno;
  if (::close(fd) != 0 || !written) {
    error = std::string(std::strerror(written ? errno : writeError)) + " (" + file.path_ + ")";
    return std::nullopt;  // the file goes with `file`
  }
  return file;
}

TempFile::TempFile(std::string path) : path_(std::move(path)) {}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), keep_(other.keep_) {
  other.path_.clear();
}

void TempFile::Keep() {
  keep_ = true;
  pending = 0;
}

TempFile::~TempFile() {
  if (path_.empty() || keep_) return;
  pending = 0;
  ::unlink(path_.c_str());
}

}  // namespace eq::cli
