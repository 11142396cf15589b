#include "parcels/watch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

namespace eq::parcels {

std::chrono::milliseconds NextWait(const WatchOptions& options, int blockedRounds, double random) {
  using std::chrono::milliseconds;
  const double every = static_cast<double>(milliseconds(options.every).count());
  const double longest =
      std::max(every, static_cast<double>(milliseconds(options.longestBackoff).count()));
  double wait = every;
  for (int i = 0; i < blockedRounds && wait < longest; ++i) wait *= 2;
  wait = std::min(wait, longest);
  wait *= 1.0 + options.jitter * (2.0 * random - 1.0);
  return milliseconds(static_cast<long long>(std::llround(wait)));
}

WatchEnd Watch(Store& store, const Lookup& lookup, RefreshEvents& events,
               const RoundOptions& roundOptions, const WatchOptions& options, Stop& stop,
               const std::function<void(const RoundResult&, std::chrono::milliseconds)>& roundDone) {
  std::mt19937 generator{std::random_device{}()};
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  RoundOptions round = roundOptions;
  round.stop = &stop;
  int blockedRounds = 0;
  for (;;) {
    const RoundResult result = RefreshRound(store, lookup, events, round);
    const bool stopped = result.stopped || stop.Requested();
    if (!result.storeError && !stopped && store.CountToRefresh() == 0) {
      roundDone(result, {});
      return WatchEnd::AllDelivered;
    }
    if (result.storeError && !result.storeError->busy()) {
      roundDone(result, {});
      return WatchEnd::StoreFailed;
    }
    if (stopped) {
      roundDone(result, {});
      return WatchEnd::Stopped;
    }
    blockedRounds = result.blocked ? blockedRounds + 1 : 0;
    const std::chrono::milliseconds wait = NextWait(options, blockedRounds, uniform(generator));
    roundDone(result, wait);
    if (stop.WaitFor(wait)) return WatchEnd::Stopped;
  }
}

}  // namespace eq::parcels
