// The usage and the help of a command of the table; "\n" line ends.
#pragma once

#include <string>

#include "cli/commands.h"
#include "cli/options.h"

namespace eq::cli {

// The command's forms behind "usage: express-query"; the one-shot form's commands share theirs,
// which end with a line for the subcommands.
std::string UsageText(const Command& command);

// A subcommand's usage, what it does, its options (the list's file as `options` would take it)
// and examples, and its exit statuses; for the one-shot form's commands the overview of the
// program, with a line for each subcommand.
std::string HelpText(const Command& command, const Options& options);

}  // namespace eq::cli
