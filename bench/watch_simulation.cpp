// A week of parcels in a few seconds, or real timelines replayed at their own times: the watch
// against the fixed rounds it replaced, both over the same timelines, on a virtual clock,
// against a site that blocks an address that asks too fast. Each run has a real store of its own
// on a temporary file; lookups take no virtual time, so the clock moves only where the loops wait
// (the pace's slots, the sleeps between rounds).
//
//   watch_simulation [--parcels N] [--days D] [--seed S] [--every DURATION] [--json|--timelines]
//   watch_simulation --timelines-from FILE [--parcels N] [--every DURATION] [--json|--timelines]
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include "parcels/pace.h"
#include "parcels/parcels.h"
#include "parcels/refresh.h"
#include "parcels/schedule.h"
#include "parcels/store.h"
#include "parcels/watch.h"
#include "query/query.h"

namespace {

using namespace eq;
using parcels::State;
using std::chrono::milliseconds;

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
// China keeps one offset all year, so a constant is enough to turn Unix seconds into local time
// and back.
constexpr std::int64_t kChinaOffset = 8 * kHour;
// Monday 2026-11-30, 08:00 in China.
constexpr std::int64_t kStart = 1795996800;

// The site's rule: more than this many queries in any 60 s from one address, and it answers
// Blocked to everything for the next half hour.
constexpr int kSiteLimit = 20;
// In milliseconds, as the site compares it with NowMs; the timelines and the store use whole
// seconds.
constexpr std::int64_t kSiteWindowMs = 60 * 1000;
constexpr std::int64_t kSiteBlockMs = 30 * 60 * 1000;

constexpr const char* kHost = "tracking.invalid";

// ---- The clock ----------------------------------------------------------------------------

// Virtual time in milliseconds. The pace runs on the round's worker while the round's own
// thread records the answer before; the worker's look at the clock first waits (in real time)
// until every answer given is recorded. So each record sees the time of its lookup, a run is the
// same on every machine, and the pace's writes to the store never meet the records'.
class VirtualClock {
 public:
  // Must be constructed on the thread that runs the rounds, as main_ takes the id of the
  // constructing thread. The time is 0 until Set, so the runs call Set(kStart) before they add
  // parcels.
  explicit VirtualClock(std::int64_t end) : end_(end) {}
  std::int64_t NowMs() const { return ms_.load(); }
  // Whole seconds, rounded down: 1999 ms reads as 1. The store's times come from here, so they can
  // be up to a second earlier than the pace's own reading.
  std::int64_t Now() const { return ms_.load() / 1000; }
  bool Ended() const { return Now() >= end_; }
  void Set(std::int64_t unixSeconds) { ms_ = unixSeconds * 1000; }
  // Called from the round's thread and, through the pace's sleep, from its worker; the atomic
  // addition keeps both steps.
  void Advance(milliseconds duration) { ms_ += duration.count(); }

  // Counts an answer handed out by Site::Answer. Each one is to be matched by a Recorded call, or
  // by Settle, before a worker may read the time again.
  void Given() {
    std::lock_guard lock(mutex_);
    ++given_;
  }
  void Recorded() {
    std::lock_guard lock(mutex_);
    ++recorded_;
    recordedChanged_.notify_all();
  }
  // Between rounds: an answer that a stop left untaken is never recorded.
  void Settle() {
    // Without this, one untaken answer would leave recorded_ behind given_ for good, and the
    // worker's next PaceNowMs would wait on it until the run's end. To be called only when no
    // lookup is under way.
    std::lock_guard lock(mutex_);
    recorded_ = given_;
  }

  // The pace's sleep: on a worker, time passes once the answers before are recorded. At the end
  // a stop may leave one untaken, and nothing waits for it. (Not when the time is read: the
  // pace reads it while it holds the store's lock, which recording needs.)
  void PaceSleep(milliseconds duration) {
    if (std::this_thread::get_id() != main_) {
      std::unique_lock lock(mutex_);
      while (recorded_ < given_ && !Ended()) recordedChanged_.wait_for(lock, milliseconds(1));
    }
    Advance(duration);
  }

 private:
  const std::int64_t end_;
  const std::thread::id main_ = std::this_thread::get_id();
  // Atomic, as it is read without the mutex; mutex_ guards the two counts below.
  std::atomic<std::int64_t> ms_{0};
  std::mutex mutex_;
  std::condition_variable recordedChanged_;
  std::int64_t given_ = 0;
  std::int64_t recorded_ = 0;
};

// The stop for the watch: it is requested once virtual time reaches the end, and a wait returns at
// once in real time.
class VirtualStop : public parcels::Stop {
 public:
  VirtualStop(VirtualClock& clock, std::int64_t end) : clock_(clock), end_(end) {}
  bool Requested() override { return clock_.Now() >= end_; }
  // The clock jumps by the whole duration and is not cut at the end, so a long last wait can leave
  // it past end_. True means the run is over.
  bool WaitFor(milliseconds duration) override {
    clock_.Advance(duration);
    return Requested();
  }

 private:
  VirtualClock& clock_;
  std::int64_t end_;
};

// ---- Random numbers -----------------------------------------------------------------------

// mt19937_64 is the same everywhere; the standard's distributions are not, so these are ours.
class Random {
 public:
  // Each draw takes one number from the engine, so the order of calls decides what a seed gives:
  // one more draw anywhere changes everything after it.
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  // The top 53 bits of the draw, scaled by 2^-53: each value is exact in a double, from 0 up to
  // but not including 1.
  double Uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  // Needs low <= high. Between(3, 8) has six values: a draw of 0.5 gives 3 + 3 = 6. As Uniform
  // stays below 1, high + 1 cannot come out.
  std::int64_t Between(std::int64_t low, std::int64_t high) {  // both included
    return low + static_cast<std::int64_t>(Uniform() * static_cast<double>(high - low + 1));
  }
  bool Chance(double p) { return Uniform() < p; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    // The list must not be empty: with no items the range would be 0 to -1.
    return items[static_cast<std::size_t>(Between(0, static_cast<std::int64_t>(items.size()) - 1))];
  }

