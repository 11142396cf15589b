// The rules of the next check: one table, the first row that fits decides. The intervals come
// from how parcels in China move: trunk hubs scan every few hours day and night, a parcel at
// the delivery outlet goes out with the morning's run, and couriers deliver by day.
#include "parcels/schedule.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace eq::parcels {
namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// China keeps one time zone and no summer time.
constexpr std::int64_t kChinaOffset = 8 * kHour;
// Couriers deliver from about 07:00 to 22:00: outside that nothing is brought to the door.
constexpr std::int64_t kRoundsStart = 7 * kHour;
constexpr std::int64_t kRoundsEnd = 22 * kHour;

// Words of an outlet that delivers to the door, in the event of a parcel's arrival there: the
// last stop before it goes out (快件已到达【朝阳望京营业部】).
constexpr auto kLastStops = std::to_array<std::string_view>(
    {"营业部", "营业点", "营业厅", "营业网点", "网点", "服务部", "服务点", "分部", "站点"});

// Whether the latest event names the outlet behind one of `words`: arrived there, or on the
// way to it (已发出，下一站【朝阳望京营业部】).
template <std::size_t N>
bool NamesLastStop(const Parcel& parcel, const std::array<std::string_view, N>& words) {
  if (parcel.state != State::InTransit) return false;
  const std::string_view latest = parcel.latest;
  for (const std::string_view word : words) {
    const std::size_t at = latest.find(word);
    if (at == std::string_view::npos) continue;
    const std::string_view behind = latest.substr(at + word.size());
    if (std::any_of(kLastStops.begin(), kLastStops.end(),
                    [&](std::string_view stop) { return behind.find(stop) != std::string_view::npos; })) {
      return true;
    }
  }
  return false;
}

constexpr auto kArrived = std::to_array<std::string_view>({"到达", "抵达"});
constexpr auto kBoundFor = std::to_array<std::string_view>({"下一站", "发往"});
// Words of a scan out of a place (【杭州转运中心】已发出，下一站【…】).
constexpr auto kLeft = std::to_array<std::string_view>({"发出", "下一站", "发往"});

bool AtLastStop(const Parcel& parcel) { return NamesLastStop(parcel, kArrived); }
bool BoundForLastStop(const Parcel& parcel) { return NamesLastStop(parcel, kBoundFor); }

bool OnItsWay(State state) { return state == State::PickedUp || state == State::InTransit; }

bool LeftAPlace(const Parcel& parcel) {
  const std::string_view latest = parcel.latest;
  return parcel.state == State::InTransit &&
         std::any_of(kLeft.begin(), kLeft.end(),
                     [&](std::string_view word) { return latest.find(word) != std::string_view::npos; });
}

// After a scan that begins a leg, the next scan is hours off: the first check waits
// kLegTakes from the scan's being seen, and the usual kBetweenHubs after that.
constexpr std::int64_t kBetweenHubs = 3 * kHour;
constexpr std::int64_t kLegTakes = 5 * kHour;
bool LegBegun(const Parcel& parcel) { return parcel.checked - parcel.changed < kLegTakes; }
std::optional<std::int64_t> AfterTheLeg(const Parcel& parcel) {
  return std::max(parcel.checked + kBetweenHubs, parcel.changed + kLegTakes);
}

// News within the day: a parcel out for delivery, or at its last stop, longer than that waits
// for something that did not happen as usual (a scan forgotten, a delivery put off).
bool Fresh(const Parcel& parcel) { return parcel.checked - LastNews(parcel) < kDay; }

bool WrongAnswer(const Parcel& parcel) {
  return parcel.latest.empty() && (parcel.checkKind == query::Kind::WrongNumber ||
                                   parcel.checkKind == query::Kind::BadInput);
}

// The time of day (seconds) of China time at `unixSeconds`.
std::int64_t TimeOfDay(std::int64_t unixSeconds) {
  return (((unixSeconds + kChinaOffset) % kDay) + kDay) % kDay;
}

