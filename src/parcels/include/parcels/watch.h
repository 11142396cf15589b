// The watch: each parcel checked when its rules make it due, until every parcel is delivered,
// invalid or expired, or a stop comes.
#pragma once

#include <chrono>
#include <functional>

#include "parcels/refresh.h"
#include "parcels/schedule.h"
#include "parcels/store.h"

namespace eq::parcels {

struct WatchOptions {
  // The longest wait between two checks of one parcel; by default the rules alone decide.
  std::chrono::seconds every = kRulesAlone;
  // The first wait after a block, unless `every` is shorter.
  std::chrono::seconds firstBackoff{30 * 60};
  std::chrono::seconds longestBackoff{6 * 60 * 60};
  double jitter = 0.05;  // each back-off is longer or shorter by up to this share, at random
  // While it sleeps, the store's data version is looked at this often, so that a parcel added
  // by another process is checked at once.
  std::chrono::milliseconds poll{2000};
  // Parcels due this soon after the first are taken with it: the pace spaces their queries
  // anyway, and the watch wakes once for them rather than for each.
  std::chrono::seconds gather{60};
};

// The wait after a round that the site blocked `blockedRounds` times in a row: `every` (or the
// first back-off, when every is the rules'), doubled for each, never beyond the longest back-off
// (nor below that start); then moved by the jitter, where `random` in [0, 1) picks how much.
std::chrono::milliseconds NextWait(const WatchOptions& options, int blockedRounds, double random);

// A store that fails for good (read-only, a full disk, damaged) ends the watch; one that
// another process kept locked too long is tried again later.
enum class WatchEnd { AllDelivered, Stopped, StoreFailed };

// Each time some parcels were due and looked up, `roundDone` sees the result and the wait that
// follows (zero after the last). The time comes from `roundOptions.now`, the sleep from `stop`.
WatchEnd Watch(Store& store, const Lookup& lookup, RefreshEvents& events,
               const RoundOptions& roundOptions, const WatchOptions& options, Stop& stop,
               const std::function<void(const RoundResult&, std::chrono::milliseconds)>& roundDone);

}  // namespace eq::parcels
