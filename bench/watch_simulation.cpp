// A week of parcels in a few seconds: the watch against the fixed rounds it replaced, both over
// the same timelines, on a virtual clock, against a site that blocks an address that asks too
// fast. Each run has a real store of its own on a temporary file; lookups take no virtual time,
// so the clock moves only where the loops wait (the pace's slots, the sleeps between rounds).
//
//   watch_simulation [--parcels N] [--days D] [--seed S] [--every DURATION] [--json|--timelines]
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
constexpr std::int64_t kChinaOffset = 8 * kHour;
// Monday 2026-11-30, 08:00 in China.
constexpr std::int64_t kStart = 1795996800;

// The site's rule: more than this many queries in any 60 s from one address, and it answers
// Blocked to everything for the next half hour.
constexpr int kSiteLimit = 20;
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
  explicit VirtualClock(std::int64_t end) : end_(end) {}
  std::int64_t NowMs() const { return ms_.load(); }
  std::int64_t Now() const { return ms_.load() / 1000; }
  bool Ended() const { return Now() >= end_; }
  void Set(std::int64_t unixSeconds) { ms_ = unixSeconds * 1000; }
  void Advance(milliseconds duration) { ms_ += duration.count(); }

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
  std::atomic<std::int64_t> ms_{0};
  std::mutex mutex_;
  std::condition_variable recordedChanged_;
  std::int64_t given_ = 0;
  std::int64_t recorded_ = 0;
};

class VirtualStop : public parcels::Stop {
 public:
  VirtualStop(VirtualClock& clock, std::int64_t end) : clock_(clock), end_(end) {}
  bool Requested() override { return clock_.Now() >= end_; }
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
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  double Uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  std::int64_t Between(std::int64_t low, std::int64_t high) {  // both included
    return low + static_cast<std::int64_t>(Uniform() * static_cast<double>(high - low + 1));
  }
  bool Chance(double p) { return Uniform() < p; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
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

enum class Fate { Normal, LateStart, Stalls, Exception, WrongNumber };

struct Timeline {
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
      {"杭州转运中心", {"杭州萧山新街营业部", "杭州西湖文三营业部"}},
      {"北京转运中心", {"北京朝阳望京营业部", "北京海淀中关村营业部"}},
      {"上海转运中心", {"上海浦东张江营业部", "上海徐汇漕河泾营业部"}},
      {"广州转运中心", {"广州天河石牌营业部", "广州白云新市营业部"}},
      {"深圳转运中心", {"深圳南山科技园营业部", "深圳福田华强北营业部"}},
      {"成都转运中心", {"成都武侯桂溪营业部", "成都锦江春熙营业部"}},
      {"武汉转运中心", {"武汉洪山光谷营业部", "武汉江汉万松营业部"}},
      {"西安转运中心", {"西安雁塔小寨营业部", "西安未央张家堡营业部"}},
      {"义乌转运中心", {"义乌稠城江东营业部"}},
      {"郑州转运中心", {"郑州金水花园营业部"}},
  };
  return cities;
}

const std::vector<std::string> kCouriers = {"zhongtong", "yuantong", "shentong", "yunda", "shunfeng"};
const std::vector<std::string> kDeliverers = {"张三", "李四", "王五", "赵六", "陈静"};

// Seconds into the local (China) day.
std::int64_t LocalTimeOfDay(std::int64_t at) { return ((at + kChinaOffset) % kDay + kDay) % kDay; }
std::int64_t LocalMidnight(std::int64_t at) { return at - LocalTimeOfDay(at); }

// "2026-12-01 08:00", China time.
std::string LocalStamp(std::int64_t at) {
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
  return text;
}

std::int64_t ToMinute(std::int64_t at) { return at - ((at % kMinute) + kMinute) % kMinute; }

// A courier's steps through the hubs: picked up at an outlet, scanned out of and into hubs,
// into the delivery outlet last, then out to the door and signed for by day.
class TimelineMaker {
 public:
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
                                  : Fate::Normal;
    if (timeline.fate == Fate::WrongNumber) return timeline;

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
    const City& from = cities[order[0]];
    const City& to = cities[order[1]];
    const std::string pickedAt = random_.Pick(from.outlets);
    const std::string outlet = random_.Pick(to.outlets);

