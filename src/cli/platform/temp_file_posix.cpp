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

#include "temp_file.h"
#include "write_all_posix.h"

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

}  // namespace

TempFile::Made TempFile::Create(const Bytes& bytes, std::string_view suffix) {
  std::string error;
  WatchSignals();
  const char* dir = std::getenv("TMPDIR");
  std::string path = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
  path += "/express-query-captcha-XXXXXX";
  path += suffix;
  // mkstemps creates the file with O_EXCL and mode 0600: nobody can have put it there first.
  const int fd = ::mkstemps(path.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    error = std::string(std::strerror(errno)) + " (" + path.substr(0, path.rfind('/')) + ")";
    return {std::nullopt, error};
  }
  SetPending(path);
  TempFile file(std::move(path));
  const bool written = WriteAll(fd, bytes.data(), bytes.size()) == Written::All;
  const int writeError = errno;
  if (::close(fd) != 0 || !written) {
    error = std::string(std::strerror(written ? errno : writeError)) + " (" + file.path_ + ")";
    return {std::nullopt, error};  // the file goes with `file`
  }
  return {std::move(file), {}};
}

namespace detail {

void StopWatching() { pending = 0; }

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace detail

}  // namespace eq::cli
