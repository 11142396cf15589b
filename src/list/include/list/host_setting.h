// The tracking site's host of the desktop list, taken as the console takes it (cli/config.h:
// --host, EXPRESS_QUERY_HOST, the config file, the compiled host), and the config file's text
// with a new host line, as the 设置 dialog writes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace eq::list {

struct HostSetting {
  std::string host;        // the host in use
  std::string from;        // where it came from, in the console's words ("C:\...\config, line 2")
  std::string error;       // a bad variable or config file, in one line; the compiled host is used
  std::string configPath;  // the config file, where 设置 writes; empty when there is no place
};

// `flag` is --host, when given. The error of a bad --host comes back too.
HostSetting SettleHost(const std::optional<std::string>& flag, std::string_view compiled);

// `text`, a config file's (possibly empty), with `host` as its host: the last host line, which
// is the one that counts, rewritten; one added when there is none. Every other line is kept as
// it was, and so are the file's line ends.
std::string WithHost(std::string_view text, std::string_view host);

}  // namespace eq::list
