// The rules of the next check: one table, the first row that fits decides. The intervals come
// from how parcels in China move, as real timelines show: hubs scan day and night, a parcel goes
// out from its outlet within the hour of its arrival on one of the day's runs, is at the door
// hours later, and is collected from a locker or a station within hours.
#include "parcels/schedule.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace eq::parcels {
namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// China keeps one time zone and no summer time.
constexpr std::int64_t kChinaOffset = 8 * kHour;
// Couriers go out on their rounds from 06:00 to 21:00 and are at doors until about 23:00:
// outside that nothing goes out, nor is brought to the door.
constexpr std::int64_t kRunsStart = 6 * kHour;
constexpr std::int64_t kRunsEnd = 21 * kHour;
constexpr std::int64_t kDoorsEnd = 23 * kHour;
// Lockers and stations are emptied by their recipients from the morning on.
constexpr std::int64_t kCollectingStart = 7 * kHour;

// ---- Places ----------------------------------------------------------------------------------
// The last stop is the outlet that delivers to the door. Couriers name it in many ways (营业部,
// 营业点, 网点, …店, 揽投部, 星配站, …公司, or a bare name: 【九江星子】); what tells it for sure is
// the timeline: the first place past the trunk's hubs.

// Words of a hub of the trunk network, or of a place on the way between countries.
constexpr auto kHubWords = std::to_array<std::string_view>(
    {"转运", "中转", "集散", "分拨", "分拣", "处理中心", "枢纽", "中心", "互换局", "海关", "口岸", "经转", "航空"});
// Words of an outlet that delivers to the door, wherever it stands in the timeline.
constexpr auto kOutletWords = std::to_array<std::string_view>(
    {"营业部", "营业点", "营业厅", "营业网点", "网点", "服务部", "服务点", "分部", "站点", "揽投部", "投递部",
     "投递局", "投递站", "配送站", "星配站", "公司", "店", "站"});
// A region is no place to deliver from: 发往西安市 names the city, whose hub comes next.
constexpr auto kRegionEnds = std::to_array<std::string_view>({"市", "省", "地区", "国"});
// Words of no place at all: 已发往下一站.
constexpr auto kNoPlace = std::to_array<std::string_view>({"下一站", "下一目的地", "下一", "目的地"});

// Words before the place a parcel arrived at (快件到达 【北京顺义集散中心】), and after it
// (【虹口转运中心】 已收入, 在【渝北营业部】收货完成).
constexpr auto kArrivedAt = std::to_array<std::string_view>({"到达", "抵达", "进入", "到【"});
constexpr auto kArrivedAfter = std::to_array<std::string_view>({"已收入", "收货完成", "到件"});
// Words before the place a parcel is bound for (发往 【…】, 下一站 【…】, 本次转运目的地：…).
constexpr auto kBoundFor = std::to_array<std::string_view>({"发往", "下一站", "前往", "目的地"});
// Words before the place a parcel left (离开【…】, 从【…】发出), and after it (【…】已发出, 在【…】装车).
constexpr auto kLeftFrom = std::to_array<std::string_view>({"离开", "从"});
constexpr auto kLeftAfter = std::to_array<std::string_view>({"已发出", "发出", "装车", "已打包"});

constexpr std::string_view kOpen = "【";
constexpr std::string_view kClose = "】";

bool HasOneOf(std::string_view text, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view word) { return text.find(word) != std::string_view::npos; });
}
bool EndsWithOneOf(std::string_view text, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return text.ends_with(word); });
}

// The name that begins `text`: a bracketed one with what is glued to it (【日本】投递局), or the
// words up to a space or a clause's end.
std::string_view PlaceAt(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::size_t end = 0;
  if (text.starts_with(kOpen)) {
    const std::size_t close = text.find(kClose);
    if (close == std::string_view::npos) return text;
    end = close + kClose.size();
  }
  constexpr auto kEnds = std::to_array<std::string_view>({" ", "，", ",", "。", "；", ";", "【", "（", "("});
  std::size_t stop = text.size();
  for (const std::string_view word : kEnds) {
    const std::size_t at = text.find(word, end);
    if (at != std::string_view::npos && at < stop) stop = at;
  }
  return text.substr(0, stop);
}

// The name in the last brackets before `at`, or the words from the line's start (after its time).
std::string_view PlaceBefore(std::string_view line, std::size_t at) {
  const std::string_view before = line.substr(0, at);
  const std::size_t close = before.rfind(kClose);
  if (close != std::string_view::npos) {
    const std::size_t open = before.rfind(kOpen, close);
    if (open != std::string_view::npos) return before.substr(open, close + kClose.size() - open);
  }
  std::string_view words = SplitEventTime(before).rest;
  while (!words.empty() && (words.back() == ' ' || words.back() == ':')) words.remove_suffix(1);
  return words;
}