 private:
  std::mt19937_64 engine_;
};

// ---- Timelines ----------------------------------------------------------------------------

struct Line {
  std::int64_t at = 0;  // when the site starts to show it, Unix seconds
  std::string text;     // as the site shows it, its time in front
  State state = State::InTransit;
};

enum class Fate { Normal, LateStart, Stalls, Exception, WrongNumber, AtStation, LeftAtStation };

struct Timeline {
  std::string id;  // a real timeline's name in its file; empty for a made one
  bool partial = false;  // a real one of which only a part of the journey was given
  std::string courier;
  std::string number;
  Fate fate = Fate::Normal;
  std::vector<Line> lines;  // oldest first
  std::size_t stallsAfter = 0;  // Stalls: the line that the four quiet days follow
};

struct City {
  std::string hub;
  std::vector<std::string> outlets;
};

const std::vector<City>& Cities() {
  static const std::vector<City> cities = {
      {"杭州转运中心", {"杭州萧山新街", "杭州西湖文三"}},
      {"北京转运中心", {"北京朝阳望京", "北京海淀中关村"}},
      {"上海转运中心", {"上海浦东张江", "上海徐汇漕河泾"}},
      {"广州转运中心", {"广州天河石牌", "广州白云新市"}},
      {"深圳转运中心", {"深圳南山科技园", "深圳福田华强北"}},
      {"成都转运中心", {"成都武侯桂溪", "成都锦江春熙"}},
      {"武汉转运中心", {"武汉洪山光谷", "武汉江汉万松"}},
      {"西安转运中心", {"西安雁塔小寨", "西安未央张家堡"}},
      {"义乌转运中心", {"义乌稠城江东"}},
      {"郑州转运中心", {"郑州金水花园"}},
  };
  return cities;
}

const std::vector<std::string> kCouriers = {"zhongtong", "yuantong", "shentong", "yunda", "shunfeng"};
const std::vector<std::string> kDeliverers = {"张三", "李四", "王五", "赵六", "陈静"};

// How a courier words a hub's scans and names its outlets: 中通 by the outlet's bare name, 圆通
// as a company with 已收入, the others as a 营业部 with 到达.
struct Wording {
  std::string (*outlet)(const std::string& name);
  std::string (*arrival)(const std::string& place);
  std::string (*departure)(const std::string& place, const std::string& next);
};

const Wording& WordingOf(const std::string& courier) {
  static const Wording zhongtong = {
      [](const std::string& name) { return name; },
      [](const std::string& place) { return "快件已经到达 【" + place + "】"; },
      [](const std::string& place, const std::string& next) { return "快件离开 【" + place + "】 已发往 【" + next + "】"; }};
  static const Wording yuantong = {
      [](const std::string& name) { return name + "公司"; },
      [](const std::string& place) { return "【" + place + "】 已收入"; },
      [](const std::string& place, const std::string& next) { return "【" + place + "】 已发出 下一站 【" + next + "】"; }};
  static const Wording others = {
      [](const std::string& name) { return name + "营业部"; },
      [](const std::string& place) { return "快件已到达【" + place + "】"; },
      [](const std::string& place, const std::string& next) { return "【" + place + "】已发出，下一站【" + next + "】"; }};
  return courier == "zhongtong" ? zhongtong : courier == "yuantong" ? yuantong : others;
}

// Seconds into the local (China) day.
std::int64_t LocalTimeOfDay(std::int64_t at) { return ((at + kChinaOffset) % kDay + kDay) % kDay; }
// The Unix time at which the local day of `at` began. For kStart, 08:00 in China, that is eight
// hours earlier.
std::int64_t LocalMidnight(std::int64_t at) { return at - LocalTimeOfDay(at); }

// Days since 1970-01-01 of a civil date, and back.
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// "2026-12-01 08:00", China time; with seconds, "2026-12-01 08:00:00".
std::string LocalStamp(std::int64_t at, bool seconds = false) {
  const std::int64_t local = at + kChinaOffset;
  std::int64_t days = local / kDay;
  const std::int64_t second = local % kDay;
  // Days since 1970-01-01 to a civil date.
  days += 719468;
  const std::int64_t era = days / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day),
                static_cast<long long>(second / kHour), static_cast<long long>(second % kHour / kMinute));
  std::string stamp = text;
  if (seconds) {
    std::snprintf(text, sizeof text, ":%02lld", static_cast<long long>(second % kMinute));
    stamp += text;
  }
  return stamp;
}

// Rounds down to the minute. The lines show no seconds, so the time at which the site starts to
// show a line is the very time printed in it.
std::int64_t ToMinute(std::int64_t at) { return at - ((at % kMinute) + kMinute) % kMinute; }

// A gap as real timelines measured it: the quantiles 0, 25, 50, 75 and 100 % in hours, and
// between them the hours evenly spread on a log scale.
struct Gap {
  std::array<double, 5> hours;
};

// Median and middle half as measured on 45 real timelines; where only the median was measured,
// the middle half is that of pickup to the first hub, in proportion. The ends are the shortest
// and longest seen, or a bound: real legs between hubs last 2 h to 2 days.
constexpr Gap kPickupToHub = {{0.5, 2.6, 4.1, 7.7, 24.0}};
constexpr Gap kHubToHub = {{2.0, 2.3, 7.0, 23.7, 48.0}};
constexpr Gap kLastHubToOutlet = {{1.0, 3.8, 6.0, 11.3, 36.0}};
constexpr Gap kOutletToOut = {{0.02, 0.1, 0.9, 1.6, 6.0}};
constexpr Gap kOutToDelivered = {{0.05, 0.8, 2.3, 4.7, 10.0}};
constexpr Gap kStationToCollected = {{0.2, 2.6, 4.1, 7.7, 48.0}};

std::int64_t Draw(Random& random, const Gap& gap) {
  const double u = random.Uniform() * 4.0;
  const auto part = std::min<std::size_t>(3, static_cast<std::size_t>(u));
  const double low = std::log(gap.hours[part]);
  const double high = std::log(gap.hours[part + 1]);
  return static_cast<std::int64_t>(std::exp(low + (high - low) * (u - static_cast<double>(part))) * kHour);
}

// Out-for-delivery scans come between 06:00 and 21:00: one that would fall outside goes with
// the next morning's run.
std::int64_t ByDayOut(Random& random, std::int64_t at) {
  const std::int64_t hour = LocalTimeOfDay(at);
  if (hour >= 6 * kHour && hour < 21 * kHour) return at;
  const std::int64_t morning = LocalMidnight(at) + (hour < 6 * kHour ? 0 : kDay) + 6 * kHour;
  return morning + std::min<std::int64_t>(Draw(random, kOutletToOut), 3 * kHour);
}

// Couriers stop at the door by about 23:00; what is left goes out the next morning.
std::int64_t ByDayDoor(Random& random, std::int64_t out, std::int64_t at) {
  if (at - LocalMidnight(out) < 23 * kHour) return at;
  return LocalMidnight(out) + kDay + 8 * kHour + random.Between(0, 120) * kMinute;
}

// A courier's steps through the hubs, the gaps drawn from real timelines: picked up at an
// outlet, scanned into and out of one to four hubs, into the delivery outlet last, then out to
// the door by day and signed for, or left at a locker or station to be collected.
class TimelineMaker {
 public:
  // Keeps a reference: the generator must outlive the maker, and successive Make calls go on from
  // where the last one left it.
  explicit TimelineMaker(Random& random) : random_(random) {}

