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
  bool version = false;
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
    } else if (arg == "--version") {
      version = true;
    } else if (arg == "--list") {
      list = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--host") {
      if (i + 1 == args.size()) {
        parsed.error = "option --host needs a value";
        return parsed;
      }
      options.host = args[++i];
    } else if (arg.rfind("--host=", 0) == 0) {
      options.host = arg.substr(7);
    } else {
      parsed.error = "unknown option " + arg;
      return parsed;
    }
  }

  if (help) {
    options.mode = Mode::Help;
    return parsed;
  }
  if (version) {
    options.mode = Mode::Version;
    return parsed;
  }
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

std::optional<int> FindCourier(std::string_view courier) {
  if (!courier.empty() && courier.size() <= 2 &&
      courier.find_first_not_of("0123456789") == std::string_view::npos) {
    const int row = std::stoi(std::string(courier));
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

std::optional<std::string> NumberFromLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos) return std::nullopt;
  return std::string(line);
}

}  // namespace eq::cli
