// add: parcels put on the list, each new one looked up once.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/format.h"
#include "query/courier_shapes.h"
#include "text/caret_form.h"
#include "command_rows.h"
#include "parcel_list.h"
#include "parcels/store.h"
#include "plain_words.h"
#include "round_output.h"

namespace eq::cli {

namespace {

// A number given without its courier goes on the list with the couriers its shape points to,
// to be asked in turn; one with none is refused. The words say why.
std::string NoCandidateWords(std::string_view number, const query::Ranking& ranking) {
  std::string words = text::CaretForm(number) + ": ";
  if (const std::optional<query::CourierMatch> other = ranking.NotServed()) {
    words += std::string(other->name) + ", which this site does not track";
  } else {
    words += "no courier's numbers have this shape; name its courier (add COURIER NUMBER)";
  }
  return words + "; not added";
}

// The parcel of this number whose courier is not settled, when the list has one.
std::optional<parcels::Parcel> Unsettled(parcels::Store& store, std::string_view number) {
  for (const parcels::Parcel& parcel : store.FindByNumber(number)) {
    if (!parcel.courierSettled) return parcel;
  }
  return std::nullopt;
}

}  // namespace

// The first word is the courier when it names one; otherwise every word is a number whose
// courier is to be found.
Done AddWords(Options& options, std::vector<std::string>& words) {
  if (words.empty()) return Failed("add needs tracking numbers, with their courier before them if you like");
  if (TakeCourierOrMistyped(options, words) && words.empty()) {
    return Failed("add needs tracking numbers after the courier");
  }
  return NumbersOrStandardInput(options, words);
}

int RunAdd(Options& options, Output& out) {
  std::string code;
  if (!options.courier.empty()) {
    const std::optional<int> row = FindCourier(options.courier);
    if (!row) return UsageError(UnknownCourier(options.courier), *options.command);
    code = CourierCodeOf(*row);
  }
  Numbers read = ReadNumbers(options, *options.command, "; not added");
  if (read.numbers.empty()) return read.status;
  parcels::Store store = OpenStore(options);
  std::vector<Added> added;
  try {
    for (const std::string& number : read.numbers) {
      if (!code.empty()) {
        const std::optional<parcels::Parcel> was = Unsettled(store, number);
        const parcels::AddResult one = store.Add(code, number, options.title, parcels::UnixNow());
        // A courier given settles a parcel whose courier was being searched: it moves, and is
        // looked up again as a new one.
        if (one.settled && was) {
          added.push_back({true, one.parcel, Heading(*was)});
        } else {
          added.push_back({one.added, one.parcel, {}});
        }
        continue;
      }
      const query::Ranking ranking = query::RankCouriers(number);
      std::vector<std::string> candidates;
      for (const query::CourierMatch& c : ranking.Candidates()) candidates.emplace_back(c.code);
      if (candidates.empty()) {
        Say(NoCandidateWords(number, ranking));
        read.status = kExitUsage;
        continue;
      }
      const parcels::AddResult one =
          store.AddUnsettled(candidates, number, options.title, parcels::UnixNow());
      added.push_back({one.added, one.parcel, {}});
    }
  } catch (const parcels::StoreError&) {
    // What was added before the store failed stays, and is said.
    for (const Added& one : added) {
      if (one.added) out.Text("added " + Heading(one.parcel) + "\n");
    }
    throw;
  }
  return Worse(read.status, LookUpAdded(store, options, out, added));
}

const CommandHelp kAddHelp = {
    "[--db PATH] [--host HOST] add [COURIER] NUMBER...\n"
    "      [--title TEXT]\n"
    "[--db PATH] [--host HOST] add [COURIER] -\n",
    "puts parcels on the list and looks each new one up once",
    "Puts the parcels on the list and looks each new one up once, -j at a time\n"
    "(default 4). COURIER is as for the one-shot form: a display name (圆通,\n"
    "圆通速递), a code (yuantong), an abbreviation (yto) or a row number; \"-\" reads\n"
    "the numbers from standard input, one a line. A parcel already on the list is\n"
    "left as it was.\n"
    "\n"
    "Without COURIER each number's couriers by its shape (see detect) are asked in\n"
    "turn, at most 3 queries, and the one that answered is said: \"added 中通\n"
    "(zhongtong, found) ...\". A number none of them has a record of yet goes on the\n"
    "list with its candidates (list shows \"中通?\"), and each later check asks the\n"
    "next one until one answers. A number with no candidate is refused. Adding it\n"
    "with its courier settles it.\n",
    "  --title TEXT       a name of your own for the parcels added\n"
    "  -j N               lookups open at a time (1 to 32, default 4)\n"
    "  --pace N/min       queries a minute to the host, for every process (default 12)\n",
    "add 圆通 YT1234567890 --title 生日礼物\n"
    "add sf SF1234567890 SF1234567891\n"
    "add 75100000000001\n",
    "Exit status: 0 the parcels are on the list (a first lookup that failed is said,\n"
    "and the parcel waits for its next check); 2 wrong usage, a refused number or a\n"
    "refused list file; 4 the output could not be written.\n",
};

}  // namespace eq::cli