// The place named behind one of `lead`, or before one of `after`; empty when none is.
std::string_view PlaceIn(std::string_view line, std::span<const std::string_view> lead,
                         std::span<const std::string_view> after) {
  for (const std::string_view word : lead) {
    const std::size_t at = line.find(word);
    if (at == std::string_view::npos) continue;
    // 到【 keeps its bracket: the place begins with it.
    return PlaceAt(line.substr(at + word.size() - (word.ends_with(kOpen) ? kOpen.size() : 0)));
  }
  for (const std::string_view word : after) {
    const std::size_t at = line.find(word);
    if (at != std::string_view::npos) return PlaceBefore(line, at);
  }
  return {};
}

bool IsHub(std::string_view place) { return HasOneOf(place, kHubWords); }

// A place that may be the last stop: not a hub, not a region, not the words of none.
bool MayDeliver(std::string_view place) {
  std::string_view name = place;
  if (name.starts_with(kOpen)) name.remove_prefix(kOpen.size());
  if (name.ends_with(kClose)) name.remove_suffix(kClose.size());
  return !name.empty() && !IsHub(name) && !EndsWithOneOf(name, kRegionEnds) &&
         std::none_of(kNoPlace.begin(), kNoPlace.end(), [&](std::string_view word) { return name == word; });
}

// Whether an event shows the parcel at a hub, or leaving one.
bool AtAHub(std::string_view line) {
  return IsHub(PlaceIn(line, kArrivedAt, kArrivedAfter)) || IsHub(PlaceIn(line, kLeftFrom, kLeftAfter));
}

// Whether `place`, arrived at or bound for in the latest event, is the last stop: named as an
// outlet where the parcel has not been before (an outlet it was picked up at is where it
// began), or any place that may deliver once the parcel has been through a hub.
bool LastStop(std::string_view place, std::string_view latest, std::span<const std::string> events) {
  if (!MayDeliver(place)) return false;
  if (std::any_of(events.begin(), events.end(), [](const std::string& line) { return AtAHub(line); }) ||
      AtAHub(latest)) {
    return true;
  }
  if (!HasOneOf(place, kOutletWords)) return false;
  // The events before the latest: an outlet named there is the one it was picked up at.
  std::string_view name = place;
  if (name.starts_with(kOpen)) name = name.substr(kOpen.size(), name.find(kClose) - kOpen.size());
  const std::size_t before = events.empty() ? 0 : events.size() - 1;
  return std::none_of(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(before),
                      [&](const std::string& line) { return line.find(name) != std::string::npos; });
}

// Arrived at the last stop: it goes out with one of the next runs.
bool AtLastStop(const Parcel& parcel, std::span<const std::string> events) {
  if (parcel.state != State::InTransit) return false;
  return LastStop(PlaceIn(parcel.latest, kArrivedAt, kArrivedAfter), parcel.latest, events);
}

// On the way to the last stop: left a hub for it (已发出，下一站【朝阳望京营业部】).
// The place is named by the departure's scan; a scan that follows it without naming one (已发车)
// leaves it bound there.
bool BoundForLastStop(const Parcel& parcel, std::span<const std::string> events) {
  if (parcel.state != State::InTransit) return false;
  const std::string latest[] = {parcel.latest};
  const std::span<const std::string> lines = events.empty() ? std::span<const std::string>(latest) : events;
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (!PlaceIn(lines[i], kArrivedAt, kArrivedAfter).empty()) return false;
    const std::string_view to = PlaceIn(lines[i], kBoundFor, {});
    if (!to.empty()) return LastStop(to, lines[i], lines.first(i + 1));
  }
  return false;
}

// A try at the door that failed (派送不成功, 再次…投递): the parcel is back at its outlet.
bool TriedTheDoor(const Parcel& parcel, std::span<const std::string> events) {
  if (parcel.state != State::Exception || events.size() < 2) return false;
  const std::vector<std::string> before(events.begin(), events.end() - 1);
  return DeriveState(before) == State::OutForDelivery;
}

bool OnItsWay(State state) { return state == State::PickedUp || state == State::InTransit; }

