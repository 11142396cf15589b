// watch: each parcel checked when it is due, until none is left to track or a stop.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "command_rows.h"
#include "parcel_list.h"
#include "parcels/refresh.h"
#include "parcels/store.h"
#include "parcels/watch.h"
#include "platform/stop_signal.h"
#include "round_output.h"

namespace eq::cli {
namespace {

// Nobody reads what a watch whose output fails would say: it ends as if stopped.
class StopOrOutputFailure : public parcels::Stop {
 public:
  StopOrOutputFailure(parcels::Stop& stop, const Output& out) : stop_(stop), out_(out) {}
  bool Requested() override { return out_.failed() || stop_.Requested(); }
  bool WaitFor(std::chrono::milliseconds duration) override {
    return out_.failed() || stop_.WaitFor(duration);
  }

 private:
  parcels::Stop& stop_;
  const Output& out_;
};

}  // namespace

Done WatchWords(Options&, std::vector<std::string>& words) {
  if (!words.empty()) return Failed("watch takes no courier or numbers");
  return {};
}

int RunWatch(Options& options, Output& out) {
  // Before any thread starts, so that the signals reach the thread that waits for them.
  StopOrOutputFailure until(StopSignals::Install(), out);
  parcels::Store store = OpenStore(options);
  if (CountAll(store) == 0) {
    Say(kEmptyList);
    return kExitResult;
  }
  Shown events(options, out, true);
  parcels::WatchOptions watch;
  watch.every = options.every;
  const std::unique_ptr<parcels::Pacer> pacer = PacerOf(store, options, events);
  parcels::RoundOptions roundOptions = RoundOptionsOf(options);
  roundOptions.pacer = pacer.get();
  // A lock that another process held too long is said once, until a round gets through again.
  bool lockSaid = false;
  const auto roundDone = [&lockSaid](const parcels::RoundResult& round,
                                     std::chrono::milliseconds wait) {
    const bool busy = round.storeError && round.storeError->busy();
    if (round.storeError && !(busy && lockSaid)) {
      SayStoreFailure(round, busy ? "; the next round tries again" : "");
    }
    lockSaid = busy;
    Summarise(round);
    if (wait.count() > 0) {
      Note(std::string(round.blocked ? "backing off: " : "") + "next check in " + InWords(wait) + "\n");
    }
  };
  switch (parcels::Watch(store, QueryLookup(), events, roundOptions, watch, until, roundDone)) {
    case parcels::WatchEnd::AllDelivered:
      // Nothing left to refresh may also mean nothing there at all.
      if (CountAll(store) == 0) {
        Say(kEmptyList);
      } else {
        Note(NoneTrackedWords(store) + "\n");
      }
      return kExitResult;
    case parcels::WatchEnd::Stopped:
      Note("stopped\n");
      return kExitResult;
    case parcels::WatchEnd::StoreFailed:
      break;
  }
  return kExitUsage;
}

const CommandHelp kWatchHelp = {
    "[--db PATH] [--host HOST] watch [--every DURATION] [-j N]\n"
    "      [--pace N/min] [--json] [--captcha-timeout DURATION]\n"
    "      [--on-change COMMAND [--hook-timeout DURATION]]\n",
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
    "Exit status: 0 no parcel is left to track, or a stop ended the watch; 2 wrong\n"
    "usage or a refused list file, or the list failed during the watch; 4 the output\n"
    "could not be written.\n",
};

}  // namespace eq::cli