  Timeline Make(int index) {
    Timeline timeline;
    timeline.courier = random_.Pick(kCouriers);
    char number[32];
    std::snprintf(number, sizeof number, "77%06d%05lld", index, static_cast<long long>(random_.Between(0, 99999)));
    timeline.number = number;
    const double fate = random_.Uniform();
    timeline.fate = fate < 0.05   ? Fate::Exception
                    : fate < 0.08 ? Fate::WrongNumber
                    : fate < 0.18 ? Fate::LateStart
                    : fate < 0.23 ? Fate::Stalls
                    : fate < 0.40 ? Fate::AtStation
                    : fate < 0.41 ? Fate::LeftAtStation
                                  : Fate::Normal;
    if (timeline.fate == Fate::WrongNumber) return timeline;
    const Wording& wording = WordingOf(timeline.courier);

    // Added when the seller gives the number: the first scan within half a day, or a day late.
    std::int64_t pickup = kStart + random_.Between(10 * kMinute, 12 * kHour);
    if (timeline.fate == Fate::LateStart) pickup += kDay;
    pickup = ToMinute(pickup);

    const auto& cities = Cities();
    std::vector<std::size_t> order(cities.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (std::size_t i = order.size() - 1; i > 0; --i) {
      std::swap(order[i], order[static_cast<std::size_t>(random_.Between(0, static_cast<std::int64_t>(i)))]);
    }
    const std::string pickedAt = wording.outlet(random_.Pick(cities[order[0]].outlets));
    const std::string outlet = wording.outlet(random_.Pick(cities[order[1]].outlets));
    // One to four hubs, the first in the sender's city, the last in the recipient's.
    const double draw = random_.Uniform();
    const std::size_t hubCount = draw < 0.15 ? 1 : draw < 0.55 ? 2 : draw < 0.9 ? 3 : 4;
    std::vector<std::string> hubs = {cities[order[0]].hub};
    for (std::size_t i = 2; hubs.size() + 1 < hubCount; ++i) hubs.push_back(cities[order[i]].hub);
    if (hubCount > 1) hubs.push_back(cities[order[1]].hub);

    // The scans after the pickup, in order: the pickup outlet's dispatch most times, each hub's
    // arrival and, within the hour and a half, mostly its departure; the outlet's arrival last.
    std::vector<std::pair<std::int64_t, std::string>> steps;
    std::int64_t arrival = pickup + Draw(random_, kPickupToHub);
    if (random_.Chance(0.7)) {
      const std::int64_t latest = std::min(pickup + 3 * kHour, arrival - 10 * kMinute);
      steps.push_back({pickup + random_.Between(10 * kMinute, std::max(10 * kMinute, latest - pickup)),
                       wording.departure(pickedAt, hubs[0])});
    }
    for (std::size_t i = 0; i < hubs.size(); ++i) {
      steps.push_back({arrival, wording.arrival(hubs[i])});
      const std::int64_t next = arrival + Draw(random_, i + 1 < hubs.size() ? kHubToHub : kLastHubToOutlet);
      if (random_.Chance(0.93)) {
        const std::int64_t leave = std::min(arrival + random_.Between(5, 90) * kMinute, next - 5 * kMinute);
        steps.push_back({leave, wording.departure(hubs[i], i + 1 < hubs.size() ? hubs[i + 1] : outlet)});
      }
      arrival = next;
    }
    steps.push_back({arrival, wording.arrival(outlet)});
    std::int64_t previous = pickup;
    for (auto& step : steps) {
      step.first = std::max(ToMinute(step.first), previous + kMinute);
      previous = step.first;
    }

    // Stalled: nothing for four days from one gap on.
    if (timeline.fate == Fate::Stalls) {
      const std::size_t stallAt = static_cast<std::size_t>(random_.Between(0, static_cast<std::int64_t>(steps.size()) - 1));
      for (std::size_t i = stallAt; i < steps.size(); ++i) steps[i].first += 4 * kDay;
      timeline.stallsAfter = stallAt;
    }

    Add(timeline, pickup, "【" + pickedAt + "】已揽收，快递员：" + random_.Pick(kDeliverers), State::PickedUp);

    if (timeline.fate == Fate::Exception) {
      // Trouble somewhere on the way, and nothing after it.
      const std::size_t last = static_cast<std::size_t>(random_.Between(0, static_cast<std::int64_t>(steps.size()) - 2));
      for (std::size_t i = 0; i <= last; ++i) Add(timeline, steps[i].first, steps[i].second, State::InTransit);
      const std::int64_t gap = steps[last + 1].first - steps[last].first;
      const std::int64_t at = steps[last].first + std::max<std::int64_t>(kMinute, gap / 2);
      Add(timeline, ToMinute(at),
          random_.Chance(0.5) ? std::string("派送不成功，地址不详")
                              : "【" + hubs.back() + "】快件异常，收件地址不详，待核实",
          State::Exception);
      return timeline;
    }
    for (const auto& [at, text] : steps) Add(timeline, at, text, State::InTransit);

    // Out to the door by day, then at the door; or into a locker or a station, and collected
    // hours later (a few of them only after four days).
    const std::int64_t out = ToMinute(ByDayOut(random_, steps.back().first + Draw(random_, kOutletToOut)));
    Add(timeline, out, "【" + outlet + "】派件员：" + random_.Pick(kDeliverers) + " 正在为您派件",
        State::OutForDelivery);
    const std::int64_t door = ToMinute(ByDayDoor(random_, out, out + Draw(random_, kOutToDelivered)));
    if (timeline.fate != Fate::AtStation && timeline.fate != Fate::LeftAtStation) {
      Add(timeline, door, "快件已签收，签收人：本人", State::Delivered);
      return timeline;
    }
    const bool locker = random_.Chance(0.5);
    char code[32];
    if (locker) {
      std::snprintf(code, sizeof code, "%08lld", static_cast<long long>(random_.Between(0, 99999999)));
      Add(timeline, door, std::string("【") + outlet + "】快件已放入丰巢智能柜，请凭取件码 " + code + " 取件",
          State::AwaitingPickup);
    } else {
      std::snprintf(code, sizeof code, "%lld-%lld-%04lld", static_cast<long long>(random_.Between(1, 9)),
                    static_cast<long long>(random_.Between(1, 9)), static_cast<long long>(random_.Between(0, 9999)));
      Add(timeline, door, std::string("快件已到达菜鸟驿站，取件码 ") + code + "，请及时取件", State::AwaitingPickup);
    }
    std::int64_t collected = door + Draw(random_, kStationToCollected);
    if (timeline.fate == Fate::LeftAtStation) collected = door + 4 * kDay + random_.Between(0, 12 * 60) * kMinute;
    Add(timeline, ToMinute(std::max(collected, door + kMinute)),
        locker ? "您的快件已从丰巢快递柜取出" : "您的包裹已从【菜鸟驿站】取件", State::Delivered);
    return timeline;
  }

 private:
  // Every line must come to the state it is meant to have, by the store's own rules.
  static void Add(Timeline& timeline, std::int64_t at, const std::string& text, State state) {
    timeline.lines.push_back({at, LocalStamp(at) + " " + text, state});
    // The state is derived from all the lines so far, as it would be for a parcel that has just
    // received this one. A mismatch ends the program through main's handler, so a changed text
    // cannot shift delays to another state unnoticed.
    std::vector<std::string> lines;
    for (const Line& line : timeline.lines) lines.push_back(line.text);
    const State derived = parcels::DeriveState(lines);
    if (derived != state) {
      throw std::logic_error("the line \"" + text + "\" comes to " + std::string(parcels::StateName(derived)) +
                             ", not " + std::string(parcels::StateName(state)));
    }
  }

  Random& random_;
};

// ---- Real timelines -----------------------------------------------------------------------

// Just enough JSON for a timelines file: objects, arrays, strings, numbers, true, false, null.
class Json {
 public:
  enum class Type { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  std::string text;  // a string, or a number as written
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  const Json* Find(std::string_view key) const {
    for (const auto& [name, value] : members) {
      if (name == key) return &value;
    }
    return nullptr;
  }
  std::string StringAt(std::string_view key) const {
    const Json* value = Find(key);
    return value != nullptr && value->type == Type::String ? value->text : std::string();
  }

  static Json Parse(std::string_view input) {
    std::size_t pos = 0;
    Json value = ParseValue(input, pos);
    Skip(input, pos);
    if (pos != input.size()) throw std::runtime_error("JSON: text after the value");
    return value;
  }

