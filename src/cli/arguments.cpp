/*
 * Turns the words of the command line into checked options, and the texts that name a courier or a
 * number into a catalogue row or a checked number. ParseArguments walks the arguments once: a
 * matching option may move the walk's index past its own value, the value goes through its strict
 * parser, and words that are not options are collected as courier and numbers. The first complaint
 * about an option ends the walk; the host and the collected words are judged after it.
 */
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "query/query.h"

namespace eq::cli {

namespace {

// The value of option `name` at args[i], given as "NAME VALUE" or "NAME=VALUE"; nullopt when
// args[i] is another option, or when the value is missing, which then goes into `error`.
std::optional<std::string> ValueOf(const std::vector<std::string>& args, std::size_t& i,
                                   std::string_view name, std::string& error) {
  const std::string& arg = args[i];
  if (arg == name) {
    if (i + 1 == args.size()) {
      error = "option " + std::string(name) + " needs a value";
      return std::nullopt;
    }
    // Moves the caller's index too, so the walk in ParseArguments does not meet the value again as
    // a word of its own. The next word is taken whatever it looks like: "--host --json" makes
    // "--json" the host.
    return args[++i];
  }
  // The "=" must follow the name directly, so "--hostname=x" is not taken for "--host". "--host="
  // gives an empty value, not a missing one.
  if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '=') {
    return arg.substr(name.size() + 1);
  }
  return std::nullopt;
}

// -j's value: "-j N", "-jN", "--jobs N" or "--jobs=N".
std::optional<std::string> JobsValue(const std::vector<std::string>& args, std::size_t& i,
                                     std::string& error) {
  const std::string& arg = args[i];
  if (arg.size() > 2 && arg.compare(0, 2, "-j") == 0) return arg.substr(2);
  // A "-j" at the very end leaves its complaint in `error`; the "--jobs" attempt below does not
  // match it and leaves that text alone.
  if (std::optional<std::string> value = ValueOf(args, i, "-j", error)) return value;
  return ValueOf(args, i, "--jobs", error);
}

}  // namespace

// Both parts are read as integers, so no rounding comes in: "2.5" gives 2 * 1000 + 500 = 2500 ms.
// ".5", "2." and "1.2.3" are refused, and the limit of six whole digits keeps std::stoll within
// range.
std::optional<std::chrono::milliseconds> ParseTimeout(std::string_view text) {
  // Digits with at most one point and three decimals: no sign, exponent or hex.
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  const auto digitsOnly = [](std::string_view part) {
    return part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (whole.empty() || whole.size() > 6 || fraction.size() > 3 || !digitsOnly(whole) ||
      !digitsOnly(fraction) || (point != std::string_view::npos && fraction.empty())) {
    return std::nullopt;
  }
  long long milliseconds = std::stoll(std::string(whole)) * 1000;
  if (!fraction.empty()) {
    // Padding to three digits turns the decimals into milliseconds: "5" becomes "500", while "05"
    // becomes "0500", cut to "050", which is 50.
    milliseconds += std::stoll((std::string(fraction) + "00").substr(0, 3));
  }
  return std::chrono::milliseconds(milliseconds);
}

// The suffix picks a power of two: "16M" is 16 << 20 = 16777216. Without one the number is in
// bytes.
std::optional<std::size_t> ParseSize(std::string_view text) {
  std::size_t shift = 0;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K': case 'k': shift = 10; break;
      case 'M': case 'm': shift = 20; break;
      case 'G': case 'g': shift = 30; break;
      default: break;
    }
  }
  if (shift != 0) text.remove_suffix(1);
  // Tested after the suffix is gone, so a bare "M" is refused as empty. Nine digits stay below
  // 2^30, and shifted by 30 below 2^60, which a 64-bit size_t holds.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(std::stoull(std::string(text))) << shift;
}

std::optional<int> ParseJobs(std::string_view text) {
  // Three digits at most, so std::stoi cannot overflow before the range is tested; a sign is
  // refused here, and "0" below.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const int jobs = std::stoi(std::string(text));
  if (jobs < 1 || jobs > kMaxJobs) return std::nullopt;
  return jobs;
}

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
    // A lone "-" is kept as a word because it can stand for standard input further down. After
    // "--" even "--json" is a word.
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
    } else if (arg == "--keep-captcha") {
      options.keepCaptcha = true;
    } else if (const std::optional<std::string> value = ValueOf(args, i, "--host", parsed.error)) {
      options.host = *value;
    } else if (const std::optional<std::string> value =
                   ValueOf(args, i, "--timeout", parsed.error)) {
      const std::optional<std::chrono::milliseconds> timeout = ParseTimeout(*value);
      if (!timeout) {
        parsed.error = "--timeout takes a number of seconds (0 for none), not \"" + ShortHead(*value, true) + "\"";
        return parsed;
      }
      options.limits.deadline = *timeout;
    } else if (const std::optional<std::string> value =
                   ValueOf(args, i, "--max-page", parsed.error)) {
      const std::optional<std::size_t> size = ParseSize(*value);
      if (!size) {
        parsed.error = "--max-page takes a size such as 16M (0 for no limit), not \"" + ShortHead(*value, true) + "\"";
        return parsed;
      }
      options.limits.maxBodyBytes = *size;
    } else if (const std::optional<std::string> value = JobsValue(args, i, parsed.error)) {
      const std::optional<int> jobs = ParseJobs(*value);
      if (!jobs) {
        parsed.error = "-j takes a number from 1 to " + std::to_string(kMaxJobs);
        return parsed;
      }
      options.jobs = *jobs;
    } else if (!parsed.error.empty()) {
      // An option whose value is missing ends up here: ValueOf set the complaint and returned
      // nullopt, and no later test matched the word. Testing this after "unknown option" would
      // lose that complaint.
      return parsed;
    } else {
      parsed.error = "unknown option " + ShortHead(arg, true);
      return parsed;
    }
  }

  // Help, then version, win over a bad host or missing words, which are checked further down. A
  // faulty option has already returned from the loop, even beside --help.
  if (help) {
    options.mode = Mode::Help;
    return parsed;
  }
  if (version) {
    options.mode = Mode::Version;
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
    // The mode is set even with a complaint, so a caller has to look at `error` before acting on
    // it.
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
  // Looks through all the numbers, so "-" is refused beside others at whichever place it stands.
  // Alone, it leaves `numbers` empty and sets numbersFromStdin.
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

// Digits alone are read as a row number and never tried as a name or code. Leading zeros are
// dropped first, so "007" is row 7 and "000" is row 0; more than two digits left over cannot be
// converted to a row and give nullopt.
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
  // All names are tried before the first code, so a text that matched one row's name and another
  // row's code would give the row with the name.
  for (std::size_t row = 0; row < query::kCourierCount; ++row) {
    if (query::CourierCatalogue[row] == courier) return static_cast<int>(row);
  }
  for (std::size_t row = 0; row < query::kCourierCount; ++row) {
    if (query::CourierCode(query::CourierCatalogue[row]) == courier) return static_cast<int>(row);
  }
  return std::nullopt;
}

// The line feed has to go first, since in "123\r\n" the carriage return is last only after that.
// At most one of each is removed; CheckNumber judges the rest.
NumberCheck NumberFromLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return CheckNumber(line);
}

}  // namespace eq::cli
