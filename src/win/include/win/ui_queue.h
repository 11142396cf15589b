// The one way a worker thread hands a result to the window's thread: a task posted into the
// queue runs on the window's thread, in the order posted, woken by kRunTasksMessage. A worker
// never sends into the window and never waits for it.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace eq::win {

class UiQueue {
 public:
  using Task = std::function<void()>;

  UiQueue() = default;
  UiQueue(const UiQueue&) = delete;
  UiQueue& operator=(const UiQueue&) = delete;

  // Tasks run on `window`'s thread from now on; those posted before it was there are kept
  // and woken now.
  void Attach(HWND window);
  // The window is going: what is queued, and whatever is posted from now on, is dropped.
  void Detach();

  // Any thread. False when the task was dropped: the window is gone.
  bool Post(Task task);

  // The window's thread, on kRunTasksMessage: runs the next task; the next message runs the
  // one after it.
  void RunPending();

 private:
  enum class State { Waiting, Attached, Detached };
  std::mutex mutex_;
  State state_ = State::Waiting;
  HWND window_ = nullptr;
  std::deque<Task> tasks_;
  bool woken_ = false;  // a kRunTasksMessage is on its way
};

}  // namespace eq::win
