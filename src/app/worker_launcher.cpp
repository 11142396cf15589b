#include "app/worker_launcher.h"

#include <memory>
#include <new>
#include <utility>

#include "base/message_pump_win32.h"

namespace eq::app {
namespace {

// The thread owns the heap copy of its routine and frees it when the routine returns.
DWORD WINAPI RunRoutine(LPVOID parameter) {
  std::unique_ptr<WorkerLauncher::Routine> routine(static_cast<WorkerLauncher::Routine*>(parameter));
  try {
    if (*routine) (*routine)();
  } catch (...) {
    // Nothing may leave a thread; the worker has already shown what it could.
  }
  return 0;
}

// Waits for `thread` to end while the window keeps answering: a worker may be in the middle of a
// synchronous call to one of its controls.
void WaitServingMessages(HANDLE thread) {
  for (;;) {
    const DWORD woken = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0 + 1) {
      DispatchPendingMessages();
    } else {
      return;  // signalled, or the handle cannot be waited on at all
    }
  }
}

}  // namespace

WorkerLauncher::~WorkerLauncher() { Forget(); }

void WorkerLauncher::Forget() {
  for (ThreadHandle& thread : remembered_) thread.Abandon();
  remembered_.clear();
}

void WorkerLauncher::Reset() {
  limit_ = 9;
  Forget();
}

HANDLE WorkerLauncher::Start(Routine routine) {
  // A handler that runs inside the wait below and starts a worker of its own waits for the next
  // handle, never for this one a second time: the handle leaves the list before the wait and
  // counts toward the limit until it is closed.
  if (static_cast<long long>(remembered_.size() + waiting_) > limit_ && !remembered_.empty()) {
    const ThreadHandle oldest = std::move(remembered_.front());
    remembered_.pop_front();
    ++waiting_;
    if (oldest) WaitServingMessages(oldest.get());
    --waiting_;
  }  // closed here

  ThreadHandle thread;
  try {
    auto parameter = std::make_unique<Routine>(std::move(routine));
    thread = ThreadHandle(CreateThread(nullptr, 0, RunRoutine, parameter.get(), 0, nullptr));
    if (thread) parameter.release();  // the thread frees it
    remembered_.push_back(std::move(thread));
  } catch (...) {
    // Out of memory: the list cannot grow. A thread already running goes on unremembered.
    return nullptr;
  }
  return remembered_.back().get();
}

}  // namespace eq::app
