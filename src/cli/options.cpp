// The one table of options. Every option is known to every form, so that it may stand anywhere,
// and then checked against the form that the first plain word chose.
#include "cli/options.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/format.h"
#include "cli/near_words.h"
#include "cli/numbers.h"
#include "cli/table.h"
#include "parcels/parcels.h"
#include "text/caret_form.h"

namespace eq::cli {
namespace {

// The forms an option goes with.
enum Form : unsigned {
  kQuery = 1u << 0,  // the one-shot form, with --list, --help and --version
  kAdd = 1u << 1,
  kRemove = 1u << 2,
  kList = 1u << 3,
  kRefresh = 1u << 4,
  kWatch = 1u << 5,
  kHistory = 1u << 6,
  kEdit = 1u << 7,
};
constexpr unsigned kSubcommands = kAdd | kRemove | kList | kRefresh | kWatch | kHistory | kEdit;
constexpr unsigned kLookingUp = kQuery | kAdd | kRefresh | kWatch | kEdit;

// What the loop over the words knows besides the options.
struct Seen {
  bool list = false;
  bool help = false;
  bool version = false;
  bool showConfig = false;
};

// Takes the option's value (empty for one without); an error text when the value is wrong.
using Apply = std::string (*)(Options&, Seen&, const std::string&);

struct Option {
  std::string_view name;
  bool takesValue;
  unsigned forms;
  Apply apply;
};

std::string Duration(std::chrono::seconds& into, const std::string& value, std::string_view name,
                     std::string_view examples) {
  const std::optional<std::chrono::seconds> duration = ParseDuration(value);
  if (!duration) {
    return std::string(name) + " takes a duration such as " + std::string(examples) +
           " (1 s to 30 days)";
  }
  into = *duration;
  return {};
}

std::string Jobs(Options& options, Seen&, const std::string& value) {
  const std::optional<int> jobs = ParseJobs(value);
  if (!jobs) return "-j takes a number from 1 to " + std::to_string(kMaxJobs);
  options.jobs = *jobs;
  return {};
}

constexpr Option kOptions[] = {
    {"--host", true, kQuery | kSubcommands,
     [](Options& o, Seen&, const std::string& v) {
       o.hostGiven = true;
       return o.host = v, std::string();
     }},
    {"--db", true, kSubcommands,
     [](Options& o, Seen&, const std::string& v) {
       if (v.empty()) return std::string("--db needs a file name");
       return o.db = v, std::string();
     }},
    {"--help", false, kQuery | kSubcommands,
     [](Options&, Seen& s, const std::string&) { return s.help = true, std::string(); }},
    {"-h", false, kQuery | kSubcommands,
     [](Options&, Seen& s, const std::string&) { return s.help = true, std::string(); }},
    {"--version", false, kQuery,
     [](Options&, Seen& s, const std::string&) { return s.version = true, std::string(); }},
    {"--show-config", false, kQuery,
     [](Options&, Seen& s, const std::string&) { return s.showConfig = true, std::string(); }},
    {"--list", false, kQuery,
     [](Options&, Seen& s, const std::string&) { return s.list = true, std::string(); }},
    {"--json", false, kQuery | kList | kRefresh | kWatch | kHistory,
     [](Options& o, Seen&, const std::string&) { return o.json = true, std::string(); }},
    {"--csv", false, kList,
     [](Options& o, Seen&, const std::string&) { return o.csv = true, std::string(); }},
    {"--all", false, kList | kRefresh,
     [](Options& o, Seen&, const std::string&) { return o.all = true, std::string(); }},
    {"--keep-captcha", false, kQuery,
     [](Options& o, Seen&, const std::string&) { return o.keepCaptcha = true, std::string(); }},
    {"-j", true, kLookingUp, Jobs},
    {"--jobs", true, kLookingUp, Jobs},
    {"--timeout", true, kLookingUp,
     [](Options& o, Seen&, const std::string& v) {
       const std::optional<std::chrono::milliseconds> timeout = ParseTimeout(v);
       if (!timeout) {
         return "--timeout takes a number of seconds (0 for none), not \"" + ShortHead(v) + "\"";
       }
       return o.limits.deadline = *timeout, std::string();
     }},
    {"--max-page", true, kLookingUp,
     [](Options& o, Seen&, const std::string& v) {
       const std::optional<std::size_t> size = ParseSize(v);
       if (!size) {
         return "--max-page takes a size such as 16M (0 for no limit), not \"" + ShortHead(v) + "\"";
       }
       return o.limits.maxBodyBytes = *size, std::string();
     }},
    {"--every", true, kWatch,
     [](Options& o, Seen&, const std::string& v) {
       return Duration(o.every, v, "--every", "30m, 2h or 90s");
     }},
    {"--pace", true, kAdd | kRefresh | kWatch | kEdit,
     [](Options& o, Seen&, const std::string& v) {
       o.pace = ParsePace(v);
       if (!o.pace) return "--pace takes queries a minute such as 12/min (0.1 to 6000), not \"" + ShortHead(v) + "\"";
       return std::string();
     }},
    {"--on-change", true, kWatch,
     [](Options& o, Seen&, const std::string& v) { return o.onChange = v, std::string(); }},
    {"--hook-timeout", true, kWatch,
     [](Options& o, Seen&, const std::string& v) {
       return Duration(o.hookTimeout, v, "--hook-timeout", "60s, 5m or 1h");
     }},
    {"--captcha-timeout", true, kWatch,
     [](Options& o, Seen&, const std::string& v) {
       return Duration(o.captchaTimeout, v, "--captcha-timeout", "60s, 5m or 1h");
     }},
    {"--title", true, kAdd | kEdit,
     [](Options& o, Seen&, const std::string& v) {
       return o.title = v, o.titleGiven = true, std::string();
     }},
    {"--courier", true, kEdit,
     [](Options& o, Seen&, const std::string& v) { return o.newCourier = v, std::string(); }},
};

const Option* FindOption(std::string_view name) {
  for (const Option& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

bool IsOptionWord(std::string_view arg) { return arg.size() >= 2 && arg[0] == '-' && arg != "--"; }

// An option word split into its name and the value joined to it ("--db=x", "-j8").
struct OptionWord {
  std::string_view name;
  std::optional<std::string_view> value;
};

OptionWord Split(std::string_view arg) {
  if (arg.rfind("--", 0) == 0) {
    const std::size_t equals = arg.find('=');
    if (equals != std::string_view::npos) return {arg.substr(0, equals), arg.substr(equals + 1)};
    return {arg, std::nullopt};
  }
  if (arg.size() > 2 && arg.substr(0, 2) == "-j") return {"-j", arg.substr(2)};
  return {arg, std::nullopt};
}

std::optional<Command> SubcommandOf(std::string_view word) {
  for (std::size_t i = 0; i < kSubcommandWords.size(); ++i) {
    if (kSubcommandWords[i] == word) return static_cast<Command>(static_cast<int>(Command::Add) + i);
  }
  return std::nullopt;
}

unsigned FormOf(Command command) {
  switch (command) {
    case Command::Add: return kAdd;
    case Command::Remove: return kRemove;
    case Command::List: return kList;
    case Command::Refresh: return kRefresh;
    case Command::Watch: return kWatch;
    case Command::History: return kHistory;
    case Command::Edit: return kEdit;
    default: return kQuery;
  }
}

// The first plain word, skipping the options' values; none after "--" or without one.
std::optional<std::string> FirstPlainWord(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") return std::nullopt;
    if (!IsOptionWord(arg)) return arg;
    const OptionWord word = Split(arg);
    const Option* option = FindOption(word.name);
    if (option != nullptr && option->takesValue && !word.value) ++i;
  }
  return std::nullopt;
}

// The subcommand that the first plain word names; Query when it names none.
Command FormOfWords(const std::vector<std::string>& args) {
  const std::optional<std::string> word = FirstPlainWord(args);
  return word ? SubcommandOf(*word).value_or(Command::Query) : Command::Query;
}

// A first word that is no courier but close to a subcommand was meant as that subcommand.
std::string MisspeltCommand(const std::vector<std::string>& args) {
  const std::optional<std::string> word = FirstPlainWord(args);
  if (!word || FindCourier(*word)) return {};
  const std::vector<std::string> near =
      NearWords(*word, std::vector<std::string>(kSubcommandWords.begin(), kSubcommandWords.end()));
  if (near.empty()) return {};
  return "unknown command \"" + text::CaretForm(ShortHead(*word)) + "\"; " + DidYouMean(near);
}

// The words of one form: the options applied, the plain words collected.
struct Words {
  std::vector<std::string> positional;
  Seen seen;
  std::string error;
};

Words ReadWords(const std::vector<std::string>& args, Command form, Options& options) {
  Words words;
  const std::string formName =
      IsSubcommand(form) ? std::string(kSubcommandWords[static_cast<int>(form) - static_cast<int>(Command::Add)])
                         : std::string("a query of numbers");
  for (std::size_t i = 0; i < args.size() && words.error.empty(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      words.positional.insert(words.positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    if (!IsOptionWord(arg)) {
      words.positional.push_back(arg);
      continue;
    }
    const OptionWord word = Split(arg);
    const Option* option = FindOption(word.name);
    std::string value;
    if (option == nullptr) {
      words.error = "unknown option " + ShortHead(arg);
    } else if (!option->takesValue && word.value) {
      words.error = "option " + std::string(word.name) + " takes no value";
    } else if (option->takesValue && !word.value && i + 1 == args.size()) {
      words.error = "option " + std::string(word.name) + " needs a value";
    } else if ((option->forms & FormOf(form)) == 0) {
      words.error = "option " + std::string(word.name) + " does not go with " + formName;
    } else {
      value = option->takesValue ? std::string(word.value ? *word.value : args[++i]) : "";
      words.error = option->apply(options, words.seen, value);
    }
  }
  return words;
}

}  // namespace

int Worse(int a, int b) {
  const auto rank = [](int status) {
    switch (status) {
      case kExitOutput: return 4;
      case kExitFailure: return 3;
      case kExitUsage: return 2;
      case kExitComplaint: return 1;
      default: return 0;
    }
  };
  return rank(b) > rank(a) ? b : a;
}

bool IsSubcommand(Command command) { return FormOf(command) != kQuery; }

namespace {

Parsed Fail(Parsed parsed, std::string error) {
  parsed.error = std::move(error);
  return parsed;
}

// The one-shot form's plain words: the courier and the numbers, or "-" for standard input.
Parsed QueryForm(Parsed parsed, std::vector<std::string> positional, const Seen& seen) {
  Options& options = parsed.options;
  if (seen.help || seen.version) {
    options.command = seen.help ? Command::Help : Command::Version;
    return parsed;
  }
  if (seen.showConfig) {
    options.command = Command::ShowConfig;
    if (!positional.empty() || seen.list) {
      return Fail(std::move(parsed), "--show-config takes no courier, numbers or --list");
    }
    return parsed;
  }
  // Checked before any request: a port out of range or a scheme would otherwise reach the
  // HTTP client as some other address.
  const HostCheck host = CheckHost(options.host);
  if (!host.error.empty()) {
    parsed.showUsage = false;
    return Fail(std::move(parsed), host.error);
  }
  options.host = host.host;
  if (seen.list) {
    options.command = Command::Couriers;
    if (!positional.empty()) return Fail(std::move(parsed), "--list takes no courier or numbers");
    return parsed;
  }
  if (positional.empty()) return Fail(std::move(parsed), "no courier given");
  options.courier = positional.front();
  positional.erase(positional.begin());
  if (positional.empty()) return Fail(std::move(parsed), "no tracking number given");
  if (std::find(positional.begin(), positional.end(), "-") != positional.end()) {
    if (positional.size() != 1) {
      return Fail(std::move(parsed), "\"-\" stands in place of the numbers, not beside them");
    }
    options.numbersFromStdin = true;
    return parsed;
  }
  options.numbers = std::move(positional);
  return parsed;
}

// A word in front of a number that names a courier by display name, code or abbreviation. A row
// number is not taken: it looks like a tracking number.
bool NamesCourier(std::string_view word) {
  return word.find_first_not_of("0123456789") != std::string_view::npos &&
         FindCourier(word).has_value();
}

// `[COURIER] NUMBER`: the courier taken off the front when there are two words; an error text
// when the first of two names none.
std::string CourierAndNumber(Options& options, std::vector<std::string>& positional,
                             const std::string& word) {
  if (positional.empty() || positional.size() > 2) {
    return word + " takes one tracking number, with its courier before it if you like";
  }
  if (positional.size() == 1) return {};
  if (!NamesCourier(positional.front())) {
    if (FindCourier(positional.front())) {
      return "here a courier is named by its name or code, not by its row number (" +
             text::CaretForm(ShortHead(positional.front())) + ")";
    }
    return "unknown courier \"" + text::CaretForm(ShortHead(positional.front())) +
           "\"; express-query --list shows the couriers";
  }
  options.courier = positional.front();
  positional.erase(positional.begin());
  return {};
}

// What a subcommand takes besides its options.
std::string SubcommandWords(Options& options, std::vector<std::string>& positional) {
  const std::string word = std::string(kSubcommandWords[static_cast<int>(options.command) -
                                                        static_cast<int>(Command::Add)]);
  switch (options.command) {
    case Command::Add:
      if (positional.empty()) return "add needs a courier and tracking numbers";
      options.courier = positional.front();
      positional.erase(positional.begin());
      if (positional.empty()) return "add needs tracking numbers after the courier";
      if (std::find(positional.begin(), positional.end(), "-") != positional.end()) {
        if (positional.size() != 1) return "\"-\" stands in place of the numbers, not beside them";
        options.numbersFromStdin = true;
        positional.clear();
      }
      break;
    case Command::Remove:
      if (positional.empty()) return "remove needs the tracking numbers to take off the list";
      if (NamesCourier(positional.front())) {
        options.courier = positional.front();
        positional.erase(positional.begin());
        if (positional.empty()) return "remove needs tracking numbers after the courier";
      }
      break;
    case Command::Refresh:
      if (!positional.empty() && NamesCourier(positional.front())) {
        options.courier = positional.front();
        positional.erase(positional.begin());
        if (positional.empty()) return "refresh needs tracking numbers after the courier";
      }
      if (options.all && !positional.empty()) return "--all and tracking numbers exclude each other";
      if (positional.size() == 1 && positional.front() == "-") {
        options.numbersFromStdin = true;
        positional.clear();
      }
      break;
    case Command::History: {
      std::string error = CourierAndNumber(options, positional, word);
      if (!error.empty()) return error;
      break;
    }
    case Command::Edit: {
      std::string error = CourierAndNumber(options, positional, word);
      if (!error.empty()) return error;
      if (!options.titleGiven && options.newCourier.empty()) {
        return "edit needs --title TEXT or --courier NEW";
      }
      break;
    }
    default:
      if (!positional.empty()) return word + " takes no courier or numbers";
      break;
  }
  if (options.json && options.csv) return "--json and --csv exclude each other";
  options.numbers = std::move(positional);
  return {};
}

}  // namespace

Parsed ParseArguments(const std::vector<std::string>& args, std::string_view defaultHost) {
  Parsed parsed;
  Options& options = parsed.options;
  options.host = std::string(defaultHost);
  const Command form = FormOfWords(args);
  if (!IsSubcommand(form)) {
    std::string misspelt = MisspeltCommand(args);
    if (!misspelt.empty()) {
      parsed.showUsage = false;
      return Fail(std::move(parsed), std::move(misspelt));
    }
  }
  if (IsSubcommand(form)) {
    options.command = form;
    options.jobs = 4;
  }
  Words words = ReadWords(args, form, options);
  if (!words.error.empty()) return Fail(std::move(parsed), words.error);
  if (!IsSubcommand(form)) return QueryForm(std::move(parsed), std::move(words.positional), words.seen);
  words.positional.erase(words.positional.begin());  // the subcommand's word
  options.help = words.seen.help;
  if (options.help) return parsed;
  std::string error = SubcommandWords(options, words.positional);
  if (!error.empty()) return Fail(std::move(parsed), std::move(error));
  return parsed;
}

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
    milliseconds += std::stoll((std::string(fraction) + "00").substr(0, 3));
  }
  return std::chrono::milliseconds(milliseconds);
}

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
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(std::stoull(std::string(text))) << shift;
}

std::optional<int> ParseJobs(std::string_view text) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const int jobs = std::stoi(std::string(text));
  if (jobs < 1 || jobs > kMaxJobs) return std::nullopt;
  return jobs;
}

