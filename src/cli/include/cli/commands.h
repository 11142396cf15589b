// The runs of the command line: the one-shot form's queries, and the parcel list's
// subcommands. Each returns the exit status.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"

namespace eq::cli {

// The whole program on its arguments (the program name excluded).
int Main(const std::vector<std::string>& args, std::string_view defaultHost);

int RunQueries(const Options& options);
int RunSubcommand(Options& options);

// --show-config's lines of the parcel list: where it is, and the pace it keeps for the host.
std::string ListConfigText(const Options& options);

}  // namespace eq::cli