 private:
  static void Skip(std::string_view in, std::size_t& pos) {
    while (pos < in.size() && (in[pos] == ' ' || in[pos] == '\n' || in[pos] == '\r' || in[pos] == '\t')) ++pos;
  }
  [[noreturn]] static void Fail(std::size_t pos) {
    throw std::runtime_error("JSON: unexpected text at byte " + std::to_string(pos));
  }
  static void Expect(std::string_view in, std::size_t& pos, std::string_view word) {
    if (in.substr(pos, word.size()) != word) Fail(pos);
    pos += word.size();
  }
  static void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  static std::uint32_t Hex4(std::string_view in, std::size_t& pos) {
    if (pos + 4 > in.size()) Fail(pos);
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = in[pos++];
      code <<= 4;
      if (c >= '0' && c <= '9') code |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') code |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') code |= static_cast<std::uint32_t>(c - 'A' + 10);
      else Fail(pos - 1);
    }
    return code;
  }
  static std::string ParseString(std::string_view in, std::size_t& pos) {
    Expect(in, pos, "\"");
    std::string out;
    while (pos < in.size() && in[pos] != '"') {
      if (in[pos] != '\\') {
        out += in[pos++];
        continue;
      }
      if (++pos >= in.size()) Fail(pos);
      const char c = in[pos++];
      switch (c) {
        case '"': case '\\': case '/': out += c; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t code = Hex4(in, pos);
          if (code >= 0xD800 && code < 0xDC00 && in.substr(pos, 2) == "\\u") {
            pos += 2;
            code = 0x10000 + ((code - 0xD800) << 10) + (Hex4(in, pos) - 0xDC00);
          }
          AppendUtf8(out, code);
          break;
        }
        default: Fail(pos - 1);
      }
    }
    Expect(in, pos, "\"");
    return out;
  }
  static Json ParseValue(std::string_view in, std::size_t& pos) {
    Skip(in, pos);
    if (pos >= in.size()) Fail(pos);
    Json value;
    const char c = in[pos];
    if (c == '{') {
      value.type = Type::Object;
      ++pos;
      Skip(in, pos);
      if (pos < in.size() && in[pos] == '}') return ++pos, value;
      for (;;) {
        Skip(in, pos);
        std::string key = ParseString(in, pos);
        Skip(in, pos);
        Expect(in, pos, ":");
        value.members.emplace_back(std::move(key), ParseValue(in, pos));
        Skip(in, pos);
        if (pos < in.size() && in[pos] == ',') { ++pos; continue; }
        Expect(in, pos, "}");
        return value;
      }
    }
    if (c == '[') {
      value.type = Type::Array;
      ++pos;
      Skip(in, pos);
      if (pos < in.size() && in[pos] == ']') return ++pos, value;
      for (;;) {
        value.items.push_back(ParseValue(in, pos));
        Skip(in, pos);
        if (pos < in.size() && in[pos] == ',') { ++pos; continue; }
        Expect(in, pos, "]");
        return value;
      }
    }
    if (c == '"') {
      value.type = Type::String;
      value.text = ParseString(in, pos);
      return value;
    }
    if (in.substr(pos, 4) == "true" || in.substr(pos, 5) == "false") {
      value.type = Type::Bool;
      value.boolean = in[pos] == 't';
      pos += value.boolean ? 4 : 5;
      return value;
    }
    if (in.substr(pos, 4) == "null") return pos += 4, value;
    const std::size_t start = pos;
    while (pos < in.size() && std::string_view("+-.0123456789eE").find(in[pos]) != std::string_view::npos) ++pos;
    if (pos == start) Fail(pos);
    value.type = Type::Number;
    value.text = std::string(in.substr(start, pos - start));
    return value;
  }
};

