// SIGINT and SIGTERM are blocked in every thread and taken by one thread of their own with
// sigwait, which needs no async-signal-safe care. Once a stop has come, the same thread cuts
// short the writes that the output holds up, again every 150 ms.
#include <signal.h>
#include <unistd.h>

#include <ctime>
#include <thread>

#include "blocked_write.h"
#include "stop_signal.h"

namespace eq::cli {
namespace {

void TakeSignals(sigset_t signals) {
  bool stopping = false;
  for (;;) {
    int signal = 0;
    if (!stopping) {
      if (sigwait(&signals, &signal) != 0) continue;
    } else {
      GiveUpBlockedWrites();
      const timespec tick{0, 150'000'000};
      signal = sigtimedwait(&signals, nullptr, &tick);
      if (signal < 0) continue;
    }
    if (detail::EndingAtOnce()) {
      // At a captcha prompt the signal ends the process as it does the one-shot form's: its
      // handler removes the image of the moment.
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, signal);
      pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      raise(signal);
      _exit(128 + signal);
    }
    detail::RequestStop(signal);
    stopping = true;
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
    PrepareToGiveUpWrites();
    std::thread(TakeSignals, signals).detach();
    return new StopSignals;
  }();
  return *instance;
}

}  // namespace eq::cli
