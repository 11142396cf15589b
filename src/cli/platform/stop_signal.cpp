// The platform-neutral part of the stop request: its state, the wait for it, and the stretches
// in which a stop ends the process at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "stop_signal.h"

namespace eq::cli {
namespace {

std::mutex mutex;
std::condition_variable stopped;
bool requested = false;
std::atomic<int> endAtOnce{0};
std::atomic<int> stopSignal{0};

}  // namespace

namespace detail {

bool EndingAtOnce() { return endAtOnce.load() > 0; }

void RequestStop(int signal) {
  {
    std::lock_guard lock(mutex);
    if (!requested) stopSignal = signal;
    requested = true;
  }
  stopped.notify_all();
}

int StopSignalNumber() { return stopSignal.load(); }

}  // namespace detail

bool StopSignals::Requested() {
  std::lock_guard lock(mutex);
  return requested;
}

bool StopSignals::WaitFor(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex);
  return stopped.wait_for(lock, duration, [] { return requested; });
}

StopSignals::EndAtOnce::EndAtOnce() {
  ++endAtOnce;
  // A stop that came just before ends it as well.
  if (StopSignals::Install().Requested()) std::_Exit(0);
}

StopSignals::EndAtOnce::~EndAtOnce() { --endAtOnce; }

}  // namespace eq::cli