// "2016-08-15 11:08:43" (seconds optional), China time, as Unix seconds.
std::optional<std::int64_t> ParseLocalTime(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  const std::string copy(text);
  const int read = std::sscanf(copy.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second);
  if (read < 5 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  return DaysFromCivil(year, month, day) * kDay + hour * kHour + minute * kMinute + second - kChinaOffset;
}

// The timelines of a file in the shared format: {"timelines": [{"id", "courier", "partial",
// "order_as_given": "newest first" | "oldest first", "events": [{"time", "text"}]}]}. Each comes
// oldest first, its lines shown as a site shows them, the time in front, each with the state
// that the lines up to it come to by the store's rules.
std::vector<Timeline> ReadTimelines(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error(path + ": cannot be read");
  std::string data;
  char buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) data.append(buffer, got);
  std::fclose(file);
  const Json root = Json::Parse(data);
  const Json* list = root.Find("timelines");
  if (list == nullptr || list->type != Json::Type::Array) throw std::runtime_error(path + ": no \"timelines\" list");
  std::vector<Timeline> timelines;
  for (const Json& item : list->items) {
    Timeline timeline;
    timeline.id = item.StringAt("id");
    const Json* partial = item.Find("partial");
    timeline.partial = partial != nullptr && partial->type == Json::Type::Bool && partial->boolean;
    // A code no courier has: the simulated site answers every one, and none needs a captcha.
    timeline.courier = "replay";
    timeline.number = timeline.id.empty() ? "timeline-" + std::to_string(timelines.size() + 1) : timeline.id;
    const Json* events = item.Find("events");
    if (events == nullptr || events->type != Json::Type::Array || events->items.empty()) {
      throw std::runtime_error(path + ": timeline " + timeline.number + " has no events");
    }
    std::vector<std::pair<std::int64_t, std::string>> given;
    for (const Json& event : events->items) {
      const std::string time = event.StringAt("time");
      const std::optional<std::int64_t> at = ParseLocalTime(time);
      if (!at) throw std::runtime_error(path + ": timeline " + timeline.number + ": no time in \"" + time + "\"");
      given.push_back({*at, time + " " + event.StringAt("text")});
    }
    if (item.StringAt("order_as_given") == "newest first") std::reverse(given.begin(), given.end());
    std::stable_sort(given.begin(), given.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> texts;
    for (auto& [at, text] : given) {
      texts.push_back(text);
      timeline.lines.push_back({at, std::move(text), parcels::DeriveState(texts)});
    }
    timelines.push_back(std::move(timeline));
  }
  return timelines;
}

// ---- The site -----------------------------------------------------------------------------

// What the site showed a query: where the queries go.
enum class Shown {
  Blocked, WrongNumber, NoRecord, Ordered, PickedUp, OnItsWay, Stalled, LastLeg, AtOutlet, OutForDelivery, AtStation,
  Delivered, Exception
};
constexpr const char* kShownNames[] = {"blocked",         "wrong number",  "no record yet",    "ordered",
                                       "picked up",       "on its way",    "stalled",          "on the last leg",
                                       "at the outlet",   "out for delivery", "awaiting pickup", "delivered",
                                       "exception"};
constexpr std::size_t kShownCount = std::size(kShownNames);

// What one query of a parcel was shown: when, and how many of its lines.
struct Asked {
  std::int64_t ms = 0;
  std::size_t lines = 0;
};

class Site {
 public:
  // Keeps pointers into the vector, which must stay alive and unchanged as long as the site is
  // used.
  Site(const std::vector<Timeline>& timelines, VirtualClock& clock) : clock_(clock) {
    for (const Timeline& timeline : timelines) byNumber_[timeline.courier + "/" + timeline.number] = &timeline;
  }

  query::Utf8Answer Answer(const query::QueryInput& input) {
    std::lock_guard lock(mutex_);
    clock_.Given();
    const std::int64_t now = clock_.NowMs();
    ++queries_;
    window_.push_back(now);
    while (!window_.empty() && window_.front() <= now - kSiteWindowMs) window_.pop_front();
    query::Utf8Answer answer;
    if (now < blockedUntil_ || static_cast<int>(window_.size()) > kSiteLimit) {
      if (now >= blockedUntil_) {
        blockedUntil_ = now + kSiteBlockMs;
        ++blocks_;
      }
      answer.outcome.kind = query::Kind::Blocked;
      ++shown_[static_cast<std::size_t>(Shown::Blocked)];
      return answer;
    }
    const auto found = byNumber_.find(input.courierCode + "/" + input.number);
    if (found == byNumber_.end() || found->second->fate == Fate::WrongNumber) {
      answer.outcome.kind = query::Kind::WrongNumber;
      ++shown_[static_cast<std::size_t>(Shown::WrongNumber)];
      return answer;
    }
    const Timeline& timeline = *found->second;
    for (const Line& line : timeline.lines) {
      if (line.at * 1000 > now) break;
      answer.outcome.lines.push_back(line.text);
    }
    asked_[&timeline].push_back({now, answer.outcome.lines.size()});
    answer.outcome.kind = answer.outcome.lines.empty() ? query::Kind::NoRecord : query::Kind::Result;
    ++shown_[static_cast<std::size_t>(ShownOf(timeline, answer.outcome.lines.size()))];
    return answer;
  }

  std::array<int, kShownCount> shown() const { return shown_; }
  // The answered queries of one parcel, in order.
  const std::vector<Asked>& AskedOf(const Timeline& timeline) const {
    static const std::vector<Asked> none;
    const auto found = asked_.find(&timeline);
    return found == asked_.end() ? none : found->second;
  }

  int queries() const { return queries_; }
  int blocks() const { return blocks_; }

 private:
  static Shown ShownOf(const Timeline& timeline, std::size_t visible) {
    if (visible == 0) return Shown::NoRecord;
    const Line& latest = timeline.lines[visible - 1];
    switch (latest.state) {
      case State::Pending: return Shown::Ordered;
      case State::PickedUp: return timeline.fate == Fate::Stalls && timeline.stallsAfter == 0 ? Shown::Stalled : Shown::PickedUp;
      case State::OutForDelivery: return Shown::OutForDelivery;
      case State::AwaitingPickup: return Shown::AtStation;
      case State::Delivered: return Shown::Delivered;
      case State::Exception: return Shown::Exception;
      default: break;
    }
    if (timeline.fate == Fate::Stalls && timeline.stallsAfter == visible - 1) return Shown::Stalled;
    // The outlet's arrival is the last scan before the door: out for delivery next, or after it.
    const auto outNext = [&](std::size_t at) {
      return at < timeline.lines.size() && timeline.lines[at].state == State::OutForDelivery;
    };
    if (outNext(visible)) return Shown::AtOutlet;
    return outNext(visible + 1) ? Shown::LastLeg : Shown::OnItsWay;
  }

  VirtualClock& clock_;
  std::map<std::string, const Timeline*> byNumber_;
  std::map<const Timeline*, std::vector<Asked>> asked_;
  std::mutex mutex_;
  std::deque<std::int64_t> window_;
  // Virtual milliseconds; 0 means not blocked, as the clock is set to kStart before the first
  // query.
  std::int64_t blockedUntil_ = 0;
  std::array<int, kShownCount> shown_{};
  int queries_ = 0;
  int blocks_ = 0;
};

// Drops the reports a user would see and passes on the one the clock needs: each recorded parcel
// lets the worker read the time again.
class QuietEvents : public parcels::RefreshEvents {
 public:
  explicit QuietEvents(VirtualClock& clock) : clock_(clock) {}
  // An empty answer is enough, as the site here never asks for a code.
  parcels::CaptchaAnswer CaptchaCode(const parcels::Parcel&) override { return {}; }
  void Changed(const parcels::Change&) override {}
  void Failed(const parcels::Parcel&, const parcels::Check&) override {}
  void Recorded(const parcels::Parcel&) override { clock_.Recorded(); }

 private:
  VirtualClock& clock_;
};

// ---- The runs -----------------------------------------------------------------------------

constexpr std::array<State, 7> kStates = {State::Pending,   State::PickedUp,       State::InTransit,
                                          State::OutForDelivery, State::AwaitingPickup, State::Delivered,
                                          State::Exception};

// Waits in seconds for the lines of one state. `unrecorded` counts those among them that the run
// never wrote down.
struct Delays {
  std::vector<std::int64_t> seconds;  // recorded, and the unrecorded up to the end
  int unrecorded = 0;
};

struct RunFigures {
  int queries = 0;
  int blocks = 0;
  std::int64_t asked = 0;  // fixed rounds only
  std::int64_t unblockedAsked = 0;  // ... had every round been answered in full
  std::array<int, kShownCount> shown{};
  int rounds = 0;
  int delivered = 0;
  std::map<State, Delays> delays;
  Delays collected;  // the delivered events that end a wait at a locker or station
  Delays atTheDoor;  // the other delivered events
  double parcelDays = 0;  // the days each parcel was tracked, from its adding to its last check
  int afterLast = 0;      // queries after the one that first showed a parcel's last event
  int checkedAfterLast = 0;  // parcels that had such queries
  std::int64_t longestAfterLast = 0;  // seconds from a parcel's last event to its last query
  double byDays = 0;  // queries sent over parcelDays

  void Add(const RunFigures& other) {
    queries += other.queries;
    blocks += other.blocks;
    asked += other.asked;
    unblockedAsked += other.unblockedAsked;
    for (std::size_t i = 0; i < kShownCount; ++i) shown[i] += other.shown[i];
    rounds += other.rounds;
    delivered += other.delivered;
    for (const auto& [state, delays] : other.delays) {
      Delays& mine = this->delays[state];
      mine.seconds.insert(mine.seconds.end(), delays.seconds.begin(), delays.seconds.end());
      mine.unrecorded += delays.unrecorded;
    }
    for (auto [mine, theirs] : {std::pair{&collected, &other.collected}, std::pair{&atTheDoor, &other.atTheDoor}}) {
      mine->seconds.insert(mine->seconds.end(), theirs->seconds.begin(), theirs->seconds.end());
      mine->unrecorded += theirs->unrecorded;
    }
    parcelDays += other.parcelDays;
    afterLast += other.afterLast;
    checkedAfterLast += other.checkedAfterLast;
    longestAfterLast = std::max(longestAfterLast, other.longestAfterLast);
    byDays = parcelDays > 0 ? queries / parcelDays : 0;
  }
};

// A store on a file of its own, removed with the run.
class TempStore {
 public:
  TempStore(const std::filesystem::path& dir, const std::string& name) {
    path_ = (dir / (name + ".db")).string();
    store_.emplace(parcels::Store::Open(path_));
  }
  ~TempStore() {
    // Closes the store before its files are removed; SQLite may keep -wal and -shm files beside
    // the database while it is open.
    store_.reset();
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path_ + suffix, ignored);
  }
  parcels::Store& operator*() { return *store_; }

 private:
  std::string path_;
  std::optional<parcels::Store> store_;
};

std::vector<std::int64_t> AddAll(parcels::Store& store, const std::vector<Timeline>& timelines, std::int64_t at) {
  std::vector<std::int64_t> ids;
  for (const Timeline& timeline : timelines) ids.push_back(store.Add(timeline.courier, timeline.number, "", at).parcel.id);
  return ids;
}

// The lines that are looked for: those that appear by the end, and none after the first
// delivered one, since nothing is asked of a parcel once it is delivered.
std::size_t LookedFor(const std::vector<Line>& lines, std::int64_t end) {
  std::size_t count = 0;
  while (count < lines.size() && lines[count].at < end) {
    if (lines[count++].state == State::Delivered) break;
  }
  return count;
}

// Each line's delay from its appearing to its being recorded; a line not recorded by the end
// counts with its wait so far, the least its delay can be. Then the days each parcel was
// tracked (until its last check, or until the run `stopped` while it still was), and the
// queries that came after its last event was seen.
void Measure(parcels::Store& store, const Site& site, const std::vector<Timeline>& timelines,
             const std::vector<std::int64_t>& ids, std::int64_t end, std::int64_t stopped, RunFigures& figures) {
  for (std::size_t i = 0; i < timelines.size(); ++i) {
    const std::vector<parcels::Event> events = store.Events(ids[i]);
    const std::vector<Line>& lines = timelines[i].lines;
    if (events.size() > lines.size()) throw std::logic_error("more events than the site showed");
    const std::size_t lookedFor = LookedFor(lines, end);
    for (std::size_t j = 0; j < lookedFor; ++j) {
      Delays& delays = figures.delays[lines[j].state];
      // A delivery counts apart too as collected, when it ends a wait at a locker or station,
      // or as at the door.
      Delays* collected = nullptr;
      if (lines[j].state == State::Delivered) {
        collected = j > 0 && lines[j - 1].state == State::AwaitingPickup ? &figures.collected : &figures.atTheDoor;
      }
      if (j < events.size()) {
        if (events[j].line != lines[j].text) throw std::logic_error("events recorded out of order");
        delays.seconds.push_back(events[j].seen - lines[j].at);
        if (collected != nullptr) collected->seconds.push_back(events[j].seen - lines[j].at);
      } else {
        delays.seconds.push_back(end - lines[j].at);
        ++delays.unrecorded;
        if (collected != nullptr) {
          collected->seconds.push_back(end - lines[j].at);
          ++collected->unrecorded;
        }
      }
    }
    const std::optional<parcels::Parcel> parcel = store.Find(ids[i]);
    if (!parcel) continue;
    if (parcel->state == State::Delivered) ++figures.delivered;
    const bool done = !parcels::IsTracked(parcel->state) || !parcel->due;
    figures.parcelDays += static_cast<double>((done ? parcel->checked : stopped) - parcel->added) / kDay;
    if (lines.empty()) continue;
    const std::vector<Asked>& asked = site.AskedOf(timelines[i]);
    const auto first = std::find_if(asked.begin(), asked.end(), [&](const Asked& a) { return a.lines == lines.size(); });
    if (first == asked.end() || first + 1 == asked.end()) continue;
    figures.afterLast += static_cast<int>(asked.end() - first - 1);
    ++figures.checkedAfterLast;
    figures.longestAfterLast = std::max(figures.longestAfterLast, asked.back().ms / 1000 - lines.back().at);
  }
  figures.byDays = figures.parcelDays > 0 ? figures.queries / figures.parcelDays : 0;
}

