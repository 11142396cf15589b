// The command line's words: one table of options for the one-shot form and the parcel list's
// subcommands, each option with the forms it goes with, and the checks of their values; which
// command the words name comes from the command table (commands.h). Every text is UTF-8;
// nothing here touches the terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "parcels/schedule.h"
#include "parcels/store.h"
#include "web/web.h"

namespace eq::cli {

// Exit statuses.
inline constexpr int kExitResult = 0;     // every number got a tracking result
inline constexpr int kExitComplaint = 1;  // the site complained about some number
inline constexpr int kExitUsage = 2;      // wrong usage, a refused number, a refused store
inline constexpr int kExitFailure = 3;    // a request failed or a page was not recognised
inline constexpr int kExitOutput = 4;     // the output could not be written

// The worst of two statuses: 4 over 3 over 2 over 1 over 0.
int Worse(int a, int b);

struct Command;

// A request's whole time and a page's size unless --timeout and --max-page say otherwise.
inline constexpr std::chrono::milliseconds kDefaultTimeout{60000};
inline constexpr std::size_t kDefaultMaxPage = std::size_t{16} << 20;

// More queries at a time than this would only get the address blocked sooner.
inline constexpr int kMaxJobs = 32;

struct Options {
  const Command* command = nullptr;  // the row of the command table the words name
  // The one-shot form's commands that its options named (--help, --version, --show-config,
  // --list); the first of them in the table's order is the command.
  std::vector<std::string_view> named;
  bool help = false;  // a subcommand's --help
  std::string host;
  std::string compiled;  // the host the program was built with
  bool hostGiven = false;  // by --host; otherwise SettleHost looks further
  bool compiledHost = false;  // SettleHost found none but the compiled one
  std::string db;  // empty: the default place of the list
  bool json = false;
  bool csv = false;
  bool all = false;
  bool keepCaptcha = false;
  int jobs = 1;  // queries at a time: 1 for the one-shot form, 4 for the subcommands
  web::FetchLimits limits{kDefaultTimeout, kDefaultMaxPage, {}};
  std::chrono::seconds every = parcels::kRulesAlone;  // --every; by default the rules alone
  std::optional<double> pace;  // --pace: queries a minute to the host, for every process
  std::string onChange;
  std::chrono::seconds hookTimeout{60};  // the longest an --on-change command may run
  std::chrono::seconds captchaTimeout{60};  // a watch's captcha prompt nobody answers
  std::string title;
  bool titleGiven = false;           // --title, which may be empty
  std::string newCourier;            // edit's --courier, as typed
  std::string courier;               // as typed; remove, history and edit: empty when not named
  std::vector<std::string> numbers;  // as typed; empty when read from standard input
  bool numbersFromStdin = false;     // "-" in place of the numbers
};

struct Parsed {
  Options options;
  std::string error;      // one line; empty when the arguments are usable
  bool showUsage = true;  // the usage helps with this complaint
};

// `args` excludes the program name. The first word that is no option (nor an option's value)
// names a subcommand, or the courier of the one-shot form; options may stand anywhere, "--"
// ends them. `defaultHost` is used unless --host names another; it is checked for the
// one-shot form's commands here, and for a subcommand once its --help has been answered.
Parsed ParseArguments(const std::vector<std::string>& args, std::string_view defaultHost);

// An option as the completions show it: its name, whether a value follows it, a few words.
struct OptionFacts {
  std::string_view name;
  bool takesValue;
  std::string_view about;
};
// The options that go with the command's form, in the option table's order.
std::vector<OptionFacts> OptionsOf(const Command& command);
// Every option that takes a value, in the table's order.
std::vector<std::string_view> ValueOptions();

// The host as the command asked it, checked; the failure names where it came from (--host).
Done CheckGivenHost(Options& options);

// --timeout SECONDS: a decimal number of seconds (fractions allowed), 0 for no deadline.
std::optional<std::chrono::milliseconds> ParseTimeout(std::string_view text);
// --max-page SIZE: bytes, or with a K, M or G suffix (binary), 0 for no limit.
std::optional<std::size_t> ParseSize(std::string_view text);
// -j's value: 1 to kMaxJobs.
std::optional<int> ParseJobs(std::string_view text);
// --pace: "12/min" or "12", queries a minute; fractions allowed, from parcels::kSlowestPace
// to parcels::kFastestPace, the paces the store keeps to.
std::optional<double> ParsePace(std::string_view text);
// "90s", "30m", "1h30m", "2h", "1d"; a bare number is seconds. From 1 s to 30 days.
std::optional<std::chrono::seconds> ParseDuration(std::string_view text);

// --host as the user gave it: HOST or HOST:PORT, optionally behind "http://"; HOST a name or an
// IPv4 address, PORT decimal 1 to 65535.
struct HostCheck {
  std::string host;   // HOST[:PORT] without the scheme; empty when refused
  std::string error;  // one line saying why
};
// `what` begins the error: the flag, the variable or the config file's line that gave it.
HostCheck CheckHost(std::string_view host, std::string_view what = "--host");

}  // namespace eq::cli
