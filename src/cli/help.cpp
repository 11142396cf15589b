// The usage and help texts, made from the rows of the command table: each command's usage,
// what it does, its options, examples and exit statuses, and the one-shot form's overview with a
// line for each subcommand.
#include "cli/help.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/config.h"
#include "cli/options.h"
#include "parcels/store.h"
#include "platform/user_places.h"
#include "text/caret_form.h"

namespace eq::cli {
namespace {

// Each line of `text`, `begin` before it.
std::string EachLine(std::string_view text, std::string_view begin) {
  std::string lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines += std::string(begin) + std::string(text.substr(start, end - start)) + "\n";
    start = end + 1;
  }
  return lines;
}

std::string HostOrder() {
  return "The host is the first of: --host; the variable EXPRESS_QUERY_HOST; a line\n"
         "\"host = HOST\" in the config file\n"
         "  " + std::string(ConfigPlaceInWords()) + ";\n"
         "the host the program was built with. --show-config says which is in use.\n";
}

// The list's file as this run would take it.
std::string StoreInForce(const Options& options) {
  if (!options.db.empty()) return "here " + text::CaretForm(options.db);
  const std::string path = parcels::DefaultStorePath();
  if (path.empty()) return "none here: " + std::string(StorePlaceInWords()) + ", and neither is set";
  return "by default " + text::CaretForm(path);
}

std::string SubcommandHelp(const Command& command, const Options& options) {
  const CommandHelp& help = command.help;
  std::string text = UsageText(command) + "\n" + std::string(help.about) + "\n" +
                     std::string(help.options);
  const std::vector<OptionFacts> own = OptionsOf(command);
  if (std::any_of(own.begin(), own.end(), [](const OptionFacts& o) { return o.name == "--db"; })) {
    text += "  --db PATH          the list's file; " + StoreInForce(options) + "\n";
  }
  if (command.host == HostUse::LooksUp) {
    text +=
        "  --host HOST        host (and port) of the tracking site\n"
        "  --timeout SECONDS, --max-page SIZE   each request's limits\n"
        "\n" +
        HostOrder();
  }
  return text + "\nExamples:\n" + EachLine(help.examples, "  express-query ") + "\n" +
         std::string(help.exitStatus);
}

std::string Overview(const Command& command) {
  std::string text = UsageText(command) + "\n" + std::string(command.help.about) + "\n" +
                     std::string(command.help.options) + "\n" + HostOrder() + "\n" +
                     "The subcommands: the parcel list, which keeps parcels between runs, and\n"
                     "detect, which says whose a number looks:\n";
  for (const Command& subcommand : Commands()) {
    if (!IsSubcommand(subcommand)) continue;
    std::string word(subcommand.name);
    word.resize(10, ' ');
    text += "  " + word + std::string(subcommand.help.summary) + "\n";
  }
  return text + "\n" + std::string(command.help.exitStatus);
}

}  // namespace

std::string UsageText(const Command& command) {
  std::string text;
  std::string_view forms = command.help.usage;
  for (std::size_t start = 0; start < forms.size();) {
    const std::size_t end = forms.find('\n', start);
    const std::string_view line = forms.substr(start, end - start);
    // A line that begins with blanks goes on with the form above it.
    text += std::string(text.empty() ? "usage: " : "       ") +
            (line.front() == ' ' ? "              " : "express-query ") + std::string(line) + "\n";
    start = end + 1;
  }
  if (IsSubcommand(command)) return text;
  std::string words;
  for (const std::string& word : SubcommandWords()) words += (words.empty() ? "" : "|") + word;
  return text + "       express-query " + words + " ...\n"
                "                     (the parcel list; SUBCOMMAND --help shows each)\n";
}

std::string HelpText(const Command& command, const Options& options) {
  return IsSubcommand(command) ? SubcommandHelp(command, options) : Overview(command);
}

}  // namespace eq::cli
