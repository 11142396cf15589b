#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "query/query.h"

namespace eq::cli {

ParseResult ParseArguments(const std::vector<std::string>& args, std::string_view defaultHost) {
  ParseResult parsed;
  Options& options = parsed.options;
  options.host = defaultHost;
  bool list = false;
  bool help = false;
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--list") {
      list = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--keep-captcha") {
      options.keepCaptcha = true;
    } else if (arg == "--host") {
      if (i + 1 == args.size()) {
        parsed.error = "option --host needs a value";
        return parsed;
      }
      options.host = args[++i];
    } else if (arg.rfind("--host=", 0) == 0) {
      options.host = arg.substr(7);
    } else if (arg == "-j" || arg == "--jobs" || arg.rfind("-j", 0) == 0 ||
               arg.rfind("--jobs=", 0) == 0) {
      std::string value;
      if (arg == "-j" || arg == "--jobs") {
        if (i + 1 == args.size()) {
          parsed.error = "option " + arg + " needs a value";
          return parsed;
        }
        value = args[++i];
      } else {
        value = arg.substr(arg[1] == 'j' ? 2 : 7);
      }
      const std::optional<int> jobs = ParseJobs(value);
      if (!jobs) {
        parsed.error = "-j takes a number from 1 to " + std::to_string(kMaxJobs);
        return parsed;
      }
      options.jobs = *jobs;
    } else {
      parsed.error = "unknown option " + arg;
      return parsed;
    }
  }

  if (help) {
    options.mode = Mode::Help;
    return parsed;
  }
  // Checked before any request: a port out of range or a scheme would otherwise reach the
  // HTTP client as some other address.
  const HostCheck host = CheckHost(options.host);
  if (!host.error.empty()) {
    parsed.error = host.error;
    parsed.showUsage = false;
    return parsed;
  }
  options.host = host.host;
  if (list) {
    if (!positional.empty()) parsed.error = "--list takes no courier or numbers";
    options.mode = Mode::List;
    return parsed;
  }
  if (positional.empty()) {
    parsed.error = "no courier given";
    return parsed;
  }
  options.courier = positional.front();
  positional.erase(positional.begin());
  if (positional.empty()) {
    parsed.error = "no tracking number given";
    return parsed;
  }
  for (const std::string& number : positional) {
    if (number == "-") {
      if (positional.size() != 1) {
        parsed.error = "\"-\" stands in place of the numbers, not beside them";
        return parsed;
      }
      options.numbersFromStdin = true;
      return parsed;
    }
  }
  options.numbers = std::move(positional);
  return parsed;
}

std::optional<int> ParseJobs(std::string_view text) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const int jobs = std::stoi(std::string(text));
  if (jobs < 1 || jobs > kMaxJobs) return std::nullopt;
  return jobs;
}

std::optional<int> FindCourier(std::string_view courier) {
  if (!courier.empty() && courier.find_first_not_of("0123456789") == std::string_view::npos) {
    const std::size_t first = courier.find_first_not_of('0');
    const std::string_view digits =
        first == std::string_view::npos ? std::string_view("0") : courier.substr(first);
    if (digits.size() > 2) return std::nullopt;
    const int row = std::stoi(std::string(digits));
    if (row < static_cast<int>(query::kCourierCount)) return row;
    return std::nullopt;
  }
  for (std::size_t row = 0; row < query::kCourierCount; ++row) {
    if (query::CourierCatalogue[row] == courier) return static_cast<int>(row);
  }
  for (std::size_t row = 0; row < query::kCourierCount; ++row) {
    if (query::CourierCode(query::CourierCatalogue[row]) == courier) return static_cast<int>(row);
  }
  return std::nullopt;
}

NumberCheck NumberFromLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return CheckNumber(line);
}

}  // namespace eq::cli
