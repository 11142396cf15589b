// Queries to the site spaced so that it accepts them: every query of a round waits for a slot of
// the host's pace, which the store keeps for every process on the list.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "parcels/store.h"

namespace eq::parcels {

// Time as the pace sees it: the real clock in the program, a virtual one in simulations.
struct PaceClock {
  std::function<std::int64_t()> nowMs;  // Unix milliseconds
  // Waits `duration` unless `stop` comes first; false then.
  std::function<bool(std::chrono::milliseconds, const std::stop_token&)> sleep;
};
PaceClock RealPaceClock();

// Waits `pause` unless the token is requested first; false then.
bool PauseUnlessStopped(std::chrono::milliseconds pause, const std::stop_token& stop);

// A wait for a slot longer than this is told (Pacer::TellLongWaits).
inline constexpr std::chrono::milliseconds kLongSlotWait{60 * 1000};
// The longest a wait for a slot sleeps before it looks at the clock again: the wait is reckoned
// from the system clock, and the sleep goes by the steady one.
inline constexpr std::chrono::milliseconds kSlotClockLook{60 * 1000};

// Told of a wait for a slot longer than kLongSlotWait: how long, and the pace in force
// (queries a minute).
using LongWaitTold = std::function<void(std::chrono::milliseconds wait, double perMinute)>;

class Pacer {
 public:
  // `store` is a connection of its own (Store::Reopen). `setPace` (queries a minute), when
  // given, becomes the host's pace for every process. A store that another process keeps
  // locked holds no query up for long: the slots are then kept here, at the pace given (or the
  // default).
  Pacer(Store store, std::string host, std::optional<double> setPace, PaceClock clock = RealPaceClock());

  // Waits for the next slot; false when `stop` came first. Called from the round's workers.
  bool Wait(const std::stop_token& stop);

  // `told` hears of each long wait once, on the thread that waits; queries of this pacer that
  // wait for the same slot tell it once between them. Given before the first Wait.
  void TellLongWaits(LongWaitTold told);

  // The site blocked this address: the pace halves, for every process.
  void Blocked();

  // The pace in force, as the store has it.
  std::optional<PaceState> Now();

 private:
  void SetIfPending();
  // One try for a slot: the store's, or while it fails (`storeFailed`, then set) this
  // pacer's own.
  SlotTry TrySlotOnce(bool& storeFailed);
  std::mutex mutex_;
  Store store_;
  std::string host_;
  std::int64_t startSpacingMs_;  // the pace given, or the default
  std::int64_t localSpacingMs_;  // while the store cannot be written
  bool setPending_;              // the pace given, and not yet in the store
  bool blockPending_ = false;    // a block met, and not yet in the store
  PaceClock clock_;
  // When the store fails, the slots are kept here, so that the round still keeps its pace.
  std::int64_t localNextMs_ = 0;
  LongWaitTold told_;
  std::optional<std::int64_t> toldSlotMs_;  // the start of the slot whose wait was told last
};

}  // namespace eq::parcels
