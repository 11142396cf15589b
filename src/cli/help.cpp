// The usage and help texts of both forms. Each subcommand is one row of kSubcommandHelp: its
// usage, the line the overview gives it, and its own help.
#include <cstddef>
#include <string>
#include <string_view>

#include "cli/config.h"
#include "cli/options.h"
#include "platform/user_places.h"

namespace eq::cli {
namespace {

struct SubcommandHelp {
  std::string_view word;      // as in kSubcommandWords
  std::string_view usage;     // its forms, one a line, each without "express-query "
  std::string_view summary;   // the overview's line
  std::string_view about;     // what it does
  std::string_view options;   // its options, "  --x  meaning" lines; the common ones follow
  std::string_view examples;  // command lines, one a line
  bool looksUp;               // takes --host and the requests' limits
};

constexpr SubcommandHelp kSubcommandHelp[] = {
    {"add",
     "[--db PATH] [--host HOST] add COURIER NUMBER... [--title TEXT]\n"
     "[--db PATH] [--host HOST] add COURIER -\n",
     "puts parcels on the list and looks each new one up once",
     "Puts the parcels on the list and looks each new one up once, -j at a time\n"
     "(default 4). COURIER is as for the one-shot form: a display name (圆通,\n"
     "圆通速递), a code (yuantong), an abbreviation (yto) or a row number; \"-\" reads\n"
     "the numbers from standard input, one a line. A parcel already on the list is\n"
     "left as it was.\n",
     "  --title TEXT       a name of your own for the parcels added\n"
     "  -j N               lookups open at a time (1 to 32, default 4)\n"
     "  --pace N/min       queries a minute to the host, for every process (default 12)\n",
     "add 圆通 YT1234567890 --title 生日礼物\n"
     "add sf SF1234567890 SF1234567891\n",
     true},
    {"remove",
     "[--db PATH] remove [COURIER] NUMBER...\n",
     "takes parcels off the list, their events with them",
     "Takes the parcels with those numbers off the list, their events with them. A\n"
     "number that several couriers' parcels have needs its COURIER (a name, code or\n"
     "abbreviation, as for add; no row numbers, which look like tracking numbers);\n"
     "then nothing is removed until it is named.\n",
     "",
     "remove YT1234567890\n"
     "remove 圆通 YT1234567890\n",
     false},
    {"list",
     "[--db PATH] list [--all] [--json|--csv]\n",
     "one row per parcel; delivered ones only with --all",
     "One row per parcel, in the order added: title, courier, number, state, the\n"
     "latest event, when it was last checked and when it last changed. The states:\n"
     "pending (no events yet, or an order waiting for the courier: 待揽收),\n"
     "picked-up, in-transit, out-for-delivery, awaiting-pickup (at a locker or a\n"
     "station, with its pickup code), delivered, exception, invalid, expired. A\n"
     "parcel on its way without news for 3 days is marked stuck (\"in-transit (stuck\n"
     "4d)\"); one awaiting pickup without news for 3 days is no longer checked, since\n"
     "you know where it is (\"awaiting-pickup, not checked since 3d\"; refresh NUMBER\n"
     "looks again). On a terminal long texts are cut to its width (COLUMNS overrides\n"
     "it). Once the site has blocked, the pace of queries in force and the last block\n"
     "follow on standard error.\n",
     "  --all              delivered parcels too\n"
     "  --json             one JSON object a line\n"
     "  --csv              CSV with a header line\n",
     "list --all\n"
     "list --csv > parcels.csv\n",
     false},
    {"refresh",
     "[--db PATH] [--host HOST] refresh [--all | [COURIER] NUMBER...] [-j N] [--pace N/min]\n"
     "      [--json]\n",
     "looks up the parcels that are due and prints what changed",
     "Looks up the parcels whose next check is due (see watch), -j at a time and\n"
     "no faster than the pace, records the new events and prints each parcel that\n"
     "changed with its new lines; a summary on standard error. --all looks up every\n"
     "parcel still tracked (not delivered, invalid or expired); NUMBER... the parcels\n"
     "named, whatever their state.\n",
     "  --all              every tracked parcel, due or not\n"
     "  -j N               lookups open at a time (1 to 32, default 4)\n"
     "  --pace N/min       queries a minute to the host, kept for every process on the\n"
     "                     list (default 12; a block halves it)\n"
     "  --json             one JSON object a line for each change\n",
     "refresh\n"
     "refresh --all -j 8 --json\n"
     "refresh 圆通 YT1234567890\n",
     true},
    {"watch",
     "[--db PATH] [--host HOST] watch [--every DURATION] [-j N] [--pace N/min]\n"
     "      [--on-change COMMAND [--hook-timeout DURATION]] [--captcha-timeout DURATION]\n"
     "      [--json]\n",
     "checks each parcel when it is due, until none is left to track",
     "Checks each parcel when it is due, sleeping in between, until every parcel is\n"
     "delivered, invalid, expired or left at a locker or a station for 3 days, or\n"
     "Ctrl-C stops it. A parcel added meanwhile, by another process too, is checked\n"
     "within seconds.\n"
     "\n"
     "When a parcel is due follows from its state and its events, as real couriers\n"
     "move (China time): out for delivery every 28 min from 06:00 to 23:00, since it\n"
     "is at the door within hours; arrived at the outlet that delivers it, or back\n"
     "there after a failed try, every 28 min from 06:00 to 21:00, since it goes out\n"
     "within the hour; bound for that outlet every hour by day, 3 h at night; on its\n"
     "way every 3 h day and night, since hubs scan at all hours and legs may last 2 h;\n"
     "an exception every 6 h; quiet for 3 days on its way (stuck) or in trouble once a\n"
     "day; awaiting pickup at a locker or a station every 28 min by day in its first\n"
     "12 h, then every 3 h, and after 3 days without news no longer checked, since you\n"
     "know where it is; pending, an order waiting for the courier (待揽收), as long as\n"
     "it has waited, 1 to 6 h, since it is collected within hours or the next day;\n"
     "pending with no record yet 1 h, doubling up to 6 h, since the first scan comes\n"
     "hours after the number is given; a wrong number a day apart, and after 3 such\n"
     "answers it is invalid and no longer checked; with no news for 30 days it is\n"
     "expired and no longer checked. The outlet is told by its name (营业部, 揽投部,\n"
     "星配站, ...公司) or, where the name says nothing, as the first place past the\n"
     "hubs. refresh NUMBER looks up a parcel no longer checked. --every is the\n"
     "longest wait between two checks of one parcel (default: the rules alone).\n"
     "\n"
     "Queries go no faster than the pace (--pace, default 12 a minute), which the list\n"
     "keeps for every process on it. A block halves it, and the watch waits the block\n"
     "out, 30 min (or --every, when shorter) doubled for each block in a row (up to\n"
     "6 h); after a day with no block the pace rises by a tenth, up to the one set.\n"
     "\n"
     "--on-change COMMAND runs for each change with the parcel's data in EQ_COURIER,\n"
     "EQ_COURIER_NAME, EQ_NUMBER, EQ_TITLE, EQ_STATE, EQ_PREVIOUS_STATE, EQ_LATEST,\n"
     "EQ_PICKUP_CODE and EQ_NEW_LINES, and once when a parcel becomes stuck, with\n"
     "EQ_STATE=stuck; it is killed after --hook-timeout, and a stop ends it too. A\n"
     "captcha prompt nobody answers within --captcha-timeout leaves its parcel for\n"
     "its next check.\n"
     "\n"
     "DURATION is a number with a unit, or several: 90s, 30m, 2h, 1h30m, 1d; a bare\n"
     "number is seconds. From 1 s to 30 days.\n",
     "  --every DURATION   the longest wait between two checks of a parcel\n"
     "  --pace N/min       queries a minute to the host, for every process (default 12)\n"
     "  --on-change COMMAND  run for every parcel that changed or became stuck\n"
     "  --hook-timeout DURATION  the longest COMMAND may run (default 60s)\n"
     "  --captcha-timeout DURATION  the longest a captcha prompt waits (default 60s)\n"
     "  -j N               lookups open at a time (1 to 32, default 4)\n"
     "  --json             one JSON object a line for each change\n",
     "watch --every 2h --pace 6/min\n"
     "watch --every 30m --on-change 'notify-send \"$EQ_TITLE: $EQ_STATE\"'\n",
     true},
    {"history",
     "[--db PATH] history [COURIER] NUMBER [--json]\n",
     "every event of a parcel, with the time it was first seen",
     "Every event of the parcel in the order seen: when it was first seen, the time\n"
     "its line begins with, and its text. Without COURIER, every courier's parcel\n"
     "with that number, one after the other.\n",
     "  --json             one JSON object a line for each event\n",
     "history YT1234567890\n"
     "history 圆通 YT1234567890\n",
     false},
    {"edit",
     "[--db PATH] [--host HOST] edit [COURIER] NUMBER [--title TEXT] [--courier NEW]\n",
     "gives a parcel another title, or moves it to another courier",
     "--title TEXT gives the parcel another title (an empty one takes it away).\n"
     "--courier NEW moves it to another courier: its events go, and it is looked up\n"
     "again at once, as add does. COURIER is needed when several couriers' parcels\n"
     "have the number.\n",
     "  --title TEXT       the parcel's new title\n"
     "  --courier NEW      the courier it really goes with (as for add)\n",
     "edit YT1234567890 --title 生日礼物\n"
     "edit ems 1234567890 --courier 圆通\n",
     true},
};

const SubcommandHelp* HelpOf(Command command) {
  if (!IsSubcommand(command)) return nullptr;
  const std::string_view word =
      kSubcommandWords[static_cast<std::size_t>(static_cast<int>(command) - static_cast<int>(Command::Add))];
  for (const SubcommandHelp& help : kSubcommandHelp) {
    if (help.word == word) return &help;
  }
  return nullptr;
}

// Each line of `forms` behind "usage: express-query " (the first) or as many blanks.
std::string Usage(std::string_view forms) {
  std::string text;
  for (std::size_t start = 0; start < forms.size();) {
    const std::size_t end = forms.find('\n', start);
    const std::string_view line = forms.substr(start, end - start);
    // A line that begins with blanks goes on with the form above it.
    text += std::string(text.empty() ? "usage: " : "       ") +
            (line.front() == ' ' ? "              " : "express-query ") + std::string(line) + "\n";
    start = end + 1;
  }
  return text;
}

std::string QueryUsage() {
  return "usage: express-query [OPTIONS] COURIER NUMBER...\n"
         "       express-query [OPTIONS] COURIER -\n"
         "       express-query --list [--json]\n"
         "       express-query --show-config [--host HOST]\n"
         "       express-query --help\n"
         "       express-query --version\n"
         "       express-query add|remove|list|refresh|watch|history|edit ...\n"
         "                     (the parcel list; express-query SUBCOMMAND --help shows each)\n";
}

std::string HostOrder() {
  return "The host is the first of: --host; the variable EXPRESS_QUERY_HOST; a line\n"
         "\"host = HOST\" in the config file\n"
         "  " + std::string(ConfigPlaceInWords()) + ";\n"
         "the host the program was built with. --show-config says which is in use.\n";
}

}  // namespace

std::string UsageText(Command command) {
  if (const SubcommandHelp* help = HelpOf(command)) return Usage(help->usage);
  return QueryUsage();
}

std::string HelpText() {
  std::string text =
      QueryUsage() +
      "\n"
      "Looks up the delivery status of parcels on the tracking site.\n"
      "\n"
      "COURIER is a courier's display name (圆通, also as 圆通速递 or 圆通快递), its\n"
      "code in any case (yuantong), a common abbreviation (yto, sf) or its row number;\n"
      "--list shows them all. Each NUMBER gives one block of output, in order; \"-\"\n"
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
      "  --list               the couriers: row, display name, code, abbreviations\n"
      "  --show-config        the host in use and where it came from\n"
      "  --help               this text\n"
      "  --version            the program's version\n"
      "\n" +
      HostOrder() +
      "\n"
      "The parcel list keeps parcels between runs:\n";
  for (const SubcommandHelp& help : kSubcommandHelp) {
    std::string word(help.word);
    word.resize(10, ' ');
    text += "  " + word + std::string(help.summary) + "\n";
  }
  return text +
         "\n"
         "Exit status: 0 every number got a tracking result; 1 the site complained about\n"
         "a number; 2 wrong usage or a refused number; 3 a request failed, a page was not\n"
         "recognised or a result page was cut short; 4 the output could not be written.\n";
}

std::string SubcommandHelpText(Command command) {
  const SubcommandHelp* help = HelpOf(command);
  if (help == nullptr) return HelpText();
  std::string text = Usage(help->usage) + "\n" + std::string(help->about) + "\n" +
                     std::string(help->options) +
                     "  --db PATH          the list's file; by default\n"
                     "                     " + std::string(StorePlaceInWords()) + "\n";
  if (help->looksUp) {
    text +=
        "  --host HOST        host (and port) of the tracking site\n"
        "  --timeout SECONDS, --max-page SIZE   each request's limits\n"
        "\n" +
        HostOrder();
  }
  text += "\nExamples:\n";
  std::string_view examples = help->examples;
  for (std::size_t start = 0; start < examples.size();) {
    const std::size_t end = examples.find('\n', start);
    text += "  express-query " + std::string(examples.substr(start, end - start)) + "\n";
    start = end + 1;
  }
  return text +
         "\n"
         "Exit status: 0 done; 1 a number not on the list, or for refresh a complaint of\n"
         "the site, a block or parcels left unchecked; 3 a request failed after its retry;\n"
         "2 wrong usage, a refused number or a refused list file; 4 the output could not be\n"
         "written.\n";
}

}  // namespace eq::cli
