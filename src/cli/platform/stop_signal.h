// Ctrl-C and SIGTERM (on Windows the console's Ctrl-C, Ctrl-Break and close) as a request to
// stop: watch finishes what it is writing and ends with status 0. stop_signal_posix.cpp and
// stop_signal_win32.cpp implement it.
#pragma once

#include <chrono>

#include "parcels/refresh.h"

namespace eq::cli {

class StopSignals : public parcels::Stop {
 public:
  // Takes the signals over; on Linux before any other thread starts, so that none of them
  // takes the signals instead.
  static StopSignals& Install();

  bool Requested() override;
  bool WaitFor(std::chrono::milliseconds duration) override;

  // While one lives, a stop ends the process at once, as the one-shot form ends at its captcha
  // prompt (the image removed): around such a wait for the user, which nothing else can cut
  // short, when nothing is being written. A stop that came before ends it with status 0.
  class EndAtOnce {
   public:
    EndAtOnce();
    ~EndAtOnce();
    EndAtOnce(const EndAtOnce&) = delete;
    EndAtOnce& operator=(const EndAtOnce&) = delete;
  };

 private:
  StopSignals() = default;
};

namespace detail {
// For the platform's handler: whether a stop now ends the process at once, and the request
// with the signal that brought it (0 for none, as on Windows).
bool EndingAtOnce();
void RequestStop(int signal);
// The signal of the first request; 0 before one, or when none brought it.
int StopSignalNumber();
}  // namespace detail

}  // namespace eq::cli