// Hubs scan day and night, and a leg between two lasts 2 h to 2 days: a check every 3 h sees
// each scan within 3 h.
constexpr std::int64_t kBetweenHubs = 3 * kHour;
// Out for delivery, at the outlet, a failed try there and the first hours at a locker or a
// station: the next event may come within minutes. A check every 28 min sees it within half an
// hour.
constexpr std::int64_t kSoon = 28 * kMinute;
// On the last leg, by day: its arrival, and a run out that may follow within minutes, seen
// within the hour.
constexpr std::int64_t kLastLeg = kHour;
// Collected a median 4 h after it was left: in its first 12 h at a locker or a station, by day,
// every kSoon; then every 3 h.
constexpr std::int64_t kFirstHoursWaiting = 12 * kHour;
constexpr std::int64_t kWaiting = 3 * kHour;
// Quiet this long, a parcel at a locker or a station is no longer checked, and one stuck on its
// way or in trouble is checked once a day.
static_assert(kStuckAfter == kWaitedEnough, "one quiet time ends both");
constexpr std::int64_t kQuietEnough = kWaitedEnough;

// News within the day: a parcel out for delivery, or at its last stop, longer than that waits
// for something that did not happen as usual (a scan forgotten, a delivery put off).
bool Fresh(const Parcel& parcel) { return parcel.checked - LastNews(parcel) < kDay; }

bool Quiet(const Parcel& parcel, std::int64_t longest) { return parcel.checked - LastNews(parcel) >= longest; }

bool WrongAnswer(const Parcel& parcel) {
  return parcel.latest.empty() && (parcel.checkKind == query::Kind::WrongNumber ||
                                   parcel.checkKind == query::Kind::BadInput);
}

// The time of day (seconds) of China time at `unixSeconds`.
std::int64_t TimeOfDay(std::int64_t unixSeconds) {
  return (((unixSeconds + kChinaOffset) % kDay) + kDay) % kDay;
}

// `wait` after the check while it falls between `start` and `end` (times of day); outside, the
// next `start`, or `night` when that is sooner: what cannot happen at night is not asked for
// at night.
std::int64_t ByDay(std::int64_t checked, std::int64_t wait, std::int64_t start, std::int64_t end,
                   std::int64_t night = kDay) {
  const std::int64_t hour = TimeOfDay(checked);
  if (hour >= start && hour < end) return checked + wait;
  return checked + std::min(night, hour < start ? start - hour : kDay - hour + start);
}

// The wait that doubles with each check in a row that found no record, up to `longest`.
std::int64_t Doubling(int misses, std::int64_t first, std::int64_t longest) {
  std::int64_t wait = first;
  for (int i = 1; i < misses && wait < longest; ++i) wait *= 2;
  return std::min(wait, longest);
}

// A parcel as the rules see it: its record, and what its events tell of where it stands.
struct Seen : Parcel {
  bool atLastStop;        // arrived at the outlet that delivers it
  bool boundForLastStop;  // left for that outlet
  bool triedTheDoor;      // out for delivery, and the try failed
};

struct Rule {
  std::string_view words;
  bool (*fits)(const Seen&);
  // The next check; none: never again, the parcel taking `retire`.
  std::optional<std::int64_t> (*next)(const Seen&);
  State retire = State::Pending;  // used when `next` gives none and this is Invalid or Expired
};

constexpr std::optional<std::int64_t> Never(const Seen&) { return std::nullopt; }