    // Transit events, the outlet's arrival last; the others chosen in order from each hub's
    // arrival and departure, so that a hub's two scans in a row make a pair.
    const int transit = static_cast<int>(random_.Between(3, 8));
    const int hubEvents = transit - 1;
    const int hubs = std::max(2, (hubEvents + 1) / 2);
    std::vector<std::string> places = {pickedAt};
    places.push_back(from.hub);
    for (int i = 2; i < hubs; ++i) places.push_back(cities[order[static_cast<std::size_t>(i)]].hub);
    places.push_back(to.hub);
    places.push_back(outlet);
    // Candidates: departure from the pickup outlet, then each hub's arrival and departure.
    struct Scan {
      std::size_t place;
      bool departure;
    };
    std::vector<Scan> candidates = {{0, true}};
    for (std::size_t i = 1; i + 1 < places.size(); ++i) {
      candidates.push_back({i, false});
      candidates.push_back({i, true});
    }
    std::vector<bool> chosen(candidates.size(), false);
    for (int left = hubEvents; left > 0;) {
      const std::size_t at = static_cast<std::size_t>(random_.Between(0, static_cast<std::int64_t>(candidates.size()) - 1));
      if (!chosen[at]) {
        chosen[at] = true;
        --left;
      }
    }
    std::vector<Scan> scans;
    std::vector<bool> paired;  // a departure right behind its hub's arrival
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (!chosen[i]) continue;
      paired.push_back(candidates[i].departure && i > 0 && chosen[i - 1] && !candidates[i - 1].departure);
      scans.push_back(candidates[i]);
    }
    scans.push_back({places.size() - 1, false});
    paired.push_back(false);

    // Spread over the span: the gaps between the scans that are no pair's second about even,
    // a pair's departure within the hour after its arrival.
    const std::int64_t span = ToMinute(random_.Between(kDay, 5 * kDay));
    std::vector<double> weights;
    for (std::size_t i = 0; i < scans.size(); ++i) {
      if (!paired[i]) weights.push_back(0.5 + random_.Uniform());
    }
    double total = 0;
    for (const double weight : weights) total += weight;
    std::vector<std::pair<std::int64_t, std::string>> steps;
    double elapsed = 0;
    for (std::size_t i = 0, w = 0; i < scans.size(); ++i) {
      std::int64_t at = 0;
      if (paired[i]) {
        at = steps.back().first + random_.Between(10, 60) * kMinute;
      } else {
        elapsed += weights[w++];
        at = pickup + static_cast<std::int64_t>(static_cast<double>(span) * elapsed / total);
      }
      const std::string& place = places[scans[i].place];
      // A departure names the next place that scans it.
      const std::string text = scans[i].departure
                                   ? "【" + place + "】已发出，下一站【" + places[scans[i + 1].place] + "】"
                                   : "快件已到达【" + place + "】";
      steps.push_back({ToMinute(at), text});
    }
    std::int64_t previous = pickup;
    for (auto& step : steps) {
      step.first = std::max(step.first, previous + 5 * kMinute);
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
                              : "【" + to.hub + "】快件异常，收件地址不详，待核实",
          State::Exception);
      return timeline;
    }
    for (const auto& [at, text] : steps) Add(timeline, at, text, State::InTransit);

    // Out to the door by day: the next morning's run after an evening arrival, else within
    // hours, never before the morning run.
    const std::int64_t arrival = steps.back().first;
    std::int64_t out = 0;
    const std::int64_t morning = 7 * kHour + 30 * kMinute;
    if (LocalTimeOfDay(arrival) >= 16 * kHour) {
      out = LocalMidnight(arrival) + kDay + morning + random_.Between(0, 210) * kMinute;
    } else {
      out = arrival + random_.Between(60, 240) * kMinute;
      if (LocalTimeOfDay(out) < morning) out = LocalMidnight(out) + morning + random_.Between(0, 210) * kMinute;
    }
    out = ToMinute(out);
    Add(timeline, out, "【" + outlet + "】派件员：" + random_.Pick(kDeliverers) + " 正在为您派件",
        State::OutForDelivery);
    const std::int64_t latest = LocalMidnight(out) + 21 * kHour + 30 * kMinute;
    const std::int64_t longest = std::min<std::int64_t>(6 * kHour, latest - out);
    Add(timeline, ToMinute(out + random_.Between(kHour, longest)), "快件已签收，签收人：本人", State::Delivered);
    return timeline;
  }

 private:
  // Every line must come to the state it is meant to have, by the store's own rules.
  static void Add(Timeline& timeline, std::int64_t at, const std::string& text, State state) {
    timeline.lines.push_back({at, LocalStamp(at) + " " + text, state});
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

// ---- The site -----------------------------------------------------------------------------

// What the site showed a query: where the queries go.
enum class Shown { Blocked, WrongNumber, NoRecord, PickedUp, OnItsWay, Stalled, AtOutlet, OutForDelivery, Delivered, Exception };
constexpr const char* kShownNames[] = {"blocked", "wrong number", "no record yet", "picked up", "on its way",
                                       "stalled", "at the outlet", "out for delivery", "delivered", "exception"};
constexpr std::size_t kShownCount = std::size(kShownNames);

class Site {
 public:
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
    answer.outcome.kind = answer.outcome.lines.empty() ? query::Kind::NoRecord : query::Kind::Result;
    ++shown_[static_cast<std::size_t>(ShownOf(timeline, answer.outcome.lines.size()))];
    return answer;
  }

  std::array<int, kShownCount> shown() const { return shown_; }

  int queries() const { return queries_; }
  int blocks() const { return blocks_; }

 private:
  static Shown ShownOf(const Timeline& timeline, std::size_t visible) {
    if (visible == 0) return Shown::NoRecord;
    const Line& latest = timeline.lines[visible - 1];
    switch (latest.state) {
      case State::PickedUp: return timeline.fate == Fate::Stalls && timeline.stallsAfter == 0 ? Shown::Stalled : Shown::PickedUp;
      case State::OutForDelivery: return Shown::OutForDelivery;
      case State::Delivered: return Shown::Delivered;
      case State::Exception: return Shown::Exception;
      default: break;
    }
    if (timeline.fate == Fate::Stalls && timeline.stallsAfter == visible - 1) return Shown::Stalled;
    const bool outletNext = visible < timeline.lines.size() && timeline.lines[visible].state == State::OutForDelivery;
    return outletNext ? Shown::AtOutlet : Shown::OnItsWay;
  }

  VirtualClock& clock_;
  std::map<std::string, const Timeline*> byNumber_;
  std::mutex mutex_;
  std::deque<std::int64_t> window_;
  std::int64_t blockedUntil_ = 0;
  std::array<int, kShownCount> shown_{};
  int queries_ = 0;
  int blocks_ = 0;
};

