// A write that a stop can cut short. A reader that stopped reading (a terminal paused, a pipe
// nobody empties) must not hold a watch that was asked to stop: once GiveUpBlockedWrites has
// been called, a write of ours that gets nowhere is given up instead of waited for, and one that
// still trickles is given up a second after the first call. blocked_write_posix.cpp and
// blocked_write_win32.cpp implement it; write_all_posix.h and write_all_win32.h are the writes.
#pragma once

#include <chrono>

namespace eq::cli {

enum class Written {
  All,
  Refused,  // the stream refused the bytes (errno, GetLastError say why)
  GivenUp,  // held up after GiveUpBlockedWrites
};

// Before any other thread starts.
void PrepareToGiveUpWrites();

// Interrupts every write under way. The stop's thread calls it on a stop and then every 150 ms
// or so, which also reaches the writes that began after it, or just before, too late to see it.
void GiveUpBlockedWrites();

namespace detail {
using WriteClock = std::chrono::steady_clock;
// For the platform's part: giving up begins (the first call counts), and whether it is time to
// give up a write that last got bytes through at `lastProgress`; `progressed` when its last try
// did.
void StartGivingUp();
bool GivingUp(WriteClock::time_point lastProgress, bool progressed);
}  // namespace detail

}  // namespace eq::cli
