/*
 * Splits the open parcels into those to look up now and, for the rest, the wait in seconds until
 * the earliest falls due, capped at kRecheckAfter.
 */
#include "list/refresh_plan.h"

#include <algorithm>
#include <optional>

#include "parcels/schedule.h"

namespace eq::list {

Due WhatIsDue(const std::vector<parcels::Parcel>& open, std::int64_t now,
              const std::map<std::int64_t, std::int64_t>& notBefore) {
  Due due;
  due.next = kRecheckAfter;
  for (const parcels::Parcel& parcel : open) {
    const std::optional<std::int64_t> planned = parcels::DueWithin(parcel, parcels::kRulesAlone);
    if (!planned) continue;
    std::int64_t at = *planned;
    // A hold only postpones: planned 100, held until 160, now 130 leaves 30 seconds to wait.
    if (const auto held = notBefore.find(parcel.id); held != notBefore.end()) at = std::max(at, held->second);
    if (at <= now) {
      due.now.push_back(parcel.id);
    } else {
      due.next = std::min(due.next, std::chrono::seconds(at - now));
    }
  }
  return due;
}

}  // namespace eq::list
