// The table of commands, and the program's run through it: the arguments read, the help or the
// host settled as the row asks, the row's run, and where every command ends: its status, 4 over
// it for a failed output, or one line and status 2 for a store that refused.
#include "cli/commands.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/config.h"
#include "cli/help.h"
#include "cli/options.h"
#include "cli/output.h"
#include "command_rows.h"
#include "parcels/store.h"
#include "text/caret_form.h"

namespace eq::cli {
namespace {

const std::array kCommands = {
    // The one-shot form: what its options name, in the order that decides between them, then
    // the query of numbers.
    Command{"--help", kOneShot, HostUse::None, NoWords, RunHelp, kOneShotHelp},
    Command{"--version", kOneShot, HostUse::None, NoWords, RunVersion, kOneShotHelp},
    Command{"--show-config", kOneShot, HostUse::None, ShowConfigWords, RunShowConfig, kOneShotHelp},
    Command{"--list", kOneShot, HostUse::Checked, CouriersWords, RunCouriers, kOneShotHelp},
    Command{"", kOneShot, HostUse::LooksUp, QueryWords, RunQuery, kOneShotHelp},
    // The parcel list.
    Command{"add", kAdd, HostUse::LooksUp, AddWords, RunAdd, kAddHelp},
    Command{"remove", kRemove, HostUse::Checked, RemoveWords, RunRemove, kRemoveHelp},
    Command{"list", kList, HostUse::Shown, ListWords, RunList, kListHelp},
    Command{"refresh", kRefresh, HostUse::LooksUp, RefreshWords, RunRefresh, kRefreshHelp},
    Command{"watch", kWatch, HostUse::LooksUp, WatchWords, RunWatch, kWatchHelp},
    Command{"history", kHistory, HostUse::Checked, HistoryWords, RunHistory, kHistoryHelp},
    Command{"edit", kEdit, HostUse::LooksUp, EditWords, RunEdit, kEditHelp},
    // Beside the list: a number's couriers by its shape.
    Command{"detect", kDetect, HostUse::None, DetectWords, RunDetect, kDetectHelp},
};

// The host a subcommand goes with, once its --help is answered; a failure is one line.
Done SettledHost(const Command& command, Options& options, std::string_view compiled) {
  switch (command.host) {
    case HostUse::LooksUp: return SettleHost(options, compiled);
    case HostUse::Shown:
      // Only for what it shows: a host that cannot be settled leaves the compiled one.
      (void)SettleHost(options, compiled);
      break;
    case HostUse::Checked:
    case HostUse::None: break;
  }
  return IsSubcommand(command) ? CheckGivenHost(options) : Done{};
}

}  // namespace

std::span<const Command> Commands() { return kCommands; }

bool IsSubcommand(const Command& command) { return command.form != kOneShot; }

const Command* FindCommand(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

std::vector<std::string> SubcommandWords() {
  std::vector<std::string> words;
  for (const Command& command : kCommands) {
    if (IsSubcommand(command)) words.emplace_back(command.name);
  }
  return words;
}

int Main(const std::vector<std::string>& args, std::string_view defaultHost) {
  Parsed parsed = ParseArguments(args, defaultHost);
  Options& options = parsed.options;
  const Command& command = *options.command;
  if (!parsed.error.empty()) {
    if (parsed.showUsage) return UsageError(parsed.error, command);
    Say(parsed.error);
    return kExitUsage;
  }
  Output out;
  if (options.help) {
    out.Text(HelpText(command, options));
    return Finished(kExitResult, out);
  }
  if (const Done host = SettledHost(command, options, defaultHost); host.failed()) {
    Say(host.error);
    return kExitUsage;
  }
  int status;
  try {
    status = command.run(options, out);
  } catch (const parcels::StoreError& error) {
    Say(text::CaretForm(error.what()));
    return kExitUsage;
  }
  return Finished(status, out);
}

}  // namespace eq::cli
