#include "parcels/refresh.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "text/codepage.h"

namespace eq::parcels {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a waiting round looks at its Stop.
constexpr milliseconds kStopPoll{100};

struct Job {
  Parcel parcel;
  int attempt = 0;
  Clock::time_point notBefore{};
};

struct Done {
  Job job;
  query::QueryAnswer answer;
};

// What the round's thread and its workers share; it outlives the workers.
struct Pool {
  std::mutex mutex;
  std::condition_variable_any changed;
  std::deque<Job> waiting;
  int waitingChanges = 0;  // counts every job put into `waiting`
  std::deque<Done> done;
  int running = 0;
  bool closed = false;   // no more jobs will come: workers end
  bool blocked = false;  // the site blocked this address: nothing more is sent
  Lookup lookup;
  query::QueryInput base;
};

query::QueryInput InputFor(const query::QueryInput& base, const Parcel& parcel,
                           std::string captchaCode, std::stop_token stop) {
  query::QueryInput input = base;
  input.courierCode = parcel.courier;
  input.number = text::Utf8ToGbk(parcel.number);
  input.captchaCode = std::move(captchaCode);
  input.limits.stop = std::move(stop);
  return input;
}

// Out of memory, most likely: this parcel's lookup failed, the round goes on.
query::QueryAnswer LookUp(const Lookup& lookup, const query::QueryInput& input) {
  try {
    return lookup(input);
  } catch (const std::exception& e) {
    query::QueryAnswer answer;
    answer.error = e.what();
    return answer;
  }
}

// The first job whose time has come; retries wait for their pause.
std::deque<Job>::iterator ReadyJob(Pool& pool, Clock::time_point now) {
  return std::find_if(pool.waiting.begin(), pool.waiting.end(),
                      [now](const Job& job) { return job.notBefore <= now; });
}

// A worker's life. Its stop token ends it, and the lookup it is making, when the round ends
// early; the round's jthreads request that and join as they go.
void Work(std::stop_token stop, Pool& pool) {
  std::unique_lock lock(pool.mutex);
  while (!stop.stop_requested() && !pool.closed && !pool.blocked) {
    auto ready = ReadyJob(pool, Clock::now());
    if (ready == pool.waiting.end()) {
      const int seen = pool.waitingChanges;
      // The round's end comes by the stop token.
      const auto woken = [&] { return pool.blocked || pool.waitingChanges != seen; };
      Clock::time_point soonest = Clock::time_point::max();
      for (const Job& job : pool.waiting) soonest = std::min(soonest, job.notBefore);
      if (soonest == Clock::time_point::max()) {
        pool.changed.wait(lock, stop, woken);
      } else {
        pool.changed.wait_until(lock, stop, soonest, woken);
      }
      continue;
    }
    Job job = std::move(*ready);
    pool.waiting.erase(ready);
    ++pool.running;
    lock.unlock();
    query::QueryAnswer answer = LookUp(pool.lookup, InputFor(pool.base, job.parcel, {}, stop));
    lock.lock();
    --pool.running;
    // Told here rather than by the round's thread, so that no worker sends another request in
    // the meantime.
    if (answer.outcome.kind == query::Kind::Blocked && answer.error.empty()) pool.blocked = true;
    pool.done.push_back({std::move(job), std::move(answer)});
    pool.changed.notify_all();
  }
}

class Round {
 public:
  Round(Store& store, const Lookup& lookup, RefreshEvents& events, const RoundOptions& options)
      : store_(store), lookup_(lookup), events_(events), options_(options) {}