// `wait` after the check, or the next start of the delivery rounds when that is sooner and the
// check fell outside them: a door step that cannot come at night is not asked for at night.
std::int64_t ByDay(std::int64_t checked, std::int64_t wait, std::int64_t night) {
  const std::int64_t hour = TimeOfDay(checked);
  if (hour >= kRoundsStart && hour < kRoundsEnd) return checked + wait;
  const std::int64_t untilStart = hour < kRoundsStart ? kRoundsStart - hour : kDay - hour + kRoundsStart;
  return checked + std::min(untilStart, night);
}

// The next start of the rounds after an arrival at the outlet seen in the evening, from
// kLastRunIn on, when the day's runs are out: the parcel goes with the morning's. None for an
// arrival by day.
constexpr std::int64_t kLastRunIn = 16 * kHour;

// The hour an event's own time gives (its "16:20"), when it begins with one.
std::optional<std::int64_t> HourOfEvent(std::string_view line) {
  const std::string_view time = SplitEventTime(line).time;
  const std::size_t space = time.find_last_of(" T");
  if (space == std::string_view::npos) return std::nullopt;  // no time, or none at all
  std::int64_t hour = 0;
  for (std::size_t i = space + 1; i < time.size() && time[i] != ':'; ++i) hour = hour * 10 + (time[i] - '0');
  return hour;
}

// The arrival's hour is the event's own, which the site gives as it happened; the check that saw
// it may have come hours later, when the morning's run has begun already.
std::optional<std::int64_t> MorningRunAfter(const Parcel& parcel) {
  const auto byDay = [](std::int64_t timeOfDay) {
    return timeOfDay >= kRoundsStart && timeOfDay < kLastRunIn;
  };
  const std::int64_t seen = TimeOfDay(parcel.changed);
  const std::int64_t arrived = HourOfEvent(parcel.latest).value_or(seen / kHour) * kHour;
  if (byDay(arrived) || byDay(seen)) return std::nullopt;
  return parcel.changed + (seen < kRoundsStart ? kRoundsStart - seen : kDay - seen + kRoundsStart);
}

// The wait that doubles with each check in a row that found no record, up to `longest`.
std::int64_t Doubling(int misses, std::int64_t first, std::int64_t longest) {
  std::int64_t wait = first;
  for (int i = 1; i < misses && wait < longest; ++i) wait *= 2;
  return std::min(wait, longest);
}

struct Rule {
  std::string_view words;
  bool (*fits)(const Parcel&);
  // The next check; none: never again, the parcel taking `retire`.
  std::optional<std::int64_t> (*next)(const Parcel&);
  State retire = State::Pending;  // used when `next` gives none and this is Invalid or Expired
};

constexpr std::optional<std::int64_t> Never(const Parcel&) { return std::nullopt; }

