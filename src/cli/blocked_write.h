// A write that a stop can cut short. A reader that stopped reading (a terminal paused, a pipe
// nobody empties) must not hold a watch that was asked to stop: once GiveUpBlockedWrites has
// been called, a write of ours that gets nowhere is given up instead of waited for, and one that
// still trickles is given up a second after the first call. blocked_write_posix.cpp and
// blocked_write_win32.cpp implement it.
#pragma once

namespace eq::cli {

// Before any other thread starts.
void PrepareToGiveUpWrites();

// Interrupts every write under way. The stop's thread calls it on a stop and then every 150 ms
// or so, which also reaches the writes that began after it, or just before, too late to see it.
void GiveUpBlockedWrites();

}  // namespace eq::cli
