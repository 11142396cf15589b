#include "parcels/pace.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace eq::parcels {
namespace {

// Long enough for another process's transaction, short against a query's slot.
constexpr std::chrono::milliseconds kPaceBusyTimeout{1000};

}  // namespace

PaceClock RealPaceClock() {
  PaceClock clock;
  clock.nowMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  clock.sleep = PauseUnlessStopped;
  return clock;
}

bool PauseUnlessStopped(std::chrono::milliseconds pause, const std::stop_token& stop) {
  // The token is looked at every 50 ms rather than waited on: mingw's stop callbacks can hang
  // a thread under Wine.
  constexpr std::chrono::milliseconds kLook{50};
  // The steady clock keeps the pause's length when the system time is changed.
  const auto end = std::chrono::steady_clock::now() + pause;
  for (;;) {
    if (stop.stop_requested()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, kLook));
  }
}

Pacer::Pacer(Store store, std::string host, std::optional<double> setPace, PaceClock clock)
    : store_(std::move(store)),
      host_(std::move(host)),
      startSpacingMs_(SpacingOf(setPace.value_or(kDefaultPace))),
      localSpacingMs_(startSpacingMs_),
      setPending_(setPace.has_value()),
      clock_(std::move(clock)) {
  store_.SetBusyTimeout(kPaceBusyTimeout);
  SetIfPending();
}

// Each flag falls only after its store call returned, so a throw leaves it set; one from SetPace
// leaves the block waiting too.
void Pacer::SetIfPending() {
  try {
    if (setPending_) store_.SetPace(host_, startSpacingMs_, clock_.nowMs());
    setPending_ = false;
    if (blockPending_) store_.RecordBlock(host_, clock_.nowMs(), startSpacingMs_);
    blockPending_ = false;
  } catch (const StoreError&) {
  }
}

SlotTry Pacer::TrySlotOnce(bool& storeFailed) {
  std::lock_guard lock(mutex_);
  if (!storeFailed) {
    SetIfPending();
    try {
      SlotTry slot = store_.TakeSlot(host_, clock_.nowMs, startSpacingMs_);
      localNextMs_ = 0;
      return slot;
    } catch (const StoreError&) {
      // Not tried again within this wait: each try waits out the busy time-out.
      storeFailed = true;
    }
  }
  return TrySlot(localNextMs_, localSpacingMs_, clock_.nowMs());
}

bool Pacer::Wait(const std::stop_token& stop) {
  bool storeFailed = false;
  for (;;) {
    const SlotTry slot = TrySlotOnce(storeFailed);
    if (stop.stop_requested()) return false;
    const std::chrono::milliseconds wait(std::max<std::int64_t>(0, slot.startMs - slot.nowMs));
    if (slot.taken) return wait.count() == 0 || clock_.sleep(wait, stop);
    if (wait > kLongSlotWait) {
      std::unique_lock lock(mutex_);
      if (toldSlotMs_ != slot.startMs) {
        toldSlotMs_ = slot.startMs;
        const LongWaitTold told = told_;
        lock.unlock();
        if (told) told(wait, PerMinute(slot.spacingMs));
      }
    }
    // The clock is looked at again at least this often: one put forward meanwhile ends the
    // wait, one put back is met by the slot's rule.
    if (!clock_.sleep(std::min(wait, kSlotClockLook), stop)) return false;
  }
}

void Pacer::TellLongWaits(LongWaitTold told) {
  std::lock_guard lock(mutex_);
  told_ = std::move(told);
}

void Pacer::Blocked() {
  std::lock_guard lock(mutex_);
  try {
    store_.RecordBlock(host_, clock_.nowMs(), startSpacingMs_);
  } catch (const StoreError&) {
    localSpacingMs_ = std::min(kWidestSpacingMs, localSpacingMs_ * 2);
    blockPending_ = true;
  }
}

// Unlike in Wait and Blocked, a StoreError here reaches the caller.
std::optional<PaceState> Pacer::Now() {
  std::lock_guard lock(mutex_);
  return store_.PaceOf(host_);
}

}  // namespace eq::parcels
