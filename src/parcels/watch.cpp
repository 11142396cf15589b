#include "parcels/watch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "parcels/schedule.h"

namespace eq::parcels {
namespace {

using std::chrono::milliseconds;

// Parcels that were due and got no answer that a later try could not get either (no terminal
// for a captcha, nobody at it): tried again when their rules say, not at once.
class Deferred {
 public:
  void Forget(std::int64_t now) {
    std::erase_if(until_, [now](const auto& entry) { return entry.second <= now; });
  }
  void Add(const Parcel& parcel, std::int64_t now, std::chrono::seconds longest) {
    Parcel checked = parcel;
    checked.checked = now;
    const std::int64_t latest = now + static_cast<std::int64_t>(longest.count());
    until_[parcel.id] = std::min(latest, PlanFor(checked).due.value_or(latest));
  }
  bool Holds(std::int64_t id) const { return until_.count(id) != 0; }
  std::optional<std::int64_t> Earliest() const {
    std::optional<std::int64_t> earliest;
    for (const auto& [id, until] : until_) {
      if (!earliest || until < *earliest) earliest = until;
    }
    return earliest;
  }

 private:
  std::map<std::int64_t, std::int64_t> until_;
};

// Looks at the clock that a wait was reckoned from and at the steady one it is slept by, and
// tells when they went apart: the system clock was put forward or back (or the machine slept).
class ClockSteps {
 public:
  explicit ClockSteps(const std::function<std::int64_t()>& clock) : clock_(clock), last_(clock()) {}
  // After `slept` more: whether the clock moved other than that.
  bool Stepped(milliseconds slept) {
    const std::int64_t now = clock_();
    const std::int64_t drift = (now - last_) * 1000 - slept.count();
    last_ = now;
    // The clock counts whole seconds.
    return drift > kSlackMs || drift < -kSlackMs;
  }