class QuietEvents : public parcels::RefreshEvents {
 public:
  explicit QuietEvents(VirtualClock& clock) : clock_(clock) {}
  parcels::CaptchaAnswer CaptchaCode(const parcels::Parcel&) override { return {}; }
  void Changed(const parcels::Change&) override {}
  void Failed(const parcels::Parcel&, const parcels::Check&) override {}
  void Recorded(const parcels::Parcel&) override { clock_.Recorded(); }

 private:
  VirtualClock& clock_;
};

// ---- The runs -----------------------------------------------------------------------------

constexpr std::array<State, 5> kStates = {State::PickedUp, State::InTransit, State::OutForDelivery,
                                          State::Delivered, State::Exception};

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
};

// A store on a file of its own, removed with the run.
class TempStore {
 public:
  TempStore(const std::filesystem::path& dir, const std::string& name) {
    path_ = (dir / (name + ".db")).string();
    store_.emplace(parcels::Store::Open(path_));
  }
  ~TempStore() {
    store_.reset();
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path_ + suffix, ignored);
  }
  parcels::Store& operator*() { return *store_; }

 private:
  std::string path_;
  std::optional<parcels::Store> store_;
};

std::vector<std::int64_t> AddAll(parcels::Store& store, const std::vector<Timeline>& timelines) {
  std::vector<std::int64_t> ids;
  for (const Timeline& timeline : timelines) ids.push_back(store.Add(timeline.courier, timeline.number, "", kStart).parcel.id);
  return ids;
}

// Each line's delay from its appearing to its being recorded; a line not recorded by the end
// counts with its wait so far, the least its delay can be.
void Measure(parcels::Store& store, const std::vector<Timeline>& timelines, const std::vector<std::int64_t>& ids,
             std::int64_t end, RunFigures& figures) {
  for (std::size_t i = 0; i < timelines.size(); ++i) {
    const std::vector<parcels::Event> events = store.Events(ids[i]);
    const std::vector<Line>& lines = timelines[i].lines;
    if (events.size() > lines.size()) throw std::logic_error("more events than the site showed");
    for (std::size_t j = 0; j < lines.size() && lines[j].at < end; ++j) {
      Delays& delays = figures.delays[lines[j].state];
      if (j < events.size()) {
        if (events[j].line != lines[j].text) throw std::logic_error("events recorded out of order");
        delays.seconds.push_back(events[j].seen - lines[j].at);
      } else {
        delays.seconds.push_back(end - lines[j].at);
        ++delays.unrecorded;
      }
    }
    const std::optional<parcels::Parcel> parcel = store.Find(ids[i]);
    if (parcel && parcel->state == State::Delivered) ++figures.delivered;
  }
}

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
std::int64_t UnblockedAsked(const std::vector<Timeline>& timelines, std::int64_t end) {
  constexpr std::int64_t kEvery = 30 * kMinute;
  std::int64_t asked = 0;
  for (const Timeline& timeline : timelines) {
    std::int64_t rounds = (end - kStart + kEvery - 1) / kEvery;
    if (timeline.fate != Fate::WrongNumber && timeline.lines.back().state == State::Delivered) {
      const std::int64_t found = (timeline.lines.back().at - kStart + kEvery - 1) / kEvery;
      rounds = std::min(rounds, found + 1);
    }
    asked += rounds;
  }
  return asked;
}