// First fitting row decides; the reasons stand beside each.
constexpr Rule kRules[] = {
    // Nothing more happens to it.
    {"delivered", [](const Parcel& p) { return p.state == State::Delivered; }, Never},
    {"retired", [](const Parcel& p) { return p.state == State::Invalid || p.state == State::Expired; },
     Never},
    // Couriers keep a parcel's record for about a month; one silent that long will not move.
    {"no news for 30 days", [](const Parcel& p) { return p.checked - LastNews(p) >= kExpiredAfter; },
     Never, State::Expired},
    // A new parcel is looked up at once.
    {"never checked", [](const Parcel& p) { return p.checked == 0; },
     [](const Parcel& p) -> std::optional<std::int64_t> { return p.added; }},
    // A number typed wrong stays wrong: a few checks a day apart rule out a slip of the site.
    {"wrong number, asked enough",
     [](const Parcel& p) { return WrongAnswer(p) && p.misses >= kWrongNumberChecks; }, Never,
     State::Invalid},
    {"wrong number", WrongAnswer,
     [](const Parcel& p) -> std::optional<std::int64_t> { return p.checked + kDay; }},
    // A number is often given before the courier collects the parcel: the first scan comes
    // hours later, or a day late when it was handed over in the evening.
    {"no record yet", [](const Parcel& p) { return p.state == State::Pending; },
     [](const Parcel& p) -> std::optional<std::int64_t> {
       // Wrong numbers have their rows above: a pending parcel's misses are no-record answers.
       return p.checked + Doubling(p.checkKind == query::Kind::NoRecord ? p.misses : 1, kHour,
                                   12 * kHour);
     }},
    // At the door within hours, by day: a check every 28 min hears of it within half an hour.
    {"out for delivery", [](const Parcel& p) { return p.state == State::OutForDelivery && Fresh(p); },
     [](const Parcel& p) -> std::optional<std::int64_t> { return ByDay(p.checked, 28 * kMinute, 3 * kHour); }},
    {"out for delivery since yesterday", [](const Parcel& p) { return p.state == State::OutForDelivery; },
     [](const Parcel& p) -> std::optional<std::int64_t> { return p.checked + 3 * kHour; }},
    // At the outlet in the evening: nothing goes out before the morning's run.
    {"at the last stop for the night",
     [](const Parcel& p) {
       if (!AtLastStop(p) || !Fresh(p)) return false;
       const std::optional<std::int64_t> morning = MorningRunAfter(p);
       return morning && p.checked < *morning;
     },
     [](const Parcel& p) { return MorningRunAfter(p); }},
    // At the outlet, it goes out with the next run: its going out heard of within half an hour.
    {"at the last stop", [](const Parcel& p) { return AtLastStop(p) && Fresh(p); },
     [](const Parcel& p) -> std::optional<std::int64_t> { return ByDay(p.checked, 28 * kMinute, 3 * kHour); }},
    // On its last leg: its arrival at the outlet, and soon the run out, should not be seen late.
    {"bound for the last stop", [](const Parcel& p) { return BoundForLastStop(p) && Fresh(p); },
     [](const Parcel& p) -> std::optional<std::int64_t> { return p.checked + 2 * kHour; }},
    // Settled by people, over days.
    {"exception", [](const Parcel& p) { return p.state == State::Exception; },
     [](const Parcel& p) -> std::optional<std::int64_t> { return p.checked + 6 * kHour; }},
    // The recipient collects it and knows it; what the list can tell is a return.
    {"awaiting pickup", [](const Parcel& p) { return p.state == State::AwaitingPickup; },
     [](const Parcel& p) -> std::optional<std::int64_t> { return p.checked + 3 * kHour; }},
    // It has stopped; when it moves again, some hours more cost little.
    {"stuck", [](const Parcel& p) { return OnItsWay(p.state) && StuckDays(p, p.checked) > 0; },
     [](const Parcel& p) -> std::optional<std::int64_t> { return p.checked + 6 * kHour; }},
    // Collected: it leaves the outlet with the evening's dispatch, hours later.
    {"just picked up", [](const Parcel& p) { return p.state == State::PickedUp && LegBegun(p); }, AfterTheLeg},
    // On the road or in the air between two cities: the arrival is hours off.
    {"just left a place", [](const Parcel& p) { return LeftAPlace(p) && LegBegun(p); }, AfterTheLeg},
    // Between hubs: a scan every few hours, day and night.
    {"on its way", [](const Parcel&) { return true; },
     [](const Parcel& p) -> std::optional<std::int64_t> { return p.checked + kBetweenHubs; }},
};

}  // namespace

bool IsTracked(State state) {
  return state != State::Delivered && state != State::Invalid && state != State::Expired;
}

std::int64_t LastNews(const Parcel& parcel) {
  return parcel.changed != 0 ? parcel.changed : parcel.added;
}

int StuckDays(const Parcel& parcel, std::int64_t now) {
  if (!OnItsWay(parcel.state)) return 0;
  const std::int64_t quiet = now - LastNews(parcel);
  return quiet >= kStuckAfter ? static_cast<int>(quiet / kDay) : 0;
}

Plan PlanFor(const Parcel& parcel) {
  for (const Rule& rule : kRules) {
    if (!rule.fits(parcel)) continue;
    Plan plan;
    plan.rule = rule.words;
    plan.due = rule.next(parcel);
    plan.state = !plan.due && rule.retire != State::Pending ? rule.retire : parcel.state;
    return plan;
  }
  return {};
}

std::optional<std::int64_t> DueWithin(const Parcel& parcel, std::chrono::seconds longest) {
  if (!parcel.due || !IsTracked(parcel.state)) return std::nullopt;
  if (parcel.checked == 0) return parcel.due;
  return std::min(*parcel.due, parcel.checked + static_cast<std::int64_t>(longest.count()));
}

}  // namespace eq::parcels
