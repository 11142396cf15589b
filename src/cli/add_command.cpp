// add: parcels put on the list, each new one looked up once.
#include <optional>
#include <string>
#include <vector>

#include "cli/format.h"
#include "command_rows.h"
#include "parcel_list.h"
#include "parcels/store.h"
#include "plain_words.h"
#include "round_output.h"

namespace eq::cli {

Done AddWords(Options& options, std::vector<std::string>& words) {
  if (words.empty()) return Failed("add needs a courier and tracking numbers");
  options.courier = words.front();
  words.erase(words.begin());
  if (words.empty()) return Failed("add needs tracking numbers after the courier");
  return NumbersOrStandardInput(options, words);
}

int RunAdd(Options& options, Output& out) {
  const std::optional<int> row = FindCourier(options.courier);
  if (!row) return UsageError(UnknownCourier(options.courier), *options.command);
  const std::string code = CourierCodeOf(*row);
  const Numbers read = ReadNumbers(options, *options.command, "; not added");
  if (read.numbers.empty()) return read.status;
  parcels::Store store = OpenStore(options);
  std::vector<Added> added;
  try {
    for (const std::string& number : read.numbers) {
      const parcels::AddResult one = store.Add(code, number, options.title, parcels::UnixNow());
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
    "[--db PATH] [--host HOST] add COURIER NUMBER...\n"
    "      [--title TEXT]\n"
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
    "Exit status: 0 the parcels are on the list (a first lookup that failed is said,\n"
    "and the parcel waits for its next check); 2 wrong usage, a refused number or a\n"
    "refused list file; 4 the output could not be written.\n",
};

}  // namespace eq::cli