  RoundResult Run() {
    std::vector<Parcel> domestic, others;
    try {
      for (Parcel& parcel : store_.ParcelsToRefresh()) {
        if (!options_.only.empty() &&
            std::find(options_.only.begin(), options_.only.end(), parcel.id) == options_.only.end()) {
          continue;
        }
        (query::IsDomesticPost(parcel.courier) ? domestic : others).push_back(std::move(parcel));
      }
    } catch (const StoreError& error) {
      result_.storeError = error;
      return std::move(result_);
    }
    // Captcha codes are asked one at a time, and each image's code only fits the query right
    // behind it, so domestic post goes first and alone.
    for (Parcel& parcel : domestic) {
      if (result_.storeError) {
        result_.unchecked.push_back(std::move(parcel));
      } else {
        LookUpDomestic(std::move(parcel));
      }
    }
    if (result_.storeError || result_.blocked || StopRequested()) {
      for (Parcel& parcel : others) result_.unchecked.push_back(std::move(parcel));
    } else {
      LookUpInParallel(std::move(others));
    }
    // In the order added, however the answers came.
    for (std::vector<Parcel>* parcels : {&result_.unchecked, &result_.notRecorded}) {
      std::sort(parcels->begin(), parcels->end(),
                [](const Parcel& a, const Parcel& b) { return a.id < b.id; });
    }
    return std::move(result_);
  }

 private:
  bool StopRequested() {
    if (options_.stop != nullptr && options_.stop->Requested()) result_.stopped = true;
    return result_.stopped;
  }

  // Waits out a retry's pause; false when a stop came.
  bool Pause() {
    if (options_.stop == nullptr) {
      std::this_thread::sleep_for(options_.retryPause);
      return true;
    }
    if (options_.stop->WaitFor(options_.retryPause)) result_.stopped = true;
    return !result_.stopped;
  }

  // One lookup on a thread of its own, so that a stop ends it while the round waits; nullopt
  // when a stop came.
  std::optional<query::QueryAnswer> LookUpStoppably(const Parcel& parcel, std::string code) {
    std::mutex mutex;
    std::condition_variable_any answered;
    std::optional<query::QueryAnswer> answer;
    std::jthread worker([&](std::stop_token stop) {
      query::QueryAnswer got = LookUp(lookup_, InputFor(options_.base, parcel, code, stop));
      std::lock_guard lock(mutex);
      answer = std::move(got);
      answered.notify_all();
    });
    // Released before the worker is stopped and joined on the way out.
    std::unique_lock lock(mutex);
    while (!answered.wait_for(lock, kStopPoll, [&] { return answer.has_value(); })) {
      if (StopRequested()) return std::nullopt;
    }
    return answer;
  }

  void LookUpDomestic(Parcel parcel) {
    for (int attempt = 0;; ++attempt) {
      if (result_.blocked || StopRequested()) {
        result_.unchecked.push_back(std::move(parcel));
        return;
      }
      const CaptchaAnswer captcha = events_.CaptchaCode(parcel);
      if (captcha.kind == CaptchaAnswer::Kind::Skip) {
        result_.skipped.push_back(std::move(parcel));
        return;
      }
      // Without an image there is no code to send: the query is not made, and it counts as
      // the failed request that it is.
      query::QueryAnswer answer;
      if (captcha.kind == CaptchaAnswer::Kind::Code) {
        std::optional<query::QueryAnswer> got = LookUpStoppably(parcel, captcha.code);
        if (!got) {
          result_.unchecked.push_back(std::move(parcel));
          return;
        }
        answer = std::move(*got);
      }
      if (IsFailure(answer) && attempt == 0) {
        if (!Pause()) {
          result_.unchecked.push_back(std::move(parcel));
          return;
        }
        continue;
      }
      Apply(parcel, answer);
      return;
    }
  }

  void LookUpInParallel(std::vector<Parcel> parcels) {
    if (parcels.empty()) return;
    Pool pool;
    pool.lookup = lookup_;
    pool.base = options_.base;
    for (Parcel& parcel : parcels) pool.waiting.push_back({std::move(parcel), 0, {}});
    const std::size_t count =
        std::min(parcels.size(), static_cast<std::size_t>(std::max(options_.jobs, 1)));
    {
      // Declared after the pool, so they are stopped and joined before it goes, also when
      // something throws.
      std::vector<std::jthread> workers;
      for (std::size_t i = 0; i < count; ++i) {
        workers.emplace_back([&pool](std::stop_token stop) { Work(std::move(stop), pool); });
      }
      TakeAnswers(pool);
      {
        std::lock_guard lock(pool.mutex);
        pool.closed = true;
      }
      // A round that ends early ends the lookups under way too; otherwise none is left. The
      // stop also wakes a worker that waits.
      for (std::jthread& worker : workers) worker.request_stop();
    }
    // What came back after the round had ended was not taken.
    for (Done& done : pool.done) {
      if (result_.storeError && !IsFailure(done.answer)) {
        result_.notRecorded.push_back(std::move(done.job.parcel));
      } else {
        result_.unchecked.push_back(std::move(done.job.parcel));
      }
    }
    for (Job& job : pool.waiting) result_.unchecked.push_back(std::move(job.parcel));
  }

