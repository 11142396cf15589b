// The command line's commands, one row each, as git's table of builtins: the name that picks
// the command, the form whose options it takes, what it needs of the tracking site's host, its
// plain words, its run and its help. Main reads the arguments by this table and runs the row
// they name; nothing else knows the list of commands.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "cli/options.h"

namespace eq::cli {

class Output;

// The forms the option table knows: the one-shot form (a query of numbers, and what its
// options name: --help, --version, --show-config, --list) and each subcommand of the list.
enum Form : unsigned {
  kOneShot = 1u << 0,
  kAdd = 1u << 1,
  kRemove = 1u << 2,
  kList = 1u << 3,
  kRefresh = 1u << 4,
  kWatch = 1u << 5,
  kHistory = 1u << 6,
  kEdit = 1u << 7,
  kDetect = 1u << 8,
};

// What a command needs of the host. A subcommand checks its host once its --help is answered,
// the one-shot form's commands while the arguments are read.
enum class HostUse {
  None,     // nothing (--help, --version; --show-config says it in its own way)
  Checked,  // a --host given must be a host
  Shown,    // ... and the host in force is settled for what it prints: an unsettled one leaves
            // the compiled host
  LooksUp,  // it sends queries: the host is settled first, and one that is wrong ends the run
};

struct CommandHelp {
  std::string_view usage;       // its forms, one a line, without "express-query "; a line that
                                // begins with blanks goes on with the one above
  std::string_view summary;     // the overview's line of a subcommand
  std::string_view about;       // what it does
  std::string_view options;     // its own options, "  --x  meaning" lines; the shared follow
  std::string_view examples;    // command lines, one a line
  std::string_view exitStatus;  // its own paragraph, "Exit status: ..."
};

struct Command {
  // A subcommand's word; for the one-shot form's own commands the option that names one
  // ("--list"), or "" for the query of numbers.
  std::string_view name;
  Form form;
  HostUse host;
  // The plain words after the command's word, the options already applied; a failure is one
  // line of wrong usage.
  Done (*takeWords)(Options& options, std::vector<std::string>& words);
  // The exit status; the results go through `out`.
  int (*run)(Options& options, Output& out);
  const CommandHelp& help;
};

// Every command: the one-shot form's first, the named ones in the order that decides between
// them, then the subcommands in the order the help lists them.
std::span<const Command> Commands();
bool IsSubcommand(const Command& command);
// The command of that name; nullptr for none.
const Command* FindCommand(std::string_view name);
// The words of the subcommands, in the table's order.
std::vector<std::string> SubcommandWords();

// The whole program on its arguments (the program name excluded); its exit status.
int Main(const std::vector<std::string>& args, std::string_view defaultHost);

}  // namespace eq::cli
