// Jobs run a few at a time, each on a worker thread, and their results are taken on the
// caller's thread in the order the jobs were given: the refresh round, and with it the one-shot
// form's -j, goes through it. However the taking ends, no job is left running: the workers' stop
// tokens are requested (a job hands its token to what it waits on) and every thread is joined.
// With no workers at all, each job runs on the caller's thread as its result is taken.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace eq {

template <typename Result>
class InOrderJobs {
 public:
  // A job; it must not throw. Its stop token is requested when the taking ends early.
  using Work = std::function<Result(std::stop_token)>;

  // At most `width` jobs at once, each on a worker; 0 for none, the jobs run one at a time by
  // TakeOldest, with a stop token that is never requested. `holdsStarts`, asked as soon as a
  // job ends, says that no job is to start after that result (a site that blocked the
  // address); the jobs under way still end and are taken.
  explicit InOrderJobs(int width, std::function<bool(const Result&)> holdsStarts = {})
      : width_(width < 0 ? 0 : static_cast<std::size_t>(width)),
        holdsStarts_(std::move(holdsStarts)) {}
  ~InOrderJobs() { End(); }
  InOrderJobs(const InOrderJobs&) = delete;
  InOrderJobs& operator=(const InOrderJobs&) = delete;

  // Puts a job behind the others and returns its index (0 for the first); it starts when a
  // worker is free.
  std::size_t Add(Work work) {
    std::lock_guard lock(mutex_);
    const std::size_t index = added_++;
    entries_.push_back({index, std::move(work), false, std::nullopt});
    // A worker more only while some job waits for one.
    if (workers_.size() < width_ && workers_.size() < entries_.size()) {
      workers_.emplace_back([this](std::stop_token stop) { Serve(stop); });
    }
    changed_.notify_all();
    return index;
  }

  // Jobs given and not yet taken.
  std::size_t Pending() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

  // The oldest job's result once it has one; nullopt when no job is left, when the oldest will
  // never start (starts are held), or when `stopRequested`, asked first and then every 100 ms
  // while it waits, says so.
  std::optional<Result> TakeOldest(const std::function<bool()>& stopRequested = {}) {
    if (stopRequested && stopRequested()) return std::nullopt;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (entries_.empty()) return std::nullopt;
      Entry& oldest = entries_.front();
      if (oldest.result) {
        Result result = std::move(*oldest.result);
        entries_.pop_front();
        return result;
      }
      if (!oldest.started && held_) return std::nullopt;
      if (width_ == 0) {
        RunOldest(lock);
        continue;
      }
      const auto ready = [&] { return oldest.result.has_value() || (!oldest.started && held_); };
      if (!stopRequested) {
        changed_.wait(lock, ready);
        continue;
      }
      if (changed_.wait_for(lock, kStopPoll, ready)) continue;
      lock.unlock();
      const bool stop = stopRequested();
      lock.lock();
      if (stop) return std::nullopt;
    }
  }

  // No job starts any more; the jobs under way are asked to stop and are joined. Returns every
  // job not taken, in order, with its result when one came.
  std::vector<std::pair<std::size_t, std::optional<Result>>> End() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    }
    for (std::jthread& worker : workers_) worker.request_stop();
    for (std::jthread& worker : workers_) worker.join();
    workers_.clear();
    std::vector<std::pair<std::size_t, std::optional<Result>>> left;
    for (Entry& entry : entries_) left.emplace_back(entry.index, std::move(entry.result));
    entries_.clear();
    return left;
  }

 private:
  static constexpr std::chrono::milliseconds kStopPoll{100};

  struct Entry {
    std::size_t index;
    Work work;
    bool started;
    std::optional<Result> result;
  };

  // The oldest job on the caller's thread, when there are no workers.
  void RunOldest(std::unique_lock<std::mutex>& lock) {
    Entry& oldest = entries_.front();
    oldest.started = true;
    Work work = std::move(oldest.work);
    const std::size_t index = oldest.index;
    lock.unlock();
    Result result = work(std::stop_token());
    lock.lock();
    Finished(index, std::move(result));
  }

  // A job's result, in its entry until it is taken.
  void Finished(std::size_t index, Result result) {
    if (holdsStarts_ && holdsStarts_(result)) held_ = true;
    // Still there: an entry goes only once its result is taken.
    entries_[index - entries_.front().index].result = std::move(result);
    changed_.notify_all();
  }

  // A worker: the oldest job not started, one after another, until the end or a hold. It waits
  // on `ended_` rather than on its stop token: mingw's condition_variable_any can miss the
  // wake-up of a stop, which left End() joining for ever under Wine.
  void Serve(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
      auto next = entries_.end();
      const auto ready = [&] {
        if (ended_ || held_) return true;
        next = entries_.begin();
        while (next != entries_.end() && next->started) ++next;
        return next != entries_.end();
      };
      changed_.wait(lock, ready);
      if (ended_ || held_) return;
      next->started = true;
      const std::size_t index = next->index;
      Work work = std::move(next->work);
      lock.unlock();
      Result result = work(stop);
      lock.lock();
      Finished(index, std::move(result));
    }
  }

  const std::size_t width_;
  const std::function<bool(const Result&)> holdsStarts_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Entry> entries_;  // not yet taken, oldest first
  std::size_t added_ = 0;
  bool held_ = false;
  bool ended_ = false;
  std::vector<std::jthread> workers_;
};

}  // namespace eq
