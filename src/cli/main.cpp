// express-query: the tracking query and the parcel list from the command line.
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/config.h"
#include "cli/format.h"
#include "cli/output.h"
#include "cli/version.h"
#include "platform/console.h"
#include "query/query.h"

namespace eq::cli {
namespace {

// Prints one JSON object a line, gathered in one string and written in a single call; the plain
// form is a ready-made text.
int ListCouriers(const Options& options) {
  if (!options.json) {
    WriteText(Stream::Out, FormatCouriers());
    return kExitResult;
  }
  std::string lines;
  for (int row = 0; row < static_cast<int>(query::kCourierCount); ++row) {
    lines += CourierJson(row) + "\n";
  }
  WriteData(Stream::Out, lines);
  return kExitResult;
}

}  // namespace

int Main(const std::vector<std::string>& args, std::string_view defaultHost) {
  Parsed parsed = ParseArguments(args, defaultHost);
  Options& options = parsed.options;
  // An error with showUsage off, such as a misspelt command or a bad host, is told by its message
  // alone; the other errors go through UsageError.
  if (!parsed.error.empty() && !parsed.showUsage) {
    Say(parsed.error);
    return kExitUsage;
  }
  if (!parsed.error.empty()) return UsageError(parsed.error, options.command);
  // Query needs no test for help, because the parser turns that into Command::Help. A subcommand
  // keeps its command and sets options.help, so its help must not fail over a host.
  const bool looksUp = options.command == Command::Query ||
                       ((options.command == Command::Add || options.command == Command::Refresh ||
                         options.command == Command::Watch || options.command == Command::Edit) &&
                        !options.help);
  if (looksUp) {
    const std::string error = SettleHost(options, defaultHost);
    if (!error.empty()) {
      Say(error);
      return kExitUsage;
    }
  } else if (options.command == Command::List) {
    // Only for the pace it names: a host that cannot be settled leaves the compiled one.
    SettleHost(options, defaultHost);
  }
  switch (options.command) {
    case Command::Query: return RunQueries(options);
    case Command::Couriers: return Finished(ListCouriers(options));
    case Command::Help:
      WriteText(Stream::Out, HelpText());
      return Finished(kExitResult);
    case Command::ShowConfig: {
      const ShownConfig shown = ShowConfig(options, defaultHost);
      // An error here means the settings could not be shown, so it ends with the usage status and
      // nothing goes to standard output.
      if (!shown.error.empty()) {
        Say(shown.error);
        return kExitUsage;
      }
      // Stored first, so that ListConfigText is given the options with the same host that the text
      // before it shows.
      options.host = shown.host;
      WriteText(Stream::Out, shown.text + ListConfigText(options));
      return Finished(kExitResult);
    }
    case Command::Version:
      WriteText(Stream::Out, VersionText());
      return Finished(kExitResult);
    // The subcommands arrive here, also when they were asked for their help.
    default: return RunSubcommand(options);
  }
}

}  // namespace eq::cli

// Reading the arguments is inside the try block too, so a standard exception from there also ends
// in a message and kExitFailure.
int main(int argc, char** argv) {
  try {
    return eq::cli::Main(eq::cli::Arguments(argc, argv), EQ_TRACKING_HOST);
  } catch (const std::exception& e) {
    eq::cli::Say(e.what());
    return eq::cli::kExitFailure;
  }
}
