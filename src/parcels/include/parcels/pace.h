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

// Queries a minute to a host that has not been given a pace: well below what tracking sites
// are seen to block (20 a minute and more), and still 700 an hour.
inline constexpr double kDefaultPace = 12;

// Time as the pace sees it: the real clock in the program, a virtual one in simulations.
struct PaceClock {
  std::function<std::int64_t()> nowMs;  // Unix milliseconds
  // Waits `duration` unless `stop` comes first; false then.
  std::function<bool(std::chrono::milliseconds, const std::stop_token&)> sleep;
};
PaceClock RealPaceClock();

// Waits `pause` unless the token is requested first; false then.
bool PauseUnlessStopped(std::chrono::milliseconds pause, const std::stop_token& stop);

class Pacer {
 public:
  // `store` is a connection of its own (Store::Reopen). `setPace` (queries a minute), when
  // given, becomes the host's pace for every process. A store that another process keeps
  // locked holds no query up for long: the slots are then kept here, at the pace given (or the
  // default).
  Pacer(Store store, std::string host, std::optional<double> setPace, PaceClock clock = RealPaceClock());

  // Waits for the next slot; false when `stop` came first. Called from the round's workers.
  bool Wait(const std::stop_token& stop);

  // The site blocked this address: the pace halves, for every process.
  void Blocked();

  // The pace in force, as the store has it.
  std::optional<PaceState> Now();

 private:
  void SetIfPending();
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
};

}  // namespace eq::parcels
