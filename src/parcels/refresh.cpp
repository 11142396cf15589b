#include "parcels/refresh.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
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

// What the round's thread and its workers share. Workers hold it too, so a round that ends on a
// stop may leave a lookup running without anything it uses going away.
struct Pool {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Job> waiting;
  std::deque<Done> done;
  int running = 0;
  bool closed = false;   // no more jobs will come: workers end
  bool blocked = false;  // the site blocked this address: nothing more is sent
  Lookup lookup;
  query::QueryInput base;
};

query::QueryInput InputFor(const query::QueryInput& base, const Parcel& parcel,
                           std::string captchaCode) {
  query::QueryInput input = base;
  input.courierCode = parcel.courier;
  input.number = text::Utf8ToAnsi(parcel.number);
  input.captchaCode = std::move(captchaCode);
  return input;
}

void Work(const std::shared_ptr<Pool>& pool) {
  std::unique_lock lock(pool->mutex);
  for (;;) {
    if (pool->closed || pool->blocked) return;
    // The first job whose time has come; retries wait for their pause.
    auto ready = pool->waiting.end();
    Clock::time_point soonest = Clock::time_point::max();
    const Clock::time_point now = Clock::now();
    for (auto it = pool->waiting.begin(); it != pool->waiting.end(); ++it) {
      if (it->notBefore <= now) {
        ready = it;
        break;
      }
      soonest = std::min(soonest, it->notBefore);
    }
    if (ready == pool->waiting.end()) {
      if (soonest == Clock::time_point::max()) {
        pool->changed.wait(lock);
      } else {
        pool->changed.wait_until(lock, soonest);
      }
      continue;
    }
    Job job = std::move(*ready);
    pool->waiting.erase(ready);
    ++pool->running;
    lock.unlock();
    query::QueryAnswer answer;
    try {
      answer = pool->lookup(InputFor(pool->base, job.parcel, {}));
    } catch (const std::exception& e) {
      // Out of memory, most likely: this parcel's lookup failed, the round goes on.
      answer = {};
      answer.error = e.what();
    }
    lock.lock();
    --pool->running;
    // Told here rather than by the round's thread, so that no worker sends another request in
    // the meantime.
    if (answer.outcome.kind == query::Kind::Blocked && answer.error.empty()) pool->blocked = true;
    pool->done.push_back({std::move(job), std::move(answer)});
    pool->changed.notify_all();
  }
}

class Round {
 public:
  Round(Store& store, const Lookup& lookup, RefreshEvents& events, const RoundOptions& options)
      : store_(store), lookup_(lookup), events_(events), options_(options) {}

  RoundResult Run() {
    std::vector<Parcel> domestic, others;
    for (Parcel& parcel : store_.ParcelsToRefresh()) {
      if (!options_.only.empty() &&
          std::find(options_.only.begin(), options_.only.end(), parcel.id) == options_.only.end()) {
        continue;
      }
      (query::IsDomesticPost(parcel.courier) ? domestic : others).push_back(std::move(parcel));
    }
    // Captcha codes are asked one at a time, and each image's code only fits the query right
    // behind it, so domestic post goes first and alone.
    for (Parcel& parcel : domestic) LookUpDomestic(std::move(parcel));
    LookUpInParallel(std::move(others));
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
        answer = lookup_(InputFor(options_.base, parcel, captcha.code));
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
    auto pool = std::make_shared<Pool>();
    pool->lookup = lookup_;
    pool->base = options_.base;
    for (Parcel& parcel : parcels) pool->waiting.push_back({std::move(parcel), 0, {}});
    const std::size_t workers =
        std::min(parcels.size(), static_cast<std::size_t>(std::max(options_.jobs, 1)));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < workers; ++i) threads.emplace_back(Work, pool);

    std::unique_lock lock(pool->mutex);
    while (!pool->waiting.empty() || pool->running > 0 || !pool->done.empty()) {
      if (pool->done.empty()) {
        pool->changed.wait_for(lock, kStopPoll);
        if (StopRequested()) break;
        continue;
      }
      Done done = std::move(pool->done.front());
      pool->done.pop_front();
      // The store and the front end are used on this thread only, outside the lock.
      lock.unlock();
      const bool retry = IsFailure(done.answer) && done.job.attempt == 0;
      if (!retry) Apply(done.job.parcel, done.answer);
      lock.lock();
      if (retry) {
        done.job.attempt = 1;
        done.job.notBefore = Clock::now() + options_.retryPause;
        pool->waiting.push_back(std::move(done.job));
        pool->changed.notify_all();
      }
      if (result_.blocked && !pool->waiting.empty()) {
        for (Job& job : pool->waiting) result_.unchecked.push_back(std::move(job.parcel));
        pool->waiting.clear();
      }
      if (StopRequested()) break;
    }
    if (result_.stopped) {
      for (Job& job : pool->waiting) result_.unchecked.push_back(std::move(job.parcel));
      pool->waiting.clear();
    }
    pool->closed = true;
    pool->changed.notify_all();
    lock.unlock();
    // After a stop, a lookup still under way is left to finish on its own; its answer is
    // dropped. Otherwise every worker has nothing left to do.
    for (std::thread& thread : threads) {
      if (result_.stopped) {
        thread.detach();
      } else {
        thread.join();
      }
    }
    std::sort(result_.unchecked.begin(), result_.unchecked.end(),
              [](const Parcel& a, const Parcel& b) { return a.id < b.id; });
  }

  void Apply(const Parcel& parcel, const query::QueryAnswer& answer) {
    const Check check = CheckOf(answer);
    ++result_.checked;
    result_.kinds.push_back(check.kind);
    if (check.kind == query::Kind::Blocked) result_.blocked = true;
    const std::optional<RecordResult> recorded = store_.Record(parcel.id, check, options_.now());
    if (IsFailure(check.kind)) {
      ++result_.failed;
      events_.Failed(recorded ? recorded->parcel : parcel, check);
    }
    if (!recorded || recorded->newLines.empty()) return;
    ++result_.changed;
    if (recorded->parcel.state == State::Delivered && recorded->before != State::Delivered) {
      ++result_.delivered;
    }
    events_.Changed({recorded->parcel, recorded->before, recorded->newLines});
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
