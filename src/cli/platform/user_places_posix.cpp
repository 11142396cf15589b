// The user's places on Linux, by the XDG base directory rules.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "user_places.h"

namespace eq::cli {

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// An unset variable and an empty one are treated alike, through value_or(""). With XDG_CONFIG_HOME
// unset and HOME=/home/a the result is /home/a/.config/express-query/config.
std::string ConfigFilePath() {
  // A relative XDG_CONFIG_HOME is to be ignored, as the rules say.
  std::string base = EnvironmentValue("XDG_CONFIG_HOME").value_or("");
  if (base.empty() || base[0] != '/') {
    const std::string home = EnvironmentValue("HOME").value_or("");
    if (home.empty()) return {};
    base = home + "/.config";
  }
  return base + "/express-query/config";
}

std::string_view ConfigPlaceInWords() {
  return "$XDG_CONFIG_HOME/express-query/config (else ~/.config/express-query/config)";
}

std::string_view StorePlaceInWords() {
  return "$XDG_DATA_HOME/express-query/parcels.db (else ~/.local/share/...)";
}

FileText ReadSmallFile(const std::string& path, std::size_t most) {
  FileText file;
  // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO; the S_ISREG
  // test below then turns it away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // ENOENT alone means "nothing there": found stays false and error empty. A file that exists
    // but may not be opened is found, with an error.
    if (errno != ENOENT) file.error = std::strerror(errno);
    file.found = errno != ENOENT;
    return file;
  }
  file.found = true;
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    file.error = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    file.error = S_ISDIR(info.st_mode) ? "is a directory" : "is no regular file";
  } else {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      // A signal that interrupts the read is no failure; the same read is made again.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        file.error = std::strerror(errno);
        break;
      }
      if (got == 0) break;
      file.text.append(buffer, static_cast<std::size_t>(got));
      // The test follows the append, so a file of exactly `most` bytes passes, and text can
      // overshoot by at most one buffer before the loop ends.
      if (file.text.size() > most) {
        file.error = "holds more than " + std::to_string(most) + " bytes";
        break;
      }
    }
  }
  ::close(fd);
  if (!file.error.empty()) file.text.clear();
  return file;
}

}  // namespace eq::cli