// What both runs share: one lookup at a time, no pause before a retry, and the virtual time for
// the records. The options hold a reference to the clock, which must outlive them.
parcels::RoundOptions BaseRound(VirtualClock& clock) {
  parcels::RoundOptions round;
  round.base.host = kHost;
  round.jobs = 1;
  round.retryPause = milliseconds(0);
  round.now = [&clock] { return clock.Now(); };
  return round;
}

// The lookups fixed rounds every 30 minutes would make if the site never blocked: each parcel
// until the round that finds it delivered. Nothing retired a wrong number then: it was asked
// every round.
std::int64_t UnblockedAsked(const std::vector<Timeline>& timelines, std::int64_t start, std::int64_t end) {
  constexpr std::int64_t kEvery = 30 * kMinute;
  std::int64_t asked = 0;
  for (const Timeline& timeline : timelines) {
    std::int64_t rounds = (end - start + kEvery - 1) / kEvery;
    const auto delivered = std::find_if(timeline.lines.begin(), timeline.lines.end(),
                                        [](const Line& line) { return line.state == State::Delivered; });
    if (timeline.fate != Fate::WrongNumber && delivered != timeline.lines.end()) {
      const std::int64_t found = (delivered->at - start + kEvery - 1) / kEvery;
      rounds = std::min(rounds, found + 1);
    }
    asked += rounds;
  }
  return asked;
}

// What the watch was before the due times: every tracked parcel each round, then 30 minutes,
// doubled for each blocked round in a row.
RunFigures RunFixed(const std::vector<Timeline>& timelines, const std::filesystem::path& dir, std::int64_t start,
                    std::int64_t end, std::uint64_t seed) {
  VirtualClock clock(end);
  clock.Set(start);
  TempStore store(dir, "fixed");
  const std::vector<std::int64_t> ids = AddAll(*store, timelines, start);
  Site site(timelines, clock);
  QuietEvents events(clock);
  const parcels::Lookup lookup = [&site](const query::QueryInput& input) { return site.Answer(input); };
  parcels::RoundOptions round = BaseRound(clock);
  round.pick = parcels::RoundOptions::Pick::Tracked;
  const parcels::WatchOptions watch;
  Random jitter(seed ^ 0x9e3779b97f4a7c15ULL);
  RunFigures figures;
  int blockedRounds = 0;
  while (clock.Now() < end) {
    const std::int64_t tracked = (*store).CountToRefresh();
    if (tracked == 0) break;
    figures.asked += tracked;
    ++figures.rounds;
    const parcels::RoundResult result = parcels::RefreshRound(*store, lookup, events, round);
    blockedRounds = result.blocked ? blockedRounds + 1 : 0;
    clock.Advance(parcels::NextWait(watch, blockedRounds, jitter.Uniform()));
  }
  figures.queries = site.queries();
  figures.blocks = site.blocks();
  figures.shown = site.shown();
  Measure(*store, site, timelines, ids, end, std::min(end, clock.Now()), figures);
  figures.unblockedAsked = UnblockedAsked(timelines, start, end);
  return figures;
}

RunFigures RunDue(const std::vector<Timeline>& timelines, const std::filesystem::path& dir, std::int64_t start,
                  std::int64_t end, std::chrono::seconds every) {
  VirtualClock clock(end);
  clock.Set(start);
  TempStore store(dir, "due");
  const std::vector<std::int64_t> ids = AddAll(*store, timelines, start);
  Site site(timelines, clock);
  QuietEvents events(clock);
  const parcels::Lookup lookup = [&site](const query::QueryInput& input) { return site.Answer(input); };
  parcels::PaceClock paceClock;
  paceClock.nowMs = [&clock] { return clock.NowMs(); };
  paceClock.sleep = [&clock](milliseconds duration, const std::stop_token& stop) {
    if (stop.stop_requested()) return false;
    clock.PaceSleep(duration);
    return true;
  };
  parcels::Pacer pacer((*store).Reopen(), kHost, std::nullopt, paceClock);
  parcels::RoundOptions round = BaseRound(clock);
  round.pacer = &pacer;
  parcels::WatchOptions watch;
  watch.every = every;
  // Nothing else writes to the list: the data version needs no looking at.
  watch.poll = std::chrono::seconds(60);
  VirtualStop stop(clock, end);
  RunFigures figures;
  parcels::Watch(*store, lookup, events, round, watch, stop, [&](const parcels::RoundResult&, milliseconds) {
    ++figures.rounds;
    clock.Settle();
  });
  figures.queries = site.queries();
  figures.blocks = site.blocks();
  figures.shown = site.shown();
  Measure(*store, site, timelines, ids, end, std::min(end, clock.Now()), figures);
  return figures;
}

// Real timelines, one run each from its parcel's adding, 10 minutes after its first event, to
// when the watch has nothing left to check (or 31 days after its last event, past any expiry):
// each parcel's own times, its own list, and the fixed rounds beside it the same way.
struct Replayed {
  RunFigures fixed;
  RunFigures due;
  std::vector<std::pair<const Timeline*, RunFigures>> each;  // the watch's, per timeline
};

Replayed Replay(const std::vector<Timeline>& timelines, const std::filesystem::path& dir, std::uint64_t seed,
                std::chrono::seconds every) {
  Replayed replayed;
  for (const Timeline& timeline : timelines) {
    const std::int64_t start = timeline.lines.front().at + 10 * kMinute;
    const std::int64_t end = timeline.lines.back().at + 31 * kDay;
    replayed.fixed.Add(RunFixed({timeline}, dir, start, end, seed));
    const RunFigures due = RunDue({timeline}, dir, start, end, every);
    replayed.due.Add(due);
    replayed.each.push_back({&timeline, due});
  }
  return replayed;
}

// ---- Figures ------------------------------------------------------------------------------

// Nearest rank; none for no values.
std::optional<std::int64_t> Percentile(std::vector<std::int64_t> values, double share) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  // With ten values, 0.95 gives ceil(9.5) = 10, the largest, and 0.5 gives the 5th. A share of 1.0
  // is the maximum; the lower bound of 1 below keeps a share of 0 inside the vector.
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
  return values[std::max<std::size_t>(rank, 1) - 1];
}

// Rounds to the nearest minute: 5430 seconds are 91 minutes, shown as 1:31. A dash stands for no
// events.
std::string HoursMinutes(std::optional<std::int64_t> seconds) {
  if (!seconds) return "-";
  const std::int64_t minutes = (*seconds + 30) / 60;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes / 60),
                static_cast<long long>(minutes % 60));
  return text;
}

