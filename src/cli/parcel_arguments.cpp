// The subcommands' arguments. Each option is known to every subcommand, so that options may
// stand anywhere, and then checked against the one that was given.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "cli/parcel_commands.h"
#include "parcels/parcels.h"

namespace eq::cli {
namespace {

// Turns the words after the program's name into parcel options or an error message, and prints
// nothing itself. A walk over the words splits each option, looks it up in one constant table and
// converts its value, while bare words are gathered in order. Only after that walk is the
// subcommand known, so the options used are then checked against its bit in the table, and the
// bare words against what it accepts. A lighter walk over the same table tells beforehand whether
// the words name a subcommand at all, and the full parse relies on that having been asked first.
constexpr unsigned Bit(ParcelCommand command) { return 1u << static_cast<unsigned>(command); }
// Bits 0 to 5. A subcommand whose enum value is above 5 would be refused even --host until this
// mask is widened.
constexpr unsigned kEvery = 0x3F;

struct OptionRule {
  std::string_view name;
  // Both walks over the arguments use this to tell whether the next word is a value or stands for
  // itself.
  bool takesValue;
  unsigned commands;  // the subcommands it goes with
};

// A row only makes an option known. It also needs a branch in ParseParcelArguments, or it is
// accepted and has no effect. The two spellings -j and --jobs have separate rows, whose masks must
// be kept alike.
constexpr OptionRule kOptions[] = {
    {"--host", true, kEvery},
    {"--db", true, kEvery},
    {"--help", false, kEvery},
    {"-h", false, kEvery},
    {"--json", false,
     Bit(ParcelCommand::List) | Bit(ParcelCommand::Refresh) | Bit(ParcelCommand::Watch) |
         Bit(ParcelCommand::History)},
    {"--csv", false, Bit(ParcelCommand::List)},
    {"--all", false, Bit(ParcelCommand::List)},
    {"-j", true, Bit(ParcelCommand::Add) | Bit(ParcelCommand::Refresh) | Bit(ParcelCommand::Watch)},
    {"--jobs", true, Bit(ParcelCommand::Add) | Bit(ParcelCommand::Refresh) | Bit(ParcelCommand::Watch)},
    {"--timeout", true, Bit(ParcelCommand::Add) | Bit(ParcelCommand::Refresh) | Bit(ParcelCommand::Watch)},
    {"--max-page", true, Bit(ParcelCommand::Add) | Bit(ParcelCommand::Refresh) | Bit(ParcelCommand::Watch)},
    {"--every", true, Bit(ParcelCommand::Watch)},
    {"--on-change", true, Bit(ParcelCommand::Watch)},
    {"--hook-timeout", true, Bit(ParcelCommand::Watch)},
    {"--title", true, Bit(ParcelCommand::Add)},
};

// Names must match in full, so a shortened "--time" is unknown and gives null.
const OptionRule* FindOption(std::string_view name) {
  for (const OptionRule& rule : kOptions) {
    if (rule.name == name) return &rule;
  }
  return nullptr;
}

// A lone "-" is not an option, which lets it reach `add` as the sign for standard input. A word
// such as "-5" does count as one, and needs "--" before it to be taken as a number.
bool IsOptionWord(std::string_view arg) { return arg.size() >= 2 && arg[0] == '-' && arg != "--"; }

// An option word split into its name and the value joined to it ("--db=x", "-j8").
struct OptionWord {
  // Both views point into the argument that was split, which has to outlive them.
  std::string_view name;
  // "--db=" gives an empty value that is present, while "--db" gives none, so only the latter
  // takes the next word.
  std::optional<std::string_view> value;
};

OptionWord Split(std::string_view arg) {
  if (arg.rfind("--", 0) == 0) {
    const std::size_t equals = arg.find('=');
    // The first "=" divides, so a value may hold more of them: "--on-change=a=b" gives "a=b".
    if (equals != std::string_view::npos) return {arg.substr(0, equals), arg.substr(equals + 1)};
    return {arg, std::nullopt};
  }
  // Only -j has a joined short form. "-j8" gives "8"; "-hx" stays whole and is then unknown.
  if (arg.size() > 2 && arg.substr(0, 2) == "-j") return {"-j", arg.substr(2)};
  return {arg, std::nullopt};
}

std::optional<ParcelCommand> CommandOf(std::string_view word) {
  for (std::size_t i = 0; i < kParcelCommandWords.size(); ++i) {
    // The position in kParcelCommandWords becomes the enum value, so the words must stand in the
    // enum's order.
    if (kParcelCommandWords[i] == word) return static_cast<ParcelCommand>(i);
  }
  return std::nullopt;
}

}  // namespace

// Looks for the first bare word and asks whether it is a subcommand. Unknown options are stepped
// over as if they took no value, since reporting them is left to the full parse.
bool IsParcelCommand(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") return false;
    if (!IsOptionWord(arg)) return CommandOf(arg).has_value();
    const OptionWord word = Split(arg);
    const OptionRule* rule = FindOption(word.name);
    // Steps over a separate value. Without this, "--db add list" would take the file name "add"
    // for the subcommand.
    if (rule != nullptr && rule->takesValue && !word.value) ++i;
  }
  return false;
}

