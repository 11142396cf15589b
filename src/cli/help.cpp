// The usage and help texts of both forms.
#include <string>

#include "cli/options.h"

namespace eq::cli {
namespace {

std::string QueryUsage() {
  return "usage: express-query [OPTIONS] COURIER NUMBER...\n"
         "       express-query [OPTIONS] COURIER -\n"
         "       express-query --list [--json]\n"
         "       express-query --help\n"
         "       express-query --version\n"
         "       express-query add|remove|list|refresh|watch|history|edit ...\n"
         "                     (the parcel list; express-query list --help shows how)\n";
}

std::string SubcommandUsage() {
  return "usage: express-query [--db PATH] [--host HOST] add COURIER NUMBER... [--title TEXT]\n"
         "       express-query [--db PATH] [--host HOST] add COURIER -\n"
         "       express-query [--db PATH] remove [COURIER] NUMBER...\n"
         "       express-query [--db PATH] list [--all] [--json|--csv]\n"
         "       express-query [--db PATH] [--host HOST] refresh [-j N] [--json]\n"
         "       express-query [--db PATH] [--host HOST] watch [--every DURATION] [-j N]\n"
         "                     [--on-change COMMAND [--hook-timeout DURATION]] [--json]\n"
         "       express-query [--db PATH] history [COURIER] NUMBER [--json]\n"
         "       express-query [--db PATH] [--host HOST] edit [COURIER] NUMBER\n"
         "                     [--title TEXT] [--courier NEW]\n";
}

}  // namespace

std::string UsageText(Command command) {
  return IsSubcommand(command) ? SubcommandUsage() : QueryUsage();
}

std::string HelpText() {
  return QueryUsage() +
         "\n"
         "Looks up the delivery status of parcels on the tracking site.\n"
         "\n"
         "COURIER is a courier's display name, its code (yuantong) or its row number;\n"
         "--list shows all three. Each NUMBER gives one block of output, in order; \"-\"\n"
         "reads the numbers from standard input, one a line, blank lines skipped.\n"
         "Blanks at both ends of a number are removed; a number holding a control\n"
         "character is refused. For domestic post (youzhengguonei, row 25) each number\n"
         "needs a captcha: the image is saved to a new temporary file whose path is\n"
         "printed on standard error (removed again once its code is read), drawn when\n"
         "standard output is a terminal, and its code is asked on the terminal, or read\n"
         "as one line of standard input when there is no terminal.\n"
         "\n"
         "  --host HOST          host (and port) of the tracking site\n"
         "  --json               one JSON object per number, one a line\n"
         "  -j N                 N queries at a time (1 to 32; domestic post one at a\n"
         "                       time); the output keeps the order given\n"
         "  --timeout SECONDS    the longest one request may take (default 60, 0 none)\n"
         "  --max-page SIZE      the largest page read, such as 16M (default; 0 none)\n"
         "  --keep-captcha       leave the captcha image files behind\n"
         "  --list               the couriers with row number, display name and code\n"
         "  --help               this text\n"
         "  --version            the program's version\n"
         "\n"
         "Exit status: 0 every number got a tracking result; 1 the site complained about\n"
         "a number; 2 wrong usage or a refused number; 3 a request failed, a page was not\n"
         "recognised or a result page was cut short; 4 the output could not be written.\n";
}

std::string SubcommandHelpText() {
  return SubcommandUsage() +
         "\n"
         "Keeps a list of parcels and tells what moved, until each one is delivered.\n"
         "\n"
         "  add       puts parcels on the list and looks each new one up once\n"
         "  remove    takes parcels off the list, their events with them; a number that\n"
         "            several couriers' parcels have needs its COURIER (name or code)\n"
         "  list      one row per parcel; delivered ones only with --all\n"
         "  refresh   looks up every parcel not yet delivered, -j at a time (default 4),\n"
         "            and prints each one that changed; a summary on standard error\n"
         "  watch     refreshes every --every (default 30m) until all are delivered or\n"
         "            Ctrl-C; --on-change COMMAND runs for each change with the data in\n"
         "            EQ_COURIER, EQ_NUMBER, EQ_TITLE, EQ_STATE, EQ_NEW_LINES ...; it is\n"
         "            killed after --hook-timeout (default 60s), and a stop ends it too\n"
         "  history   every event of a parcel, with the time it was first seen\n"
         "  edit      --title TEXT gives a parcel another title; --courier NEW moves it to\n"
         "            another courier, whose answers replace its events\n"
         "\n"
         "  --db PATH          the list's file (default $XDG_DATA_HOME/express-query/parcels.db)\n"
         "  --host HOST        host (and port) of the tracking site\n"
         "  --json, --csv      JSON objects one a line; CSV (list)\n"
         "  --timeout SECONDS, --max-page SIZE   each request's limits\n"
         "\n"
         "Exit status: 0 done; 1 a number not on the list, or for refresh a complaint of\n"
         "the site, a block or parcels left unchecked; 3 a request failed after its retry;\n"
         "2 wrong usage, a refused number or a refused list file; 4 the output could not be\n"
         "written.\n";
}

}  // namespace eq::cli
