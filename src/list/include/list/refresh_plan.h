// When the desktop list looks its parcels up: each parcel's next check as the watch's rules set
// it, and the parcels held back since a round left them.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "parcels/parcels.h"

namespace eq::list {

// A parcel a round left unchecked (no captcha code, a block) is held back this long; an idle
// worker with nothing due looks again after it at the latest.
inline constexpr std::chrono::seconds kRecheckAfter{30 * 60};

struct Due {
  std::vector<std::int64_t> now;  // the parcels to look up at once, in the order given
  std::chrono::seconds next{0};   // when the next one falls due, counted from `now`
};

// Of the parcels still open (ParcelsToRefresh), the ones due at `now` (Unix seconds).
// `notBefore` holds back the parcels that a round left unchecked (one that waits for a captcha
// code, the rest of a blocked round) until the time given, so they are not asked for again and
// again.
Due WhatIsDue(const std::vector<parcels::Parcel>& open, std::int64_t now,
              const std::map<std::int64_t, std::int64_t>& notBefore = {});

}  // namespace eq::list
