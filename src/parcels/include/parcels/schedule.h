// When each parcel is looked at next: one table of rules, read from its state and its history,
// so that a parcel costs queries when something is about to happen to it and not otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "parcels/parcels.h"

namespace eq::parcels {

// A parcel that has not moved for this long is stuck: named in the list, told once, and from
// then on checked once a day.
inline constexpr std::int64_t kStuckAfter = 3 * 24 * 60 * 60;
// A parcel at a locker or a station this long without news is no longer checked: the
// recipient knows where it is.
inline constexpr std::int64_t kWaitedEnough = 3 * 24 * 60 * 60;
// One with no news for this long is expired, and no longer checked.
inline constexpr std::int64_t kExpiredAfter = 30 * 24 * 60 * 60;
// A wrong number is asked this many times before it is invalid.
inline constexpr int kWrongNumberChecks = 3;
// A longest wait between two checks that leaves every rule as it is.
inline constexpr std::chrono::seconds kRulesAlone{400 * 24 * 60 * 60};

// What the rules make of a parcel as its last check left it (`parcel.checked` is the time they
// plan from; a parcel never checked is due when it was added). `events` are the parcel's events,
// oldest first, its latest among them: where the words of an outlet are not enough, the places
// before it tell the last stop, and a failed try is told from a trouble on the way. Without
// them the latest event's words alone are read.
struct Plan {
  std::optional<std::int64_t> due;  // Unix seconds; none: it is not checked again
  State state = State::Pending;     // its state: Invalid or Expired when the rules retire it
  std::string_view rule;            // the rule that decided, in a few words
};
Plan PlanFor(const Parcel& parcel, std::span<const std::string> events = {});

// Delivered, invalid and expired parcels are no longer checked; a parcel in any other state is
// tracked, while the rules give it a next check (one left waiting for days has none: WaitedDays).
bool IsTracked(State state);

// The whole days a parcel at a locker or a station had waited without news when the rules
// stopped checking it (kWaitedEnough); 0 while it is checked, and for any other parcel.
int WaitedDays(const Parcel& parcel);

// The latest news of a parcel: its last change, or when it was added.
std::int64_t LastNews(const Parcel& parcel);

// Whole days without news of a parcel that is on its way, from kStuckAfter on; 0 when it is
// not stuck.
int StuckDays(const Parcel& parcel, std::int64_t now);

// A parcel's next check, no later than `longest` after its last one (the watch's --every).
std::optional<std::int64_t> DueWithin(const Parcel& parcel, std::chrono::seconds longest);

}  // namespace eq::parcels
