// Refresh rounds one after another until every parcel is delivered or a stop comes.
#pragma once

#include <chrono>
#include <functional>

#include "parcels/refresh.h"
#include "parcels/store.h"

namespace eq::parcels {

struct WatchOptions {
  std::chrono::seconds every{30 * 60};
  std::chrono::seconds longestBackoff{6 * 60 * 60};
  double jitter = 0.05;  // each wait is longer or shorter by up to this share, at random
};

// The wait after a round: `every`, doubled for each round in a row that the site blocked, never
// beyond the longest back-off (nor below `every`); then moved by the jitter, where `random` in
// [0, 1) picks how much.
std::chrono::milliseconds NextWait(const WatchOptions& options, int blockedRounds, double random);

// A store that fails for good (read-only, a full disk, damaged) ends the watch; one that
// another process kept locked too long is tried again at the next round.
enum class WatchEnd { AllDelivered, Stopped, StoreFailed };

// `roundDone` sees every round's result, and the wait that follows it (zero after the last).
WatchEnd Watch(Store& store, const Lookup& lookup, RefreshEvents& events,
               const RoundOptions& roundOptions, const WatchOptions& options, Stop& stop,
               const std::function<void(const RoundResult&, std::chrono::milliseconds)>& roundDone);

}  // namespace eq::parcels