// First fitting row decides; the reasons stand beside each.
constexpr Rule kRules[] = {
    // Nothing more happens to it.
    {"delivered", [](const Seen& p) { return p.state == State::Delivered; }, Never},
    {"retired", [](const Seen& p) { return p.state == State::Invalid || p.state == State::Expired; },
     Never},
    // Couriers keep a parcel's record for about a month; one silent that long will not move.
    {"no news for 30 days", [](const Seen& p) { return Quiet(p, kExpiredAfter); }, Never, State::Expired},
    // A new parcel is looked up at once.
    {"never checked", [](const Seen& p) { return p.checked == 0; },
     [](const Seen& p) -> std::optional<std::int64_t> { return p.added; }},
    // A number typed wrong stays wrong: a few checks a day apart rule out a slip of the site.
    {"wrong number, asked enough",
     [](const Seen& p) { return WrongAnswer(p) && p.misses >= kWrongNumberChecks; }, Never,
     State::Invalid},
    {"wrong number", [](const Seen& p) { return WrongAnswer(p); },
     [](const Seen& p) -> std::optional<std::int64_t> { return p.checked + kDay; }},
    // At a locker or a station it waits for the recipient, who has been told and knows of it;
    // days on, nothing more will come from the site but a return.
    {"waited days at a locker or station",
     [](const Seen& p) { return p.state == State::AwaitingPickup && Quiet(p, kQuietEnough); }, Never},
    // A number is often given before the courier collects the parcel: the first scan comes
    // hours later, or a day late; the scans right behind it should not be seen late either.
    {"no record yet", [](const Seen& p) { return p.state == State::Pending && p.latest.empty(); },
     [](const Seen& p) -> std::optional<std::int64_t> {
       // Wrong numbers have their rows above: a pending parcel's misses are no-record answers.
       return p.checked + Doubling(p.checkKind == query::Kind::NoRecord ? p.misses : 1, kHour, 6 * kHour);
     }},
    // An order placed, the courier still to come: collected within hours, or the next day; the
    // longer it has waited, the longer it waits.
    {"waiting for the courier", [](const Seen& p) { return p.state == State::Pending; },
     [](const Seen& p) -> std::optional<std::int64_t> {
       return p.checked + std::clamp(p.checked - LastNews(p), kHour, 6 * kHour);
     }},
    // At the door within hours, by day and into the evening: seen within half an hour.
    {"out for delivery", [](const Seen& p) { return p.state == State::OutForDelivery && Fresh(p); },
     [](const Seen& p) -> std::optional<std::int64_t> { return ByDay(p.checked, kSoon, kRunsStart, kDoorsEnd); }},
    {"out for delivery since yesterday", [](const Seen& p) { return p.state == State::OutForDelivery; },
     [](const Seen& p) -> std::optional<std::int64_t> { return p.checked + 3 * kHour; }},
    // At the outlet, or back there after a failed try: it goes out with one of the day's runs,
    // often within minutes of its arrival; its going out seen within half an hour.
    {"at the last stop", [](const Seen& p) { return (p.atLastStop || p.triedTheDoor) && Fresh(p); },
     [](const Seen& p) -> std::optional<std::int64_t> { return ByDay(p.checked, kSoon, kRunsStart, kRunsEnd); }},
    // On its last leg: its arrival at the outlet, and a run out that may follow at once, by day
    // within the hour; at night as between hubs.
    {"bound for the last stop", [](const Seen& p) { return p.boundForLastStop && Fresh(p); },
     [](const Seen& p) -> std::optional<std::int64_t> {
       return ByDay(p.checked, kLastLeg, kRunsStart, kRunsEnd, kBetweenHubs);
     }},
    // Stopped on its way, or in trouble, for days: when it moves again, a day more costs little.
    {"quiet for days",
     [](const Seen& p) { return (OnItsWay(p.state) || p.state == State::Exception) && Quiet(p, kQuietEnough); },
     [](const Seen& p) -> std::optional<std::int64_t> { return p.checked + kDay; }},
    // Settled by people, over days.
    {"exception", [](const Seen& p) { return p.state == State::Exception; },
     [](const Seen& p) -> std::optional<std::int64_t> { return p.checked + 6 * kHour; }},
    // Collected a median 4 h after it was left, by day and into the evening.
    {"awaiting pickup", [](const Seen& p) { return p.state == State::AwaitingPickup; },
     [](const Seen& p) -> std::optional<std::int64_t> {
       if (Quiet(p, kFirstHoursWaiting)) return p.checked + kWaiting;
       return ByDay(p.checked, kSoon, kCollectingStart, kDoorsEnd, kWaiting);
     }},
    // Between hubs: a scan every few hours, day and night.
    {"on its way", [](const Seen&) { return true; },
     [](const Seen& p) -> std::optional<std::int64_t> { return p.checked + kBetweenHubs; }},
};

}  // namespace

bool IsTracked(State state) {
  return state != State::Delivered && state != State::Invalid && state != State::Expired;
}

std::int64_t LastNews(const Parcel& parcel) {
  return parcel.changed != 0 ? parcel.changed : parcel.added;
}

int WaitedDays(const Parcel& parcel) {
  if (parcel.state != State::AwaitingPickup || parcel.due || parcel.checked == 0) return 0;
  return static_cast<int>((parcel.checked - LastNews(parcel)) / kDay);
}

int StuckDays(const Parcel& parcel, std::int64_t now) {
  if (!OnItsWay(parcel.state)) return 0;
  const std::int64_t quiet = now - LastNews(parcel);
  return quiet >= kStuckAfter ? static_cast<int>(quiet / kDay) : 0;
}

Plan PlanFor(const Parcel& parcel, std::span<const std::string> events) {
  const Seen seen{parcel, AtLastStop(parcel, events), BoundForLastStop(parcel, events),
                  TriedTheDoor(parcel, events)};
  for (const Rule& rule : kRules) {
    if (!rule.fits(seen)) continue;
    Plan plan;
    plan.rule = rule.words;
    plan.due = rule.next(seen);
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
