// Starts each worker on a thread of its own and keeps the last ten thread handles; from the
// eleventh start on a start first waits, still dispatching the window's messages, for the thread
// started ten starts earlier.
#pragma once

#include <windows.h>

#include <cstddef>
#include <deque>
#include <functional>

namespace eq::app {

class WorkerLauncher {
 public:
  using Routine = std::function<void()>;

  WorkerLauncher() = default;
  WorkerLauncher(const WorkerLauncher&) = delete;
  WorkerLauncher& operator=(const WorkerLauncher&) = delete;
  ~WorkerLauncher();  // forgets the handles: neither waits for nor closes a thread

  // Limit 9 from now on; forgets every remembered handle without closing it.
  void Reset();

  // Runs `routine` on a new thread; returns its handle (null when no thread was created).
  HANDLE Start(Routine routine);

  int limit() const { return limit_; }
  std::size_t rememberedCount() const { return remembered_.size(); }

 private:
  int limit_ = 0;
  std::deque<HANDLE> remembered_;
};

}  // namespace eq::app
