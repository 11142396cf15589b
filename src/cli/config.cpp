#include "cli/config.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cli/numbers.h"
#include "cli/table.h"
#include "platform/user_places.h"
#include "text/caret_form.h"

namespace eq::cli {
namespace {

constexpr std::string_view kCompiledDefault = "the compiled default";

// A config file is a few lines; anything this size is some other file.
constexpr std::size_t kLargestConfig = 64 * 1024;

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

std::string Where(std::string_view path, int line) {
  return std::string(path) + ":" + std::to_string(line);
}

}  // namespace

ConfigRead ParseConfig(std::string_view path, std::string_view text) {
  ConfigRead read;
  const auto fault = [](std::string error) { return ConfigRead{std::nullopt, 0, std::move(error)}; };
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte-order mark
  int number = 0;
  for (std::size_t start = 0; start < text.size(); ) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trimmed(line);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      return fault(Where(path, number) + ": no \"=\" in \"" + text::CaretForm(ShortHead(line)) +
                   "\"; lines are \"host = HOST\"");
    }
    const std::string_view key = Trimmed(line.substr(0, equals));
    if (key != "host") {
      return fault(Where(path, number) + ": unknown key \"" + text::CaretForm(ShortHead(key)) +
                   "\"; the only key is host");
    }
    const HostCheck host = CheckHost(Trimmed(line.substr(equals + 1)), Where(path, number) + ": host");
    if (!host.error.empty()) return fault(text::CaretForm(host.error));
    read.host = host.host;
    read.hostLine = number;
  }
  return read;
}

ConfigFile ReadConfigFile() {
  ConfigFile config;
  config.path = ConfigFilePath();
  if (config.path.empty()) return config;
  FileText file = ReadSmallFile(config.path, kLargestConfig);
  config.found = file.found;
  config.text = std::move(file.text);
  if (!file.error.empty()) config.error = config.path + ": cannot be read: " + file.error;
  return config;
}

HostChoice ChooseHost(const std::optional<std::string>& flag,
                      const std::optional<std::string>& variable,
                      const std::function<ConfigFile()>& readConfig, std::string_view compiled) {
  HostChoice choice;
  const auto checked = [&choice](std::string_view host, std::string from, std::string_view what) {
    const HostCheck check = CheckHost(host, what);
    choice.host = check.host;
    choice.error = text::CaretForm(check.error);
    choice.from = std::move(from);
    return choice;
  };
  if (flag) return checked(*flag, "--host", "--host");
  if (variable && !variable->empty()) return checked(*variable, kHostVariable, kHostVariable);
  const ConfigFile config = readConfig();
  if (!config.error.empty()) {
    choice.error = text::CaretForm(config.error);
    return choice;
  }
  const ConfigRead read = ParseConfig(config.path, config.text);
  if (!read.error.empty()) {
    choice.error = read.error;
    return choice;
  }
  if (read.host) {
    choice.host = *read.host;
    choice.from = config.path + ", line " + std::to_string(read.hostLine);
    return choice;
  }
  return checked(compiled, std::string(kCompiledDefault), "the compiled host");
}

Done SettleHost(Options& options, std::string_view compiled) {
  const std::optional<std::string> flag =
      options.hostGiven ? std::optional<std::string>(options.host) : std::nullopt;
  const HostChoice choice = ChooseHost(flag, EnvironmentValue(kHostVariable), ReadConfigFile, compiled);
  if (!choice.error.empty()) return Failed(choice.error);
  options.host = choice.host;
  options.compiledHost = choice.from == kCompiledDefault;
  return {};
}

ShownConfig ShowConfig(const Options& options, std::string_view compiled) {
  ShownConfig shown;
  const ConfigFile config = ReadConfigFile();
  if (!config.error.empty()) {
    shown.error = text::CaretForm(config.error);
    return shown;
  }
  if (const ConfigRead read = ParseConfig(config.path, config.text); !read.error.empty()) {
    shown.error = read.error;
    return shown;
  }
  const std::optional<std::string> flag =
      options.hostGiven ? std::optional<std::string>(options.host) : std::nullopt;
  const HostChoice choice =
      ChooseHost(flag, EnvironmentValue(kHostVariable), [&config] { return config; }, compiled);
  if (!choice.error.empty()) {
    shown.error = choice.error;
    return shown;
  }
  shown.host = choice.host;
  shown.text = "host: " + choice.host + " (from " + choice.from + ")\n";
  if (config.path.empty()) {
    shown.text += "config file: none (no place for one: " + std::string(ConfigPlaceInWords()) + ")\n";
  } else {
    shown.text += "config file: " + text::CaretForm(config.path) + (config.found ? "" : " (not there)") + "\n";
  }
  return shown;
}

}  // namespace eq::cli