  // Records the answers as they come, on this thread, until every job is done or the round
  // ends early.
  void TakeAnswers(Pool& pool) {
    std::unique_lock lock(pool.mutex);
    while (!pool.waiting.empty() || pool.running > 0 || !pool.done.empty()) {
      if (pool.done.empty()) {
        pool.changed.wait_for(lock, kStopPoll, [&] { return !pool.done.empty(); });
        if (StopRequested()) return;
        continue;
      }
      Done done = std::move(pool.done.front());
      pool.done.pop_front();
      // The store and the front end are used on this thread only, outside the lock.
      lock.unlock();
      const bool retry = IsFailure(done.answer) && done.job.attempt == 0;
      const bool recorded = retry || Apply(done.job.parcel, done.answer);
      lock.lock();
      if (!recorded) return;
      if (retry) {
        done.job.attempt = 1;
        done.job.notBefore = Clock::now() + options_.retryPause;
        pool.waiting.push_back(std::move(done.job));
        ++pool.waitingChanges;
        pool.changed.notify_all();
      }
      // The lookups under way are still taken; nothing more is sent.
      if (result_.blocked) {
        for (Job& job : pool.waiting) result_.unchecked.push_back(std::move(job.parcel));
        pool.waiting.clear();
      }
      if (StopRequested()) return;
    }
  }

  // Records one answer and tells the front end; false when the store failed, which ends the
  // round.
  bool Apply(const Parcel& parcel, const query::QueryAnswer& answer) {
    const Check check = CheckOf(answer);
    std::optional<RecordResult> recorded;
    try {
      recorded = store_.Record(parcel.id, check, options_.now());
    } catch (const StoreError& error) {
      result_.storeError = error;
      (IsFailure(check.kind) ? result_.unchecked : result_.notRecorded).push_back(parcel);
      return false;
    }
    ++result_.checked;
    result_.kinds.push_back(check.kind);
    if (check.kind == query::Kind::Blocked) result_.blocked = true;
    if (IsFailure(check.kind)) {
      ++result_.failed;
      events_.Failed(recorded ? recorded->parcel : parcel, check);
    }
    if (!recorded || recorded->newLines.empty()) return true;
    ++result_.changed;
    if (recorded->parcel.state == State::Delivered && recorded->before != State::Delivered) {
      ++result_.delivered;
    }
    events_.Changed({recorded->parcel, recorded->before, recorded->newLines});
    return true;
  }

  Store& store_;
  const Lookup& lookup_;
  RefreshEvents& events_;
  const RoundOptions& options_;
  RoundResult result_;
};

}  // namespace

bool IsFailure(query::Kind kind) {
  return kind == query::Kind::NoAnswer || kind == query::Kind::Unrecognised ||
         kind == query::Kind::IncompleteResult;
}

bool IsFailure(const query::QueryAnswer& answer) {
  return IsFailure(answer.outcome.kind) || !answer.error.empty();
}

Check CheckOf(const query::QueryAnswer& answer) {
  Check check;
  check.kind = answer.outcome.kind;
  check.error = answer.error;
  // A request that failed or stopped short may have brought part of a page: what it seems to
  // say is not taken, since events are never rewritten.
  if (!answer.error.empty()) {
    if (!IsFailure(check.kind)) check.kind = query::Kind::NoAnswer;
    return check;
  }
  if (check.kind == query::Kind::Result) {
    for (const std::string& line : answer.outcome.lines) {
      check.lines.push_back(text::GbkToUtf8(line));
    }
  }
  return check;
}

RoundResult RefreshRound(Store& store, const Lookup& lookup, RefreshEvents& events,
                         const RoundOptions& options) {
  return Round(store, lookup, events, options).Run();
}

}  // namespace eq::parcels
