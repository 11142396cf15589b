#include "win/ui_queue.h"

#include <utility>

#include "win/messages.h"

namespace eq::win {

void UiQueue::Attach(HWND window) {
  std::lock_guard lock(mutex_);
  state_ = State::Attached;
  window_ = window;
  woken_ = !tasks_.empty() && PostMessageW(window_, kRunTasksMessage, 0, 0);
}

void UiQueue::Detach() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    state_ = State::Detached;
    window_ = nullptr;
    dropped.swap(tasks_);
  }
  // Destroyed outside the lock: a task's captures may post again.
}

bool UiQueue::Post(Task task) {
  std::unique_lock lock(mutex_);
  if (state_ == State::Detached) {
    lock.unlock();
    return false;
  }
  tasks_.push_back(std::move(task));
  // One message wakes the window for every task queued until it runs them.
  if (state_ == State::Attached && !woken_) woken_ = PostMessageW(window_, kRunTasksMessage, 0, 0) != FALSE;
  return true;
}

void UiQueue::RunPending() {
  Task task;
  {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) {
      woken_ = false;
      return;
    }
    task = std::move(tasks_.front());
    tasks_.pop_front();
    // One task a message: a task that opens a modal loop (a message box) lets the next ones
    // run inside it, still in the order posted.
    woken_ = !tasks_.empty() && state_ == State::Attached && PostMessageW(window_, kRunTasksMessage, 0, 0);
  }
  if (task) task();
}

}  // namespace eq::win
