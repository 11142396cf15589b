#include "list/desk_worker.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "list/refresh_plan.h"

namespace eq::list {

// The round's view of the worker's stop: looked at, and waited for on the worker's own
// condition variable (no stop callbacks: they hang under Wine).
class DeskWorker::StopFlag : public parcels::Stop {
 public:
  explicit StopFlag(DeskWorker& worker) : worker_(worker) {}
  bool Requested() override { return worker_.Stopping(); }
  bool WaitFor(std::chrono::milliseconds duration) override {
    std::unique_lock lock(worker_.mutex_);
    return worker_.wake_.wait_for(lock, duration, [this] { return worker_.stop_; });
  }

 private:
  DeskWorker& worker_;
};

// What a round tells, passed on to the window.
class DeskWorker::Events : public parcels::RefreshEvents {
 public:
  explicit Events(DeskEvents& events) : events_(events) {}
  parcels::CaptchaAnswer CaptchaCode(const parcels::Parcel& parcel) override { return events_.CaptchaCode(parcel); }
  void Changed(const parcels::Change& change) override { events_.Changed(change); }
  void Failed(const parcels::Parcel&, const parcels::Check&) override {}
  void Recorded(const parcels::Parcel& parcel) override { events_.Recorded(parcel); }

 private:
  DeskEvents& events_;
};

DeskWorker::DeskWorker(DeskOptions options, DeskEvents& events)
    : options_(std::move(options)), events_(events), host_(options_.base.host) {}

DeskWorker::~DeskWorker() { Stop(); }

void DeskWorker::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

void DeskWorker::RefreshAll() {
  std::lock_guard lock(mutex_);
  all_ = true;
  wake_.notify_all();
}

void DeskWorker::LookUp(std::int64_t id) {
  std::lock_guard lock(mutex_);
  if (std::find(asked_.begin(), asked_.end(), id) == asked_.end()) asked_.push_back(id);
  wake_.notify_all();
}

void DeskWorker::Wake() {
  std::lock_guard lock(mutex_);
  woken_ = true;
  wake_.notify_all();
}

void DeskWorker::SetHost(std::string host) {
  std::lock_guard lock(mutex_);
  host_ = std::move(host);
  woken_ = true;
  wake_.notify_all();
}

void DeskWorker::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    wake_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

bool DeskWorker::Stopping() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

bool DeskWorker::Idle(std::chrono::milliseconds longest) {
  std::unique_lock lock(mutex_);
  // Run takes the requests, and the wake with them.
  wake_.wait_for(lock, longest, [this] { return stop_ || woken_ || all_ || !asked_.empty(); });
  return !stop_;
}

void DeskWorker::Run() {
  std::optional<parcels::Store> store;
  std::unique_ptr<parcels::Pacer> pacer;
  std::map<std::int64_t, std::int64_t> notBefore;
  StopFlag stop(*this);
  Events events(events_);
  while (!Stopping()) {
    {
      std::lock_guard lock(mutex_);
      if (host_ != options_.base.host) {
        options_.base.host = host_;
        pacer.reset();  // the pace is kept for each host
      }
    }
    try {
      if (!store) store.emplace(parcels::Store::Open(options_.storePath));
      // The watch's pace, which every process on the list keeps to together.
      if (!pacer) pacer = std::make_unique<parcels::Pacer>(store->Reopen(), options_.base.host, options_.pace);
    } catch (const parcels::StoreError& error) {
      events_.StoreFailed(error.what());
      if (!Idle(options_.idleLook)) return;
      continue;
    }
    bool all = false;
    std::vector<std::int64_t> asked;
    {
      std::lock_guard lock(mutex_);
      std::swap(all, all_);
      asked.swap(asked_);
      woken_ = false;
    }
    parcels::RoundOptions round;
    round.base = options_.base;
    round.jobs = options_.jobs;
    round.retryPause = options_.retryPause;
    round.stop = &stop;
    round.pacer = pacer.get();
    const std::int64_t now = parcels::UnixNow();
    if (all) {
      // Every open parcel, held back or not; those left unchecked again are held again below.
    } else if (!asked.empty()) {
      round.only = asked;
    } else {
      Due due;
      try {
        due = WhatIsDue(store->ParcelsToRefresh(), now, notBefore);
      } catch (const parcels::StoreError& error) {
        events_.StoreFailed(error.what());
        due.next = std::chrono::duration_cast<std::chrono::seconds>(options_.idleLook);
      }
      if (due.now.empty()) {
        if (!Idle(std::min<std::chrono::milliseconds>(due.next, options_.idleLook))) return;
        continue;
      }
      round.only = due.now;
    }
    events_.Busy(true);
    const parcels::RoundResult result = parcels::RefreshRound(*store, options_.lookup, events, round);
    events_.Busy(false);
    if (result.storeError) events_.StoreFailed(result.storeError->what());
    // Left unchecked (no code, a block, a failed store): not asked for again before its time.
    const std::int64_t later = now + kRecheckAfter.count();
    for (const auto* left : {&result.unchecked, &result.skipped}) {
      for (const parcels::Parcel& parcel : *left) notBefore[parcel.id] = later;
    }
  }
}

}  // namespace eq::list
