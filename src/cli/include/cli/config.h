// Where the tracking site's host comes from when no --host names it: EXPRESS_QUERY_HOST, then
// the config file (lines "host = HOST"), then the host the program was built with.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/options.h"

namespace eq::cli {

inline constexpr const char* kHostVariable = "EXPRESS_QUERY_HOST";

// What the config file says. Blank lines and lines that begin with "#" are skipped, blanks
// around the key and the value dropped; the last host line wins. `error` names the file and the
// line: a line without "=", a key other than host, a host CheckHost refuses.
struct ConfigRead {
  std::optional<std::string> host;  // checked
  int hostLine = 0;
  std::string error;
};
ConfigRead ParseConfig(std::string_view path, std::string_view text);

// The config file as found: its path (empty when there is no place for one), whether it is
// there, its text, or why it could not be read.
struct ConfigFile {
  std::string path;
  bool found = false;
  std::string text;
  std::string error;
};
ConfigFile ReadConfigFile();

struct HostChoice {
  std::string host;   // checked; empty on error
  std::string from;   // "--host", "EXPRESS_QUERY_HOST", "PATH, line 3", "the compiled default"
  std::string error;  // one line
};
// The first of --host, the variable (unset when empty), the config file and the compiled host
// that gives one. `readConfig` is called only when the first two give none.
HostChoice ChooseHost(const std::optional<std::string>& flag,
                      const std::optional<std::string>& variable,
                      const std::function<ConfigFile()>& readConfig, std::string_view compiled);

// Puts the host in use into `options` unless --host gave it; a failure is one line.
Done SettleHost(Options& options, std::string_view compiled);

// What --show-config prints: the host in use and where it came from, and the config file.
// A config file that cannot be read or is wrong is an error even when it is not needed.
struct ShownConfig {
  std::string text;
  std::string error;
  std::string host;  // the host chosen
};
ShownConfig ShowConfig(const Options& options, std::string_view compiled);

}  // namespace eq::cli
