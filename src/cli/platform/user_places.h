// Where the user's own files go by the platform's rules, the environment, and a small file read
// whole; user_places_posix.cpp and user_places_win32.cpp implement it. Everything UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace eq::cli {

// The variable's value; nullopt when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);

// The config file: $XDG_CONFIG_HOME/express-query/config (else ~/.config/...), on Windows
// %APPDATA%\ExpressQuery\config. Empty when there is no such place (no HOME, no APPDATA).
std::string ConfigFilePath();

// The same places in words, for the help texts.
std::string_view ConfigPlaceInWords();
std::string_view StorePlaceInWords();

struct FileText {
  bool found = false;  // false with no error: nothing there
  std::string text;
  std::string error;  // why it could not be read
};
// The file's bytes; an error when it holds more than `most` bytes or is no regular file.
FileText ReadSmallFile(const std::string& path, std::size_t most);

}  // namespace eq::cli