ParcelParse ParseParcelArguments(const std::vector<std::string>& args, std::string_view defaultHost) {
  ParcelParse parsed;
  ParcelOptions& options = parsed.options;
  options.host = defaultHost;
  // Hands back a copy of parsed with the error set. The options read before the failure are still
  // in it, so a caller has to look at the error first.
  auto fail = [&](std::string error) {
    parsed.error = std::move(error);
    return parsed;
  };

  std::vector<std::string> positional;
  // The subcommand may come after its options, so the rules are kept here and checked once it is
  // known.
  std::vector<const OptionRule*> used;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only the first "--" ends the options; a second one is gathered as a bare word.
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (optionsEnded || !IsOptionWord(arg)) {
      positional.push_back(arg);
      continue;
    }
    const OptionWord word = Split(arg);
    const OptionRule* rule = FindOption(word.name);
    if (rule == nullptr) return fail("unknown option " + ShortHead(arg, false));
    if (!rule->takesValue && word.value) return fail("option " + std::string(word.name) + " takes no value");
    std::string value;
    if (rule->takesValue) {
      if (word.value) {
        value = *word.value;
      } else if (i + 1 < args.size()) {
        // The next word is the value whatever it looks like: "--title --all" sets the title to
        // "--all". An option given twice keeps its last value, as each branch below overwrites.
        value = args[++i];
      } else {
        return fail("option " + std::string(word.name) + " needs a value");
      }
    }
    used.push_back(rule);
    const std::string_view name = rule->name;
    if (name == "--host") {
      options.host = value;
    } else if (name == "--db") {
      if (value.empty()) return fail("--db needs a file name");
      options.db = value;
    } else if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--json") {
      options.json = true;
    } else if (name == "--csv") {
      options.csv = true;
    } else if (name == "--all") {
      options.all = true;
    } else if (name == "-j" || name == "--jobs") {
      const std::optional<int> jobs = ParseJobs(value);
      if (!jobs) return fail("-j takes a number from 1 to " + std::to_string(kMaxJobs));
      options.jobs = *jobs;
    } else if (name == "--timeout") {
      const std::optional<std::chrono::milliseconds> timeout = ParseTimeout(value);
      if (!timeout) return fail("--timeout takes a number of seconds (0 for none), not \"" + ShortHead(value, false) + "\"");
      options.limits.deadline = *timeout;
    } else if (name == "--max-page") {
      const std::optional<std::size_t> size = ParseSize(value);
      if (!size) return fail("--max-page takes a size such as 16M (0 for no limit), not \"" + ShortHead(value, false) + "\"");
      options.limits.maxBodyBytes = *size;
    } else if (name == "--every") {
      const std::optional<std::chrono::seconds> every = ParseDuration(value);
      if (!every) return fail("--every takes a duration such as 30m, 2h or 90s (1 s to 30 days)");
      options.every = *every;
    } else if (name == "--on-change") {
      options.onChange = value;
    } else if (name == "--hook-timeout") {
      const std::optional<std::chrono::seconds> limit = ParseDuration(value);
      if (!limit) return fail("--hook-timeout takes a duration such as 60s, 5m or 1h (1 s to 30 days)");
      options.hookTimeout = *limit;
    } else if (name == "--title") {
      options.title = value;
    }
  }

  // The first word is the subcommand: IsParcelCommand has seen to that.
  const std::optional<ParcelCommand> command =
      positional.empty() ? std::nullopt : CommandOf(positional.front());
  if (!command) return fail("no subcommand given");
  options.command = *command;
  const std::string commandWord = positional.front();
  positional.erase(positional.begin());
  // Help returns before the checks on the subcommand, so `add --help` works without a courier. A
  // malformed or unknown option has already failed above.
  if (options.help) return parsed;

  for (const OptionRule* rule : used) {
    // For example, `list --every 5m` fails here, because --every carries only the Watch bit.
    if ((rule->commands & Bit(options.command)) == 0) {
      return fail("option " + std::string(rule->name) + " does not go with " + commandWord);
    }
  }
  if (options.json && options.csv) return fail("--json and --csv exclude each other");

  switch (options.command) {
    case ParcelCommand::Add:
      if (positional.empty()) return fail("add needs a courier and tracking numbers");
      options.courier = positional.front();
      // With the courier gone, positional holds tracking numbers alone, which the "-" test and the
      // numbering in the messages below count on.
      positional.erase(positional.begin());
      if (positional.empty()) return fail("add needs tracking numbers after the courier");
      if (std::find(positional.begin(), positional.end(), "-") != positional.end()) {
        if (positional.size() != 1) return fail("\"-\" stands in place of the numbers, not beside them");
        options.numbersFromStdin = true;
        // Leaves options.numbers empty and passes by the length checks below, as the numbers have
        // not been read yet.
        return parsed;
      }
      break;
    case ParcelCommand::Remove:
      if (positional.empty()) return fail("remove needs the tracking numbers to take off the list");
      break;
    case ParcelCommand::History:
      if (positional.size() != 1) return fail("history takes one tracking number");
      break;
    case ParcelCommand::List:
    case ParcelCommand::Refresh:
    case ParcelCommand::Watch:
      if (!positional.empty()) return fail(commandWord + " takes no courier or numbers");
      break;
  }
  for (std::size_t i = 0; i < positional.size(); ++i) {
    const std::string& number = positional[i];
    // Emptiness and length are judged on the normalised form, but the numbers are handed on as
    // typed, so whoever uses them has to normalise again.
    if (parcels::NormaliseNumber(number).empty()) return fail("an empty tracking number");
    if (parcels::NormaliseNumber(number).size() > kLongestNumber) {
      return fail("number " + std::to_string(i + 1) + " is longer than " +
                  std::to_string(kLongestNumber) + " bytes");
    }
  }
  options.numbers = std::move(positional);
  return parsed;
}

