// The console's control events arrive on a thread of their own, where the handler sets the
// request.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "stop_signal.h"

namespace eq::cli {
namespace {

std::mutex mutex;
std::condition_variable stopped;
bool requested = false;
std::atomic<int> endAtOnce{0};

BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (endAtOnce.load() > 0) {
        std::fflush(nullptr);
        std::_Exit(0);
      }
      {
        std::lock_guard lock(mutex);
        requested = true;
      }
      stopped.notify_all();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

StopSignals& StopSignals::Install() {
  static StopSignals* instance = [] {
    SetConsoleCtrlHandler(OnControl, TRUE);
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
  if (StopSignals::Install().Requested()) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
}

StopSignals::EndAtOnce::~EndAtOnce() { --endAtOnce; }

}  // namespace eq::cli
