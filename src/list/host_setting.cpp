#include "list/host_setting.h"

#include <cstddef>
#include <vector>

#include "cli/config.h"
#include "platform/user_places.h"  // EnvironmentValue, as the console reads it

namespace eq::list {
namespace {

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

// A line that the config's reader takes for a host line: "host" before its "=".
bool IsHostLine(std::string_view line) {
  line = Trimmed(line);
  if (line.empty() || line.front() == '#') return false;
  const std::size_t equals = line.find('=');
  return equals != std::string_view::npos && Trimmed(line.substr(0, equals)) == "host";
}

}  // namespace

HostSetting SettleHost(const std::optional<std::string>& flag, std::string_view compiled) {
  HostSetting setting;
  // Read once: its path is where 设置 writes, whichever source wins.
  const cli::ConfigFile config = cli::ReadConfigFile();
  setting.configPath = config.path;
  const cli::HostChoice choice =
      cli::ChooseHost(flag, cli::EnvironmentValue(cli::kHostVariable), [&config] { return config; }, compiled);
  if (choice.error.empty()) {
    setting.host = choice.host;
    setting.from = choice.from;
    return setting;
  }
  setting.error = choice.error;
  setting.host = std::string(compiled);
  setting.from = "the compiled default";
  return setting;
}

std::string WithHost(std::string_view text, std::string_view host) {
  const bool crlf = text.find("\r\n") != std::string_view::npos || text.empty();
  const std::string end = crlf ? "\r\n" : "\n";
  const std::string line = "host = " + std::string(host);
  // The lines, each without its end; the last host line is the one to rewrite.
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t stop = text.find('\n', start);
    if (stop == std::string_view::npos) stop = text.size();
    std::string_view one = text.substr(start, stop - start);
    if (!one.empty() && one.back() == '\r') one.remove_suffix(1);
    lines.push_back(one);
    start = stop + 1;
  }
  std::size_t last = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (IsHostLine(lines[i])) last = i;
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += i == last ? std::string_view(line) : lines[i];
    out += end;
  }
  if (last == lines.size()) out += line + end;
  return out;
}

}  // namespace eq::list