std::optional<double> ParsePace(std::string_view text) {
  constexpr std::string_view kPerMinute = "/min";
  if (text.size() > kPerMinute.size() && text.substr(text.size() - kPerMinute.size()) == kPerMinute) {
    text.remove_suffix(kPerMinute.size());
  }
  // Digits with one point at most, and no sign or exponent that strtod would take.
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789.") != std::string_view::npos ||
      std::count(text.begin(), text.end(), '.') > 1 || text.front() == '.' || text.back() == '.') {
    return std::nullopt;
  }
  const double pace = std::stod(std::string(text));
  if (pace < parcels::kSlowestPace || pace > parcels::kFastestPace) return std::nullopt;
  return pace;
}

std::optional<std::chrono::seconds> ParseDuration(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t total = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t digits = text.find_first_not_of("0123456789", pos);
    const std::size_t end = digits == std::string_view::npos ? text.size() : digits;
    if (end == pos || end - pos > 9) return std::nullopt;
    const std::int64_t amount = std::stoll(std::string(text.substr(pos, end - pos)));
    std::int64_t unit = 1;
    if (end < text.size()) {
      switch (text[end]) {
        case 's': unit = 1; break;
        case 'm': unit = 60; break;
        case 'h': unit = 3600; break;
        case 'd': unit = 86400; break;
        default: return std::nullopt;
      }
      pos = end + 1;
    } else {
      // A bare number: seconds, and only on its own.
      if (pos != 0) return std::nullopt;
      pos = end;
    }
    total += amount * unit;
    if (total > 30 * 86400) return std::nullopt;
  }
  if (total < 1) return std::nullopt;
  return std::chrono::seconds(total);
}

}  // namespace eq::cli