// What the watch was before the due times: every tracked parcel each round, then 30 minutes,
// doubled for each blocked round in a row.
RunFigures RunFixed(const std::vector<Timeline>& timelines, const std::filesystem::path& dir, std::int64_t end,
                    std::uint64_t seed) {
  VirtualClock clock(end);
  clock.Set(kStart);
  TempStore store(dir, "fixed");
  const std::vector<std::int64_t> ids = AddAll(*store, timelines);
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
  Measure(*store, timelines, ids, end, figures);
  figures.unblockedAsked = UnblockedAsked(timelines, end);
  return figures;
}

RunFigures RunDue(const std::vector<Timeline>& timelines, const std::filesystem::path& dir, std::int64_t end,
                  std::chrono::seconds every) {
  VirtualClock clock(end);
  clock.Set(kStart);
  TempStore store(dir, "due");
  const std::vector<std::int64_t> ids = AddAll(*store, timelines);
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
  Measure(*store, timelines, ids, end, figures);
  return figures;
}

// ---- Figures ------------------------------------------------------------------------------

// Nearest rank; none for no values.
std::optional<std::int64_t> Percentile(std::vector<std::int64_t> values, double share) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
  return values[std::max<std::size_t>(rank, 1) - 1];
}

std::string HoursMinutes(std::optional<std::int64_t> seconds) {
  if (!seconds) return "-";
  const std::int64_t minutes = (*seconds + 30) / 60;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes / 60),
                static_cast<long long>(minutes % 60));
  return text;
}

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
  return json + "}";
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
  json += ",\"queries_by_shown\":{";
  for (std::size_t i = 0; i < kShownCount; ++i) {
    json += std::string(i == 0 ? "" : ",") + "\"" + kShownNames[i] + "\":" + std::to_string(figures.shown[i]);
  }
  json += "}";
  return json + "}";
}

void PrintTable(int parcels, int days, std::uint64_t seed, std::chrono::seconds every, const RunFigures& fixed,
                const RunFigures& due, double seconds) {
  const std::string bound = every < parcels::kRulesAlone
                                ? "--every " + std::to_string(every.count() / 60) + " min"
                                : std::string("the rules alone");
  std::printf("%d parcels added at %s China time, %d days, seed %llu; due: the watch, %s, pace %.0f/min\n\n",
              parcels, LocalStamp(kStart).c_str(), days, static_cast<unsigned long long>(seed),
              bound.c_str(), parcels::kDefaultPace);
  const auto row = [](const char* name, const std::string& a, const std::string& b) {
    std::printf("%-34s %12s %12s\n", name, a.c_str(), b.c_str());
  };
  row("", "fixed", "due");
  row("queries sent", std::to_string(fixed.queries), std::to_string(due.queries));
  row("lookups the rounds set out to make", std::to_string(fixed.asked), "-");
  row("... had the site never blocked", std::to_string(fixed.unblockedAsked), "-");
  row("blocks met", std::to_string(fixed.blocks), std::to_string(due.blocks));
  row("rounds", std::to_string(fixed.rounds), std::to_string(due.rounds));
  row("parcels delivered and recorded", std::to_string(fixed.delivered), std::to_string(due.delivered));
  std::printf("\nqueries by what the site showed\n");
  for (std::size_t i = 0; i < kShownCount; ++i) {
    row(("  " + std::string(kShownNames[i])).c_str(), std::to_string(fixed.shown[i]), std::to_string(due.shown[i]));
  }
  std::printf("\ndelay from an event's appearing to its record (h:mm)\n");
  for (const State state : kStates) {
    const Delays& a = fixed.delays.count(state) ? fixed.delays.at(state) : Delays{};
    const Delays& b = due.delays.count(state) ? due.delays.at(state) : Delays{};
    std::printf("%s, %zu events\n", std::string(parcels::StateName(state)).c_str(), a.seconds.size());
    row("  median", HoursMinutes(Percentile(a.seconds, 0.5)), HoursMinutes(Percentile(b.seconds, 0.5)));
    row("  95th percentile", HoursMinutes(Percentile(a.seconds, 0.95)), HoursMinutes(Percentile(b.seconds, 0.95)));
    row("  maximum", HoursMinutes(Percentile(a.seconds, 1.0)), HoursMinutes(Percentile(b.seconds, 1.0)));
    row("  not recorded by the end", std::to_string(a.unrecorded), std::to_string(b.unrecorded));
  }
  std::printf("\nAn event not recorded by the end counts with its wait until then, the least it can be.\n");
  const auto ratio = [&](std::int64_t of) { return due.queries > 0 ? static_cast<double>(of) / due.queries : 0.0; };
  std::printf("fixed's count over due's queries: %.2f (queries sent), %.2f (asked), %.2f (asked, never blocked)\n",
              ratio(fixed.queries), ratio(fixed.asked), ratio(fixed.unblockedAsked));
  std::fflush(stdout);
  std::fprintf(stderr, "ran in %.1f s\n", seconds);
}

