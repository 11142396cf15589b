// The queue by which a worker hands results to the window's thread: in the order posted, on that
// thread, those posted before the window was there kept, and none once it is gone.
#include "win/ui_queue.h"

#include <windows.h>

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "win/window.h"

namespace eq::win {
namespace {

class Queue : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.Create(WindowSettings<wchar_t>{L"EqUiQueueTest", 0, L"test", WS_OVERLAPPED, 0, 0, 0, 100, 100}));
  }
  void TearDown() override {
    if (IsWindow(window_.hwnd())) DestroyWindow(window_.hwnd());
  }
  // The window's messages until `done` or two seconds have passed.
  template <typename Done>
  bool Pump(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done() && std::chrono::steady_clock::now() < until) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      Sleep(1);
    }
    return done();
  }

  UiQueue queue_;  // outlives the window, which lets it go
  Window window_{GetModuleHandleW(nullptr)};
};

TEST_F(Queue, TasksFromAnotherThreadRunOnTheWindowsThreadInTheOrderPosted) {
  std::vector<int> ran;
  std::vector<DWORD> threads;
  EXPECT_TRUE(queue_.Post([&] { ran.push_back(0); threads.push_back(GetCurrentThreadId()); }));  // before the window
  window_.UseQueue(queue_);
  std::thread worker([&] {
    for (int i = 1; i <= 50; ++i) {
      EXPECT_TRUE(queue_.Post([&, i] { ran.push_back(i); threads.push_back(GetCurrentThreadId()); }));
    }
  });
  worker.join();
  ASSERT_TRUE(Pump([&] { return ran.size() == 51; })) << ran.size();
  for (int i = 0; i <= 50; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
  for (const DWORD thread : threads) EXPECT_EQ(thread, GetCurrentThreadId());
}

TEST_F(Queue, NothingRunsOnceTheWindowIsGone) {
  window_.UseQueue(queue_);
  int ran = 0;
  EXPECT_TRUE(queue_.Post([&] { ++ran; }));
  DestroyWindow(window_.hwnd());  // before the task's message was handled
  EXPECT_FALSE(queue_.Post([&] { ++ran; }));
  Pump([] { return false; });
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace eq::win
