// Starts each worker on a thread of its own and keeps the last ten thread handles; from the
// eleventh start on a start first waits, still dispatching the window's messages, for the thread
// started ten starts earlier.
#pragma once

#include <windows.h>

#include <cstddef>
#include <deque>
#include <functional>

#include "base/unique_handle.h"

namespace eq::app {

struct ThreadHandleTraits : NullHandleTraits<HANDLE> {
  static bool Release(Handle thread) { return CloseHandle(thread) != FALSE; }
  static constexpr resources::Kind kKind = resources::Kind::ThreadHandle;
};
using ThreadHandle = UniqueHandle<ThreadHandleTraits>;

class WorkerLauncher {
 public:
  using Routine = std::function<void()>;

  WorkerLauncher() = default;
  WorkerLauncher(const WorkerLauncher&) = delete;
  WorkerLauncher& operator=(const WorkerLauncher&) = delete;
  ~WorkerLauncher();  // forgets the handles: neither waits for nor closes a thread

  // Limit 9 from now on; forgets every remembered handle without closing it.
  void Reset();

  // Runs `routine` on a new thread; returns its handle (null when no thread was created), which
  // the launcher keeps.
  HANDLE Start(Routine routine);

  int limit() const { return limit_; }
  std::size_t rememberedCount() const { return remembered_.size(); }

 private:
  // Lets every remembered handle go, open.
  void Forget();

  int limit_ = 0;
  std::deque<ThreadHandle> remembered_;  // null ones too
  std::size_t waiting_ = 0;              // taken out of the list by a start that waits for them
};

}  // namespace eq::app