// 90s, 30m, 6h, or plain seconds.
std::optional<std::chrono::seconds> ParseDuration(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t unit = 1;
  switch (text.back()) {
    case 's': unit = 1; text.remove_suffix(1); break;
    case 'm': unit = kMinute; text.remove_suffix(1); break;
    case 'h': unit = kHour; text.remove_suffix(1); break;
    case 'd': unit = kDay; text.remove_suffix(1); break;
    default: break;
  }
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const std::int64_t value = std::stoll(std::string(text)) * unit;
  if (value <= 0) return std::nullopt;
  return std::chrono::seconds(value);
}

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
               "  --parcels N       parcels on the list (default 500)\n"
               "  --days D          the length of the run (default 7)\n"
               "  --seed S          the timelines' seed (default 20261130)\n"
               "  --every DURATION  the watch's --every (default none: the rules alone)\n"
               "  --json            one line of JSON instead of the table\n"
               "  --timelines       the parcels' timelines, and no run\n");
  return 2;
}

std::filesystem::path TempRoot() {
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

}  // namespace

int main(int argc, char** argv) {
  int parcels = 500;
  int days = 7;
  std::uint64_t seed = 20261130;
  std::chrono::seconds every = parcels::WatchOptions{}.every;  // the watch's own
  bool json = false;
  bool show = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--json") {
      json = true;
    } else if (arg == "--timelines") {
      show = true;
    } else if (arg == "--parcels" && hasValue) {
      const auto value = ParseCount(argv[++i], 1, 100000);
      if (!value) return Usage();
      parcels = static_cast<int>(*value);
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
  const std::int64_t end = kStart + days * kDay;
  std::filesystem::path dir;
  try {
    Random random(seed);
    TimelineMaker maker(random);
    std::vector<Timeline> timelines;
    for (int i = 0; i < parcels; ++i) timelines.push_back(maker.Make(i));
    if (show) {
      constexpr const char* kFates[] = {"normal", "no record for a day", "stalls 4 days", "exception", "wrong number"};
      for (const Timeline& timeline : timelines) {
        std::printf("%s %s (%s)\n", timeline.courier.c_str(), timeline.number.c_str(),
                    kFates[static_cast<int>(timeline.fate)]);
        for (const Line& line : timeline.lines) {
          std::printf("  %-16s %s\n", std::string(parcels::StateName(line.state)).c_str(), line.text.c_str());
        }
      }
      return 0;
    }
    // A folder of this run's own: two runs at once (two checkouts) never share one.
    std::string made = (TempRoot() / "eq-watch-simulation-XXXXXX").string();
    if (::mkdtemp(made.data()) == nullptr) throw std::runtime_error("cannot make a folder in " + TempRoot().string());
    dir = made;
    const RunFigures fixed = RunFixed(timelines, dir, end, seed);
    const RunFigures due = RunDue(timelines, dir, end, every);
    std::filesystem::remove_all(dir);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (json) {
      std::printf("{\"parcels\":%d,\"days\":%d,\"seed\":%llu,\"every_minutes\":%lld,\"fixed\":%s,\"due\":%s}\n",
                  parcels, days, static_cast<unsigned long long>(seed),
                  every < parcels::kRulesAlone ? static_cast<long long>(every.count() / 60) : 0LL,
                  JsonRun(fixed, true).c_str(), JsonRun(due, false).c_str());
    } else {
      PrintTable(parcels, days, seed, every, fixed, due, seconds);
    }
  } catch (const std::exception& e) {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    std::fprintf(stderr, "watch_simulation: %s\n", e.what());
    return 1;
  }
  return 0;
}