// One decimal, so 5430 seconds become 90.5; null when there were no events of that state.
std::string JsonMinutes(std::optional<std::int64_t> seconds) {
  if (!seconds) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(*seconds) / 60.0);
  return text;
}

std::string JsonDelays(const RunFigures& figures, double share) {
  std::string json = "{";
  for (const State state : kStates) {
    if (json.size() > 1) json += ",";
    const auto found = figures.delays.find(state);
    json += "\"" + std::string(parcels::StateName(state)) + "\":" +
            JsonMinutes(found == figures.delays.end() ? std::nullopt : Percentile(found->second.seconds, share));
  }
  json += ",\"delivered_at_the_door\":" + JsonMinutes(Percentile(figures.atTheDoor.seconds, share));
  return json + ",\"collected\":" + JsonMinutes(Percentile(figures.collected.seconds, share)) + "}";
}

std::string JsonUnrecorded(const RunFigures& figures) {
  std::string json = "{";
  for (const State state : kStates) {
    if (json.size() > 1) json += ",";
    const auto found = figures.delays.find(state);
    json += "\"" + std::string(parcels::StateName(state)) + "\":" +
            std::to_string(found == figures.delays.end() ? 0 : found->second.unrecorded);
  }
  return json + "}";
}

std::string JsonRun(const RunFigures& figures, bool fixed) {
  std::string json = "{\"queries\":" + std::to_string(figures.queries) + ",\"blocks\":" + std::to_string(figures.blocks);
  if (fixed) {
    json += ",\"asked\":" + std::to_string(figures.asked) +
            ",\"unblocked_asked\":" + std::to_string(figures.unblockedAsked);
  }
  json += ",\"p95_minutes\":" + JsonDelays(figures, 0.95);
  json += ",\"median_minutes\":" + JsonDelays(figures, 0.5);
  json += ",\"max_minutes\":" + JsonDelays(figures, 1.0);
  json += ",\"unrecorded\":" + JsonUnrecorded(figures);
  json += ",\"rounds\":" + std::to_string(figures.rounds) + ",\"delivered\":" + std::to_string(figures.delivered);
  char text[128];
  std::snprintf(text, sizeof text, ",\"queries_per_parcel_day\":%.2f", figures.byDays);
  json += text;
  std::snprintf(text, sizeof text, ",\"after_last_event\":{\"queries\":%d,\"parcels\":%d,\"longest_hours\":%.1f}",
                figures.afterLast, figures.checkedAfterLast, static_cast<double>(figures.longestAfterLast) / kHour);
  json += text;
  json += ",\"queries_by_shown\":{";
  for (std::size_t i = 0; i < kShownCount; ++i) {
    json += std::string(i == 0 ? "" : ",") + "\"" + kShownNames[i] + "\":" + std::to_string(figures.shown[i]);
  }
  json += "}";
  return json + "}";
}

std::string Decimal(double value, int places) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", places, value);
  return text;
}

// The figures of both runs side by side; `heading` says what was run.
void PrintTable(const std::string& heading, const RunFigures& fixed, const RunFigures& due, double seconds) {
  std::printf("%s\n\n", heading.c_str());
  const auto row = [](const char* name, const std::string& a, const std::string& b) {
    std::printf("%-38s %12s %12s\n", name, a.c_str(), b.c_str());
  };
  row("", "fixed", "due");
  row("queries sent", std::to_string(fixed.queries), std::to_string(due.queries));
  row("lookups the rounds set out to make", std::to_string(fixed.asked), "-");
  row("... had the site never blocked", std::to_string(fixed.unblockedAsked), "-");
  row("blocks met", std::to_string(fixed.blocks), std::to_string(due.blocks));
  row("rounds", std::to_string(fixed.rounds), std::to_string(due.rounds));
  row("parcels delivered and recorded", std::to_string(fixed.delivered), std::to_string(due.delivered));
  row("parcel-days tracked", Decimal(fixed.parcelDays, 1), Decimal(due.parcelDays, 1));
  row("queries per parcel-day", Decimal(fixed.byDays, 2), Decimal(due.byDays, 2));
  row("queries after a parcel's last event", std::to_string(fixed.afterLast), std::to_string(due.afterLast));
  row("... parcels they were sent for", std::to_string(fixed.checkedAfterLast), std::to_string(due.checkedAfterLast));
  row("... the latest, after its event (h:mm)", HoursMinutes(fixed.longestAfterLast), HoursMinutes(due.longestAfterLast));
  std::printf("\nqueries by what the site showed\n");
  for (std::size_t i = 0; i < kShownCount; ++i) {
    if (fixed.shown[i] == 0 && due.shown[i] == 0) continue;
    row(("  " + std::string(kShownNames[i])).c_str(), std::to_string(fixed.shown[i]), std::to_string(due.shown[i]));
  }
  std::printf("\ndelay from an event's appearing to its record (h:mm)\n");
  for (const State state : kStates) {
    const Delays& a = fixed.delays.count(state) ? fixed.delays.at(state) : Delays{};
    const Delays& b = due.delays.count(state) ? due.delays.at(state) : Delays{};
    if (a.seconds.empty() && b.seconds.empty()) continue;
    std::printf("%s, %zu events\n", std::string(parcels::StateName(state)).c_str(), a.seconds.size());
    row("  median", HoursMinutes(Percentile(a.seconds, 0.5)), HoursMinutes(Percentile(b.seconds, 0.5)));
    row("  95th percentile", HoursMinutes(Percentile(a.seconds, 0.95)), HoursMinutes(Percentile(b.seconds, 0.95)));
    row("  maximum", HoursMinutes(Percentile(a.seconds, 1.0)), HoursMinutes(Percentile(b.seconds, 1.0)));
    row("  not recorded by the end", std::to_string(a.unrecorded), std::to_string(b.unrecorded));
    if (state != State::Delivered) continue;
    const auto part = [&](const char* words, const Delays& a, const Delays& b) {
      if (a.seconds.empty() && b.seconds.empty()) return;
      std::printf("  of them %s, %zu events\n", words, a.seconds.size());
      row("    median", HoursMinutes(Percentile(a.seconds, 0.5)), HoursMinutes(Percentile(b.seconds, 0.5)));
      row("    95th percentile", HoursMinutes(Percentile(a.seconds, 0.95)), HoursMinutes(Percentile(b.seconds, 0.95)));
      row("    maximum", HoursMinutes(Percentile(a.seconds, 1.0)), HoursMinutes(Percentile(b.seconds, 1.0)));
    };
    part("at the door", fixed.atTheDoor, due.atTheDoor);
    part("collected at a locker or station", fixed.collected, due.collected);
  }
  std::printf("\nAn event not recorded by the end counts with its wait until then, the least it can be.\n");
  const auto ratio = [&](std::int64_t of) { return due.queries > 0 ? static_cast<double>(of) / due.queries : 0.0; };
  std::printf("fixed's count over due's queries: %.2f (queries sent), %.2f (asked), %.2f (asked, never blocked)\n",
              ratio(fixed.queries), ratio(fixed.asked), ratio(fixed.unblockedAsked));
  std::fflush(stdout);
  std::fprintf(stderr, "ran in %.1f s\n", seconds);
}

// The watch's figures for each real timeline: what each parcel cost, and where its last query
// fell.
void PrintEach(const Replayed& replayed) {
  std::printf("\neach timeline, the watch\n%-10s %-9s %8s %10s %10s %12s %s\n", "timeline", "partial", "queries",
              "days", "per day", "after last", "last state");
  for (const auto& [timeline, figures] : replayed.each) {
    std::vector<std::string> texts;
    for (const Line& line : timeline->lines) texts.push_back(line.text);
    std::printf("%-10s %-9s %8d %10.2f %10.2f %12d %s\n", timeline->id.c_str(), timeline->partial ? "partial" : "",
                figures.queries, figures.parcelDays, figures.byDays, figures.afterLast,
                std::string(parcels::StateName(parcels::DeriveState(texts))).c_str());
  }
}