// Adds up parts made of digits and a unit: "1h30m" is 3600 + 1800 = 5400 seconds. Units may repeat
// and come in any order. Empty text, spaces, signs and totals outside 1 second to 30 days give
// nullopt.
std::optional<std::chrono::seconds> ParseDuration(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t total = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t digits = text.find_first_not_of("0123456789", pos);
    const std::size_t end = digits == std::string_view::npos ? text.size() : digits;
    // Refuses a unit without digits. The cap of nine digits keeps stoll from throwing, and the
    // largest part, 999999999 days in seconds, well inside 64 bits.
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
    // Checked after each part rather than at the end, so a long run of parts cannot overflow the
    // total.
    if (total > 30 * 86400) return std::nullopt;
  }
  // Catches "0" and "0s", which are well formed but give no time at all.
  if (total < 1) return std::nullopt;
  return std::chrono::seconds(total);
}

// Also the opening of ParcelHelpText, so a change to the syntax is made here once.
std::string ParcelUsageText() {
  return "usage: express-query [--db PATH] [--host HOST] add COURIER NUMBER... [--title TEXT]\n"
         "       express-query [--db PATH] [--host HOST] add COURIER -\n"
         "       express-query [--db PATH] remove NUMBER...\n"
         "       express-query [--db PATH] list [--all] [--json|--csv]\n"
         "       express-query [--db PATH] [--host HOST] refresh [-j N] [--json]\n"
         "       express-query [--db PATH] [--host HOST] watch [--every DURATION] [-j N]\n"
         "                     [--on-change COMMAND [--hook-timeout DURATION]] [--json]\n"
         "       express-query [--db PATH] history NUMBER [--json]\n";
}

// The defaults and exit statuses are quoted as plain text, so changing one in the code means
// changing it here by hand.
std::string ParcelHelpText() {
  return ParcelUsageText() +
         "\n"
         "Keeps a list of parcels and tells what moved, until each one is delivered.\n"
         "\n"
         "  add       puts parcels on the list and looks each new one up once\n"
         "  remove    takes parcels off the list, their events with them\n"
         "  list      one row per parcel; delivered ones only with --all\n"
         "  refresh   looks up every parcel not yet delivered, -j at a time (default 4),\n"
         "            and prints each one that changed; a summary on standard error\n"
         "  watch     refreshes every --every (default 30m) until all are delivered or\n"
         "            Ctrl-C; --on-change COMMAND runs for each change with the data in\n"
         "            EQ_COURIER, EQ_NUMBER, EQ_TITLE, EQ_STATE, EQ_NEW_LINES ...; it is\n"
         "            killed after --hook-timeout (default 60s), and a stop ends it too\n"
         "  history   every event of a parcel, with the time it was first seen\n"
         "\n"
         "  --db PATH          the list's file (default $XDG_DATA_HOME/express-query/parcels.db)\n"
         "  --host HOST        host (and port) of the tracking site\n"
         "  --json, --csv      JSON objects one a line; CSV (list)\n"
         "  --timeout SECONDS, --max-page SIZE   each request's limits\n"
         "\n"
         "Exit status: 0 done; 1 a number not on the list, or for refresh a complaint of\n"
         "the site, a block or parcels left unchecked; 3 a request failed after its retry;\n"
         "2 wrong usage or a refused list file; 4 the output could not be written.\n";
}

}  // namespace eq::cli
