#include "app/worker_launcher.h"

#include <memory>
#include <new>
#include <utility>

#include "text/resource_count.h"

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

// Dispatches what is queued for this thread, leaving WM_QUIT for the message loop to see.
void DispatchPendingMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
    if (message.message == WM_QUIT) return;
    if (GetMessageA(&message, nullptr, 0, 0) <= 0) return;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void CloseThreadHandle(HANDLE thread) {
  resources::Released(resources::Kind::ThreadHandle, CloseHandle(thread) != FALSE);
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

WorkerLauncher::~WorkerLauncher() = default;

void WorkerLauncher::Reset() {
  limit_ = 9;
  remembered_.clear();
}

HANDLE WorkerLauncher::Start(Routine routine) {
  if (static_cast<long long>(remembered_.size()) > limit_) {
    const HANDLE oldest = remembered_.front();
    if (oldest != nullptr) {
      WaitServingMessages(oldest);
      CloseThreadHandle(oldest);
    }
    remembered_.pop_front();
  }

  HANDLE thread = nullptr;
  try {
    auto parameter = std::make_unique<Routine>(std::move(routine));
    thread = CreateThread(nullptr, 0, RunRoutine, parameter.get(), 0, nullptr);
    if (thread != nullptr) {
      resources::Acquired(resources::Kind::ThreadHandle);
      parameter.release();  // the thread frees it
    }
    remembered_.push_back(thread);
  } catch (...) {
    // Out of memory: the list cannot grow. A thread already running goes on unremembered.
    if (thread != nullptr) CloseThreadHandle(thread);
    thread = nullptr;
  }
  return thread;
}

}  // namespace eq::app
