// While it waits for the answer the routine keeps the calling thread's windows served, and
// leaves a quit message for the thread's own loop.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/simulator_process.h"
#include "web/web.h"

namespace {

constexpr UINT kPing = WM_APP + 1;
// Counts pings that reach the window procedure; one merely taken off the queue does not change it.
int pings = 0;

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kPing) {
    ++pings;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class MessagePump : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { simulator_ = std::make_unique<eq::testing::SimulatorProcess>(); }
  static void TearDownTestSuite() { simulator_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(simulator_->running());
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = CountingProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "EqPumpProbe";
    // The class stays registered after the first test, so a later call here fails and its result
    // is not looked at; the check on the window handle below is what counts.
    RegisterClassA(&windowClass);
    window_ = CreateWindowA("EqPumpProbe", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            windowClass.hInstance, nullptr);
    ASSERT_NE(window_, nullptr);
    pings = 0;
  }
  // Removes what a test left queued without dispatching it, so a leftover quit does not reach the
  // next test's request.
  void TearDown() override {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    DestroyWindow(window_);
  }

  static std::string Url() { return "http://" + simulator_->host() + "/__test/bytes?n=2000"; }

  HWND window_ = nullptr;
  static inline std::unique_ptr<eq::testing::SimulatorProcess> simulator_;
};

// Both pings are queued before the request starts and the test runs no loop of its own, so a count
// of 2 can only come from dispatching inside the call.
TEST_F(MessagePump, WaitingMessagesAreDispatched) {
  PostMessageA(window_, kPing, 0, 0);
  PostMessageA(window_, kPing, 0, 0);
  EXPECT_EQ(eq::web::WebRequestBytes(Url()).size(), 2000u);
  EXPECT_EQ(pings, 2);
}

TEST_F(MessagePump, QuitStaysQueuedWithWhatFollowsIt) {
  PostMessageA(window_, kPing, 0, 0);
  // Posting the quit this way gives it a place between the two pings. PostQuitMessage would only
  // set a flag, reported once no posted messages are left, and both pings would come first.
  PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 7, 0);
  PostMessageA(window_, kPing, 0, 0);
  EXPECT_EQ(eq::web::WebRequestBytes(Url()).size(), 2000u);
  EXPECT_EQ(pings, 1);

  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, kPing);
}

}  // namespace
