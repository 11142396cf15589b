// The parcel list's subcommands (add, remove, list, refresh, watch, history): their arguments,
// their output, and the run of each on top of eq_parcels. Arguments and texts are UTF-8.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "parcels/parcels.h"
#include "parcels/refresh.h"

namespace eq::cli {

enum class ParcelCommand { Add, Remove, List, Refresh, Watch, History };

// The words that name the subcommands, in ParcelCommand's order.
inline constexpr std::array<std::string_view, 6> kParcelCommandWords = {
    "add", "remove", "list", "refresh", "watch", "history"};

struct ParcelOptions {
  ParcelCommand command = ParcelCommand::List;
  bool help = false;
  std::string host;
  std::string db;  // empty: DefaultStorePath()
  bool json = false;
  bool csv = false;
  bool all = false;
  int jobs = 4;
  web::FetchLimits limits{kDefaultTimeout, kDefaultMaxPage, {}};
  std::chrono::seconds every{30 * 60};
  std::string onChange;
  std::chrono::seconds hookTimeout{60};  // the longest an --on-change command may run
  std::string title;
  std::string courier;               // add
  std::vector<std::string> numbers;  // add, remove, history; empty when read from standard input
  bool numbersFromStdin = false;     // add COURIER -
};

struct ParcelParse {
  ParcelOptions options;
  std::string error;  // one line; empty when the arguments are usable
};

// True when the first word that is no option (nor an option's value) is a subcommand word.
bool IsParcelCommand(const std::vector<std::string>& args);

// Options may stand before or after the subcommand word.
ParcelParse ParseParcelArguments(const std::vector<std::string>& args, std::string_view defaultHost);

// "90s", "30m", "1h30m", "2h", "1d"; a bare number is seconds. From 1 s to 30 days.
std::optional<std::chrono::seconds> ParseDuration(std::string_view text);

std::string ParcelUsageText();
std::string ParcelHelpText();

// The courier's display name as UTF-8 ("圆通"), or the code when no row has it.
std::string CourierName(std::string_view courierCode);

// One JSON object on one line for a parcel: courier, name, number, title, state, latest,
// latest_time, added, checked, changed, check.
std::string ParcelJson(const parcels::Parcel& parcel);
// The same with "before" (the state before) and "new" (the new lines) for a change.
std::string ChangeJson(const parcels::Change& change);
// One history event.
std::string EventJson(const parcels::Parcel& parcel, const parcels::Event& event);

// The CSV header and one row per parcel, CR LF ends.
std::string CsvHeader();
std::string CsvRow(const parcels::Parcel& parcel);

// The exit status of a refresh round: as the one-shot form's (0 results, 1 complaints, 3
// failures, 3 winning), and at least 1 when parcels were left unchecked or skipped.
int RefreshStatus(const parcels::RoundResult& round);

// Runs a subcommand; returns the exit status.
int RunParcelCommand(const std::vector<std::string>& args, std::string_view defaultHost);

}  // namespace eq::cli
