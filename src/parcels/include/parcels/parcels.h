// The parcel list: parcels kept between runs, the events seen for each, and the state those
// events come to. Texts are UTF-8 (as the user typed them, which may hold bytes that are no
// UTF-8; they are kept as they are).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "query/query.h"

namespace eq::parcels {

// The store keeps each state by its name; a new one is added at the end.
enum class State {
  Pending, PickedUp, InTransit, OutForDelivery, Delivered, Exception, AwaitingPickup, Invalid,
  Expired
};

// "pending", "picked-up", "in-transit", "out-for-delivery", "delivered", "exception",
// "awaiting-pickup" (at a locker or a station, for the recipient to collect), "invalid" (the
// site called the number wrong, check after check) and "expired" (no news for a month): the
// last two are no longer checked, and come from the checks rather than from the events.
std::string_view StateName(State state);
std::optional<State> StateFromName(std::string_view name);

// What a parcel's events (oldest first) come to: the latest event that a rule recognises
// decides; pending with no events, in transit when no rule knows any of them or when one that
// no rule knows follows a pick-up. Advice (如有疑问请致电客服) is no event. A parcel awaiting
// pickup has the code to collect it with, when one of the lines of its wait gave one.
struct Standing {
  State state = State::Pending;
  std::string pickupCode;  // empty unless awaiting pickup
};
Standing DeriveStanding(const std::vector<std::string>& events);
State DeriveState(const std::vector<std::string>& events);

// The time that a status line begins with ("2013-01-28 16:20", seconds optional), and the rest
// of the line behind it; an empty time when the line begins with none.
struct EventTime {
  std::string_view time;
  std::string_view rest;
};
EventTime SplitEventTime(std::string_view line);

// Seconds since 1970-01-01 UTC.
std::int64_t UnixNow();

struct Parcel {
  std::int64_t id = 0;
  std::string courier;  // courier code
  std::string number;   // trailing spaces removed
  std::string title;
  State state = State::Pending;
  std::string latest;                     // the latest event; empty when there is none
  std::int64_t added = 0;                 // Unix seconds
  std::int64_t checked = 0;               // the last check; 0 when never
  std::int64_t changed = 0;               // the last time new events came; 0 when never
  std::optional<query::Kind> checkKind;   // what the last check came to
  std::string checkError;                 // why the last request failed, when known
  std::string pickupCode;                 // awaiting pickup: the code to collect it with
  std::optional<std::int64_t> due;        // the next check; none when it is no longer checked
  int misses = 0;                         // checks in a row that found no record of it
  // Whose parcel it is: settled when the courier was given, or once a candidate answered with a
  // record. Until then `courier` is the candidate to ask next and `candidates` are all of them,
  // likeliest first (empty once settled).
  bool courierSettled = true;
  std::vector<std::string> candidates;
};

struct Event {
  std::string line;
  std::int64_t seen = 0;  // when it was first seen, Unix seconds
};

// What one check of a parcel came to, as the store records it.
struct Check {
  query::Kind kind = query::Kind::NoAnswer;
  std::vector<std::string> lines;  // Result: the status lines (UTF-8)
  std::string error;               // a failed request: why, when known
};

// The number as the store keeps it and the query sends it: spaces, tabs and full-width spaces
// at either end removed.
using query::NormaliseNumber;

}  // namespace eq::parcels