// 90s, 30m, 6h, or plain seconds.
std::optional<std::chrono::seconds> ParseDuration(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t unit = 1;
  // The unit letter is cut off before the digits are checked: "90m" leaves "90" and gives 5400
  // seconds, while "m" alone leaves nothing and is refused below.
  switch (text.back()) {
    case 's': unit = 1; text.remove_suffix(1); break;
    case 'm': unit = kMinute; text.remove_suffix(1); break;
    case 'h': unit = kHour; text.remove_suffix(1); break;
    case 'd': unit = kDay; text.remove_suffix(1); break;
    default: break;
  }
  // At most nine digits, so that even with days as the unit the product stays far inside 64 bits.
  // Signs, spaces and decimals are refused.
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const std::int64_t value = std::stoll(std::string(text)) * unit;
  if (value <= 0) return std::nullopt;
  return std::chrono::seconds(value);
}

// Digits only, and at most 18 of them, which always fit in 64 bits, so stoll cannot throw. Both
// limits are allowed values.
std::optional<std::int64_t> ParseCount(std::string_view text, std::int64_t low, std::int64_t high) {
  if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const std::int64_t value = std::stoll(std::string(text));
  if (value < low || value > high) return std::nullopt;
  return value;
}

int Usage() {
  std::fprintf(stderr,
               "usage: watch_simulation [--parcels N] [--days D] [--seed S] [--every DURATION] [--json|--timelines]\n"
               "       watch_simulation --timelines-from FILE [--parcels N] [--every DURATION] [--json|--timelines]\n"
               "  --parcels N       parcels on the list (default 500); of a file, its first N timelines\n"
               "  --days D          the length of the run (default 7)\n"
               "  --seed S          the timelines' seed (default 20261130)\n"
               "  --every DURATION  the watch's --every (default none: the rules alone)\n"
               "  --timelines-from FILE  replays the real timelines of FILE, each at its own times\n"
               "  --json            one line of JSON instead of the table\n"
               "  --timelines       the parcels' timelines, and no run\n");
  return 2;
}

// Prefers /dev/shm, which Linux keeps in memory, as each run writes to its store many times. The
// error_code form returns false instead of throwing where the path is missing.
std::filesystem::path TempRoot() {
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

void PrintTimelines(const std::vector<Timeline>& timelines) {
  constexpr const char* kFates[] = {"normal",    "no record for a day", "stalls 4 days",       "exception",
                                    "wrong number", "collected at a station", "left 4 days at a station"};
  for (const Timeline& timeline : timelines) {
    std::printf("%s %s (%s)\n", timeline.courier.c_str(), timeline.number.c_str(),
                timeline.id.empty() ? kFates[static_cast<int>(timeline.fate)] : timeline.partial ? "partial" : "whole");
    for (const Line& line : timeline.lines) {
      std::printf("  %-16s %s\n", std::string(parcels::StateName(line.state)).c_str(), line.text.c_str());
    }
  }
}

std::string EveryInWords(std::chrono::seconds every) {
  return every < parcels::kRulesAlone ? "--every " + std::to_string(every.count() / 60) + " min"
                                      : std::string("the rules alone");
}

long long EveryMinutes(std::chrono::seconds every) {
  return every < parcels::kRulesAlone ? static_cast<long long>(every.count() / 60) : 0LL;
}

}  // namespace

int main(int argc, char** argv) {
  int parcels = 500;
  bool parcelsGiven = false;
  int days = 7;
  std::uint64_t seed = 20261130;
  std::chrono::seconds every = parcels::WatchOptions{}.every;  // the watch's own
  bool json = false;
  bool show = false;
  std::string from;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--json") {
      json = true;
    } else if (arg == "--timelines") {
      show = true;
    } else if (arg == "--timelines-from" && hasValue) {
      from = argv[++i];
      if (from.empty()) return Usage();
    } else if (arg == "--parcels" && hasValue) {
      const auto value = ParseCount(argv[++i], 1, 100000);
      if (!value) return Usage();
      parcels = static_cast<int>(*value);
      parcelsGiven = true;
    } else if (arg == "--days" && hasValue) {
      const auto value = ParseCount(argv[++i], 1, 60);
      if (!value) return Usage();
      days = static_cast<int>(*value);
    } else if (arg == "--seed" && hasValue) {
      const auto value = ParseCount(argv[++i], 0, INT64_MAX);
      if (!value) return Usage();
      seed = static_cast<std::uint64_t>(*value);
    } else if (arg == "--every" && hasValue) {
      const auto value = ParseDuration(argv[++i]);
      if (!value) return Usage();
      every = *value;
    } else {
      return Usage();
    }
  }

  const auto started = std::chrono::steady_clock::now();
  std::filesystem::path dir;
  try {
    std::vector<Timeline> timelines;
    if (!from.empty()) {
      timelines = ReadTimelines(from);
      if (parcelsGiven && timelines.size() > static_cast<std::size_t>(parcels)) timelines.resize(static_cast<std::size_t>(parcels));
    } else {
      Random random(seed);
      TimelineMaker maker(random);
      for (int i = 0; i < parcels; ++i) timelines.push_back(maker.Make(i));
    }
    if (show) {
      PrintTimelines(timelines);
      return 0;
    }
    // A folder of this run's own: two runs at once (two checkouts) never share one.
    std::string made = (TempRoot() / "eq-watch-simulation-XXXXXX").string();
    if (::mkdtemp(made.data()) == nullptr) throw std::runtime_error("cannot make a folder in " + TempRoot().string());
    dir = made;
    RunFigures fixed;
    RunFigures due;
    std::optional<Replayed> replayed;
    if (!from.empty()) {
      replayed = Replay(timelines, dir, seed, every);
      fixed = replayed->fixed;
      due = replayed->due;
    } else {
      const std::int64_t end = kStart + days * kDay;
      fixed = RunFixed(timelines, dir, kStart, end, seed);
      due = RunDue(timelines, dir, kStart, end, every);
    }
    std::filesystem::remove_all(dir);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (json && replayed) {
      std::string file;
      for (const char c : from) {
        if (c == '"' || c == '\\') file += '\\';
        file += c;
      }
      std::printf("{\"parcels\":%zu,\"timelines_from\":\"%s\",\"every_minutes\":%lld,\"fixed\":%s,\"due\":%s}\n",
                  timelines.size(), file.c_str(), EveryMinutes(every), JsonRun(fixed, true).c_str(),
                  JsonRun(due, false).c_str());
    } else if (json) {
      std::printf("{\"parcels\":%d,\"days\":%d,\"seed\":%llu,\"every_minutes\":%lld,\"fixed\":%s,\"due\":%s}\n",
                  parcels, days, static_cast<unsigned long long>(seed), EveryMinutes(every),
                  JsonRun(fixed, true).c_str(), JsonRun(due, false).c_str());
    } else if (replayed) {
      PrintTable(std::to_string(timelines.size()) + " real timelines from " + from +
                     ", each parcel added 10 min after its first event; due: the watch, " + EveryInWords(every) +
                     ", pace " + Decimal(parcels::kDefaultPace, 0) + "/min",
                 fixed, due, seconds);
      PrintEach(*replayed);
    } else {
      PrintTable(std::to_string(parcels) + " parcels added at " + LocalStamp(kStart) + " China time, " +
                     std::to_string(days) + " days, seed " + std::to_string(seed) + "; due: the watch, " +
                     EveryInWords(every) + ", pace " + Decimal(parcels::kDefaultPace, 0) + "/min",
                 fixed, due, seconds);
    }
  } catch (const std::exception& e) {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    std::fprintf(stderr, "watch_simulation: %s\n", e.what());
    return 1;
  }
  return 0;
}
