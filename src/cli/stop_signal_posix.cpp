// SIGINT and SIGTERM are blocked in every thread and taken by one thread of their own with
// sigwait, which needs no async-signal-safe care.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "stop_signal.h"

namespace eq::cli {
namespace {

std::mutex mutex;
std::condition_variable stopped;
bool requested = false;
std::atomic<int> endAtOnce{0};

void TakeSignals(sigset_t signals) {
  for (;;) {
    int signal = 0;
    if (sigwait(&signals, &signal) != 0) continue;
    if (endAtOnce.load() > 0) {
      // At a captcha prompt the signal ends the process as it does the one-shot form's: its
      // handler removes the image of the moment.
      std::fflush(nullptr);
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, signal);
      pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      raise(signal);
      _exit(128 + signal);
    }
    std::lock_guard lock(mutex);
    requested = true;
    stopped.notify_all();
  }
}

}  // namespace

StopSignals& StopSignals::Install() {
  static StopSignals* instance = [] {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(TakeSignals, signals).detach();
    return new StopSignals;
  }();
  return *instance;
}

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
  if (StopSignals::Install().Requested()) {
    std::fflush(nullptr);
    _exit(0);
  }
}

StopSignals::EndAtOnce::~EndAtOnce() { --endAtOnce; }

}  // namespace eq::cli