 private:
  static constexpr std::int64_t kSlackMs = 2000;
  const std::function<std::int64_t()>& clock_;
  std::int64_t last_;
};

// Sleeps `wait` in steps of the poll; true when a stop came, and the sleep ends early when
// another process changed the list. Given the clock that the wait was reckoned from, it also
// ends when that clock was put forward or back meanwhile, since the wait is then wrong: the
// clock is looked at every `look` at least.
bool Sleep(Store& store, Stop& stop, milliseconds wait, milliseconds poll,
           const std::function<std::int64_t()>* clock, milliseconds look) {
  std::optional<std::int64_t> version;
  try {
    version = store.DataVersion();
  } catch (const StoreError&) {
  }
  std::optional<ClockSteps> steps;
  if (clock != nullptr) steps.emplace(*clock);
  while (wait.count() > 0) {
    milliseconds step = std::min(wait, poll);
    if (steps) step = std::min(step, look);
    if (stop.WaitFor(step)) return true;
    wait -= step;
    if (steps && steps->Stepped(step)) return stop.Requested();
    try {
      if (version && store.DataVersion() != *version) return false;
    } catch (const StoreError&) {
    }
    // A list removed or replaced meanwhile ends the watch at once, not at its next round.
    try {
      store.EnsureStillThere();
    } catch (const StoreError&) {
      return false;
    }
  }
  return stop.Requested();
}

// A parcel whose last check lies this far ahead of the clock was planned by a clock that has
// gone back since.
constexpr std::int64_t kCheckedAhead = 60;

// Due now, rather than when the clock comes back to its plan: it would wait out the step on top.
bool CheckedAhead(const Parcel& parcel, std::int64_t now) {
  return parcel.checked > now + kCheckedAhead;
}

// The parcels due within the gather, and those checked ahead of the clock.
std::vector<Parcel> DueNow(Store& store, std::int64_t now, const WatchOptions& options) {
  std::vector<Parcel> due;
  for (Parcel& parcel : store.ParcelsToRefresh()) {
    const std::optional<std::int64_t> at = DueWithin(parcel, options.every);
    if (at && (*at <= now + options.gather.count() || CheckedAhead(parcel, now))) {
      due.push_back(std::move(parcel));
    }
  }
  return due;
}

// About a minute of queries at the pace, and no fewer than the round's jobs: a parcel that comes
// due meanwhile waits no longer than that for a long list's turn.
std::size_t RoundSize(const RoundOptions& round) {
  std::size_t size = static_cast<std::size_t>(std::max(1, round.jobs));
  if (round.pacer != nullptr) {
    if (const std::optional<PaceState> pace = round.pacer->Now(); pace && pace->spacingMs > 0) {
      size = std::max<std::size_t>(size, static_cast<std::size_t>(60000 / pace->spacingMs));
    }
  } else {
    size = std::numeric_limits<std::size_t>::max();
  }
  return size;
}

// The `size` parcels due the longest, leaving out those deferred.
std::vector<std::int64_t> MostOverdue(std::vector<Parcel> due, const Deferred& deferred,
                                      std::chrono::seconds every, std::size_t size) {
  std::erase_if(due, [&](const Parcel& parcel) { return deferred.Holds(parcel.id); });
  std::stable_sort(due.begin(), due.end(), [&](const Parcel& a, const Parcel& b) {
    return DueWithin(a, every).value_or(0) < DueWithin(b, every).value_or(0);
  });
  if (due.size() > size) due.resize(size);
  std::vector<std::int64_t> ids;
  for (const Parcel& parcel : due) ids.push_back(parcel.id);
  return ids;
}

// The earliest due time of a tracked parcel not deferred, `now` for one checked ahead of the
// clock; none when none is tracked.
std::optional<std::int64_t> NextCheck(Store& store, std::int64_t now, std::chrono::seconds every,
                                      const Deferred& deferred) {
  std::optional<std::int64_t> next;
  for (const Parcel& parcel : store.ParcelsToRefresh()) {
    if (deferred.Holds(parcel.id)) continue;
    std::optional<std::int64_t> at = DueWithin(parcel, every);
    if (at && CheckedAhead(parcel, now)) at = now;
    if (at && (!next || *at < *next)) next = at;
  }
  return next;
}

}  // namespace

milliseconds NextWait(const WatchOptions& options, int blockedRounds, double random) {
  const double every = static_cast<double>(
      milliseconds(options.every < kRulesAlone ? options.every : options.firstBackoff).count());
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
               const std::function<void(const RoundResult&, milliseconds)>& roundDone) {
  std::mt19937 generator{std::random_device{}()};
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  RoundOptions round = roundOptions;
  round.stop = &stop;
  round.pick = RoundOptions::Pick::Tracked;
  int blockedRounds = 0;
  Deferred deferred;
  for (;;) {
    const std::int64_t now = round.now();
    deferred.Forget(now);
    RoundResult result;
    bool looked = false;
    try {
      store.EnsureStillThere();
      round.only = MostOverdue(DueNow(store, now, options), deferred, options.every, RoundSize(round));
    } catch (const StoreError& error) {
      result.storeError = error;
    }
    if (!round.only.empty()) {
      result = RefreshRound(store, lookup, events, round);
      looked = true;
      // While it sleeps, nothing of the list is left in its WAL for a file put in its place.
      try {
        store.EmptyWal();
      } catch (const StoreError&) {
      }
    }
    const bool stopped = result.stopped || stop.Requested();
    const bool storeFailed = result.storeError.has_value();
    // A round takes time of its own: the next wait counts from its end.
    const std::int64_t after = round.now();
    if (!result.blocked && !stopped) {
      for (const std::vector<Parcel>* left : {&result.skipped, &result.unchecked}) {
        for (const Parcel& parcel : *left) deferred.Add(parcel, after, options.every);
      }
    }
    // Every tracked parcel has a due time: none left means none is tracked.
    std::optional<std::int64_t> next;
    if (!storeFailed && !stopped) {
      try {
        next = NextCheck(store, after, options.every, deferred);
        if (!next && store.CountToRefresh() == 0) {
          if (looked) roundDone(result, {});
          return WatchEnd::AllDelivered;
        }
      } catch (const StoreError& error) {
        result.storeError = error;
      }
    }
    if (result.storeError && !result.storeError->busy()) {
      roundDone(result, {});
      return WatchEnd::StoreFailed;
    }
    if (stopped) {
      if (looked) roundDone(result, {});
      return WatchEnd::Stopped;
    }
    milliseconds wait{0};
    bool untilDue = false;  // reckoned from the clock, rather than a back-off
    if (result.blocked) {
      wait = NextWait(options, ++blockedRounds, uniform(generator));
    } else if (result.storeError) {
      // Locked by another process past the busy time-out: a while later.
      wait = NextWait(options, 0, uniform(generator));
    } else {
      if (looked) blockedRounds = 0;
      const std::optional<std::int64_t> held = deferred.Earliest();
      if (!next || (held && *held < *next)) next = held;
      if (!next) next = after + static_cast<std::int64_t>(options.firstBackoff.count());
      wait = std::chrono::seconds(std::max<std::int64_t>(0, *next - after));
      untilDue = true;
    }
    if (looked || result.storeError) roundDone(result, wait);
    const milliseconds look = std::min<milliseconds>(options.every, std::chrono::minutes(1));
    if (Sleep(store, stop, wait, options.poll, untilDue ? &round.now : nullptr, look)) {
      return WatchEnd::Stopped;
    }
  }
}

}  // namespace eq::parcels
