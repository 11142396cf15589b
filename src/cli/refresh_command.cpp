// refresh: one round over the parcels that are due, or every tracked one, or those named.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/format.h"
#include "cli/table.h"
#include "command_rows.h"
#include "parcel_list.h"
#include "parcels/refresh.h"
#include "parcels/store.h"
#include "plain_words.h"
#include "round_output.h"

namespace eq::cli {
namespace {

using parcels::Parcel;

// The parcels named to refresh, whatever their state: each courier's parcel of a number unless
// the courier is named too.
struct Named {
  std::vector<std::int64_t> ids;
  int status = kExitResult;
};

Named NamedParcels(parcels::Store& store, const Options& options) {
  const Numbers read = ReadNumbers(options, *options.command, "; not refreshed");
  Named named{{}, read.status};
  const std::string courier = NamedCourier(options);
  store.Snapshot([&] {
    for (const std::string& number : read.numbers) {
      const std::vector<Parcel> found = store.FindByNumber(number, courier);
      if (found.empty()) {
        Say(NotOnTheList(store, number, courier));
        named.status = Worse(named.status, kExitComplaint);
      }
      for (const Parcel& parcel : found) named.ids.push_back(parcel.id);
    }
  });
  return named;
}

}  // namespace

Done RefreshWords(Options& options, std::vector<std::string>& words) {
  if (const Done courier = CourierInFront(options, words, "refresh"); courier.failed()) return courier;
  if (options.all && !words.empty()) return Failed("--all and tracking numbers exclude each other");
  return NumbersOrStandardInput(options, words);
}

int RunRefresh(Options& options, Output& out) {
  parcels::Store store = OpenStore(options);
  parcels::RoundOptions roundOptions = RoundOptionsOf(options);
  const bool namedAny = !options.numbers.empty() || options.numbersFromStdin;
  int status = kExitResult;
  if (namedAny) {
    const Named named = NamedParcels(store, options);
    if (named.ids.empty()) return named.status;
    roundOptions.only = named.ids;
    status = named.status;
  } else {
    roundOptions.pick = options.all ? parcels::RoundOptions::Pick::Tracked
                                    : parcels::RoundOptions::Pick::Due;
    roundOptions.longest = options.every;
  }
  Shown events(options, out, false);
  const std::unique_ptr<parcels::Pacer> pacer = PacerOf(store, options, events);
  roundOptions.pacer = pacer.get();
  const parcels::RoundResult round = parcels::RefreshRound(store, QueryLookup(), events, roundOptions);
  if (round.storeError) {
    SayStoreFailure(round);
    Summarise(round);
    return kExitUsage;
  }
  if (!namedAny && round.checked == 0 && round.unchecked.empty() && round.skipped.empty()) {
    // Nothing to look up may also mean nothing there at all.
    if (CountAll(store) == 0) {
      Say(kEmptyList);
      return status;
    }
    if (roundOptions.pick == parcels::RoundOptions::Pick::Due) {
      const std::optional<std::int64_t> next = store.NextDue(options.every);
      Note(next ? "nothing is due; the next check is at " + LocalTime(*next) +
                      "; refresh --all checks every parcel now\n"
                : NoneTrackedWords(store) + "\n");
      return status;
    }
  }
  Summarise(round);
  SayHostHint(options, round.kinds);
  return Worse(status, RefreshStatus(round));
}

const CommandHelp kRefreshHelp = {
    "[--db PATH] [--host HOST] refresh [-j N] [--pace N/min]\n"
    "      [--json] [--all | [COURIER] NUMBER...]\n",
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
    "Exit status: 0 every parcel looked up got its tracking result; 1 a number not on\n"
    "the list, a block, parcels left unchecked, or the site complained of a number:\n"
    "\"no record yet\" too, which a parcel just handed in often gets for a day, so\n"
    "that --all returns 1 while any parcel has no record; 2 wrong usage, a refused\n"
    "number or a refused list file; 3 a request failed after its retry; 4 the output\n"
    "could not be written.\n",
};

}  // namespace eq::cli
