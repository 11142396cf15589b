// The one table of options. Every option is known to every form, so that it may stand anywhere,
// and then checked against the form that the first plain word chose; the command table says
// which command the words name.
#include "cli/options.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/format.h"
#include "cli/near_words.h"
#include "cli/numbers.h"
#include "cli/table.h"
#include "parcels/parcels.h"
#include "text/caret_form.h"

namespace eq::cli {
namespace {

// What the loop over the words knows besides the options.
struct Seen {
  bool help = false;
  std::vector<std::string_view> named;  // the one-shot form's commands named by an option
};

// Takes the option's value (empty for one without); a failure when the value is wrong.
using Apply = Done (*)(Options&, Seen&, const std::string&);

// The forms an option goes with; kLookingUp stands for every form whose command looks up.
// The parcel list's subcommands; detect stands beside them and takes neither --db nor --host.
constexpr unsigned kSubcommands = kAdd | kRemove | kList | kRefresh | kWatch | kHistory | kEdit;
constexpr unsigned kLookingUp = 1u << 31;

struct Option {
  std::string_view name;
  bool takesValue;
  unsigned forms;
  std::string_view about;  // a few words for the completions
  Apply apply;
};

Done Duration(std::chrono::seconds& into, const std::string& value, std::string_view name,
              std::string_view examples) {
  const std::optional<std::chrono::seconds> duration = ParseDuration(value);
  if (!duration) {
    return Failed(std::string(name) + " takes a duration such as " + std::string(examples) +
                  " (1 s to 30 days)");
  }
  into = *duration;
  return {};
}

Done Jobs(Options& options, Seen&, const std::string& value) {
  const std::optional<int> jobs = ParseJobs(value);
  if (!jobs) return Failed("-j takes a number from 1 to " + std::to_string(kMaxJobs));
  options.jobs = *jobs;
  return {};
}

Done Help(Options&, Seen& seen, const std::string&) {
  seen.help = true;
  seen.named.push_back("--help");
  return {};
}

// An option that names a command of the one-shot form.
template <const std::string_view& kName>
Done Names(Options&, Seen& seen, const std::string&) {
  seen.named.push_back(kName);
  return {};
}
constexpr std::string_view kVersion = "--version", kShowConfig = "--show-config",
                       kCouriers = "--list";

constexpr Option kOptions[] = {
    {"--host", true, kOneShot | kSubcommands, "host (and port) of the tracking site",
     [](Options& o, Seen&, const std::string& v) {
       o.hostGiven = true;
       o.host = v;
       return Done{};
     }},
    {"--db", true, kSubcommands, "the list's file",
     [](Options& o, Seen&, const std::string& v) {
       if (v.empty()) return Failed("--db needs a file name");
       o.db = v;
       return Done{};
     }},
    {"--help", false, kOneShot | kSubcommands | kDetect, "usage and options", Help},
    {"-h", false, kOneShot | kSubcommands | kDetect, "usage and options", Help},
    {"--version", false, kOneShot, "the program's version", Names<kVersion>},
    {"--show-config", false, kOneShot, "the host in use and where it came from", Names<kShowConfig>},
    {"--list", false, kOneShot, "the couriers", Names<kCouriers>},
    {"--json", false, kOneShot | kList | kRefresh | kWatch | kHistory | kDetect, "one JSON object a line",
     [](Options& o, Seen&, const std::string&) { return o.json = true, Done{}; }},
    {"--csv", false, kList, "CSV with a header line",
     [](Options& o, Seen&, const std::string&) { return o.csv = true, Done{}; }},
    {"--all", false, kList | kRefresh, "delivered or not yet due parcels too",
     [](Options& o, Seen&, const std::string&) { return o.all = true, Done{}; }},
    {"--keep-captcha", false, kOneShot, "leave the captcha image files behind",
     [](Options& o, Seen&, const std::string&) { return o.keepCaptcha = true, Done{}; }},
    {"-j", true, kLookingUp, "lookups at a time", Jobs},
    {"--jobs", true, kLookingUp, "lookups at a time", Jobs},
    {"--timeout", true, kLookingUp, "the longest a request may take, in seconds",
     [](Options& o, Seen&, const std::string& v) {
       const std::optional<std::chrono::milliseconds> timeout = ParseTimeout(v);
       if (!timeout) {
         return Failed("--timeout takes a number of seconds (0 for none), not \"" + ShortHead(v) + "\"");
       }
       o.limits.deadline = *timeout;
       return Done{};
     }},
    {"--max-page", true, kLookingUp, "the largest page read",
     [](Options& o, Seen&, const std::string& v) {
       const std::optional<std::size_t> size = ParseSize(v);
       if (!size) {
         return Failed("--max-page takes a size such as 16M (0 for no limit), not \"" + ShortHead(v) + "\"");
       }
       o.limits.maxBodyBytes = *size;
       return Done{};
     }},
    {"--every", true, kWatch, "the longest wait between two checks",
     [](Options& o, Seen&, const std::string& v) {
       return Duration(o.every, v, "--every", "30m, 2h or 90s");
     }},
    {"--pace", true, kAdd | kRefresh | kWatch | kEdit, "queries a minute to the host",
     [](Options& o, Seen&, const std::string& v) {
       o.pace = ParsePace(v);
       if (!o.pace) {
         return Failed("--pace takes queries a minute such as 12/min (0.1 to 6000), not \"" + ShortHead(v) + "\"");
       }
       return Done{};
     }},
    {"--on-change", true, kWatch, "a command run for every change",
     [](Options& o, Seen&, const std::string& v) { return o.onChange = v, Done{}; }},
    {"--hook-timeout", true, kWatch, "the longest the command may run",
     [](Options& o, Seen&, const std::string& v) {
       return Duration(o.hookTimeout, v, "--hook-timeout", "60s, 5m or 1h");
     }},
    {"--captcha-timeout", true, kWatch, "the longest a captcha prompt waits",
     [](Options& o, Seen&, const std::string& v) {
       return Duration(o.captchaTimeout, v, "--captcha-timeout", "60s, 5m or 1h");
     }},
    {"--title", true, kAdd | kEdit, "a name of your own for the parcel",
     [](Options& o, Seen&, const std::string& v) {
       o.title = v;
       o.titleGiven = true;
       return Done{};
     }},
    {"--courier", true, kEdit, "the courier the parcel moves to",
     [](Options& o, Seen&, const std::string& v) { return o.newCourier = v, Done{}; }},
};

// The forms of the commands that look up, as the command table says.
unsigned LookingUpForms() {
  unsigned forms = 0;
  for (const Command& command : Commands()) {
    if (command.host == HostUse::LooksUp) forms |= command.form;
  }
  return forms;
}

bool GoesWith(const Option& option, Form form) {
  const unsigned forms = option.forms & kLookingUp ? option.forms | LookingUpForms() : option.forms;
  return (forms & form) != 0;
}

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

// The subcommand that the first plain word names; nullptr when it names none.
const Command* SubcommandOf(const std::vector<std::string>& args) {
  const std::optional<std::string> word = FirstPlainWord(args);
  const Command* command = word ? FindCommand(*word) : nullptr;
  return command != nullptr && IsSubcommand(*command) ? command : nullptr;
}

// A first word that is no courier but close to a subcommand was meant as that subcommand.
std::string MisspeltCommand(const std::vector<std::string>& args) {
  const std::optional<std::string> word = FirstPlainWord(args);
  if (!word || FindCourier(*word)) return {};
  const std::vector<std::string> near = NearWords(*word, SubcommandWords());
  if (near.empty()) return {};
  return "unknown command \"" + text::CaretForm(ShortHead(*word)) + "\"; " + DidYouMean(near);
}

// The words of one form: the options applied, the plain words collected.
struct Words {
  std::vector<std::string> positional;
  Seen seen;
  std::string error;
};

Words ReadWords(const std::vector<std::string>& args, Form form, std::string_view formName,
                Options& options) {
  Words words;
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
    if (option == nullptr) {
      words.error = "unknown option " + ShortHead(arg);
    } else if (!option->takesValue && word.value) {
      words.error = "option " + std::string(word.name) + " takes no value";
    } else if (option->takesValue && !word.value && i + 1 == args.size()) {
      words.error = "option " + std::string(word.name) + " needs a value";
    } else if (!GoesWith(*option, form)) {
      words.error = "option " + std::string(word.name) + " does not go with " + std::string(formName);
    } else {
      const std::string value =
          option->takesValue ? std::string(word.value ? *word.value : args[++i]) : "";
      words.error = option->apply(options, words.seen, value).error;
    }
  }
  return words;
}

// The one-shot form's command: the first in the table's order of those its options named, else
// the query of numbers.
const Command& OneShotCommand(const std::vector<std::string_view>& named) {
  for (const Command& command : Commands()) {
    if (IsSubcommand(command)) break;
    if (std::find(named.begin(), named.end(), command.name) != named.end()) return command;
  }
  return *FindCommand("");
}

Parsed Fail(Parsed parsed, std::string error) {
  parsed.error = std::move(error);
  return parsed;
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

std::vector<OptionFacts> OptionsOf(const Command& command) {
  std::vector<OptionFacts> facts;
  for (const Option& option : kOptions) {
    if (GoesWith(option, command.form)) facts.push_back({option.name, option.takesValue, option.about});
  }
  return facts;
}

std::vector<std::string_view> ValueOptions() {
  std::vector<std::string_view> names;
  for (const Option& option : kOptions) {
    if (option.takesValue) names.push_back(option.name);
  }
  return names;
}

Done CheckGivenHost(Options& options) {
  const HostCheck host = CheckHost(options.host);
  if (!host.error.empty()) return Failed(host.error);
  options.host = host.host;
  return {};
}

Parsed ParseArguments(const std::vector<std::string>& args, std::string_view defaultHost) {
  Parsed parsed;
  Options& options = parsed.options;
  options.host = std::string(defaultHost);
  options.compiled = std::string(defaultHost);
  const Command* subcommand = SubcommandOf(args);
  // Until the words say which, a complaint comes with the usage of the form.
  options.command = subcommand != nullptr ? subcommand : FindCommand("");
  if (subcommand == nullptr) {
    std::string misspelt = MisspeltCommand(args);
    if (!misspelt.empty()) {
      parsed.showUsage = false;
      return Fail(std::move(parsed), std::move(misspelt));
    }
  } else {
    options.jobs = 4;
  }
  const std::string formName =
      subcommand != nullptr ? std::string(subcommand->name) : "a query of numbers";
  Words words = ReadWords(args, subcommand != nullptr ? subcommand->form : kOneShot, formName, options);
  if (!words.error.empty()) return Fail(std::move(parsed), words.error);
  if (subcommand != nullptr) {
    words.positional.erase(words.positional.begin());  // the subcommand's word
    options.help = words.seen.help;
    if (options.help) return parsed;
  } else {
    options.named = words.seen.named;
    options.command = &OneShotCommand(options.named);
    // Checked before any request: a port out of range or a scheme would otherwise reach the
    // HTTP client as some other address.
    if (options.command->host != HostUse::None) {
      if (const Done host = CheckGivenHost(options); host.failed()) {
        parsed.showUsage = false;
        return Fail(std::move(parsed), host.error);
      }
    }
  }
  if (const Done taken = options.command->takeWords(options, words.positional); taken.failed()) {
    return Fail(std::move(parsed), taken.error);
  }
  if (options.json && options.csv) return Fail(std::move(parsed), "--json and --csv exclude each other");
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
