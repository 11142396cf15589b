// Under Wine, against the local simulator: how fast the window thread answers a message sent
// from another thread, idle and while ten query workers wait on a slow site, and how long a
// click on the query button takes until the result stands in resultField. Prints a table; the
// times are wall-clock, measured with QueryPerformanceCounter.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "app/window_driver.h"
#include "gbk_literal.h"
#include "support/fixed_texts.h"
#include "support/simulator_process.h"

namespace {

using eq::app::MainWindow;
using eq::testing::Click;
using eq::testing::ControlOf;
using eq::testing::PumpUntil;
using eq::testing::SelectQuietly;
using eq::testing::WindowTextOf;

using eq::testing::kYuantongRow;
constexpr int kSends = 2000;
constexpr int kQueries = 200;

double Now() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / frequency;
}

struct Summary {
  double median, p99, worst;
};

Summary Summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) {
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))];
  };
  return {at(0.5), at(0.99), samples.back()};
}

void PrintRow(const char* what, int count, const Summary& s) {
  std::printf("%-44s %6d %10.3f %10.3f %10.3f\n", what, count, s.median * 1e3, s.p99 * 1e3,
              s.worst * 1e3);
}

// Times kSends sends of WM_NULL from another thread while this thread serves the window.
Summary SendLatency(MainWindow& window) {
  std::vector<double> samples;
  samples.reserve(kSends);
  std::atomic<bool> done{false};
  std::thread sender([&] {
    for (int i = 0; i < kSends; ++i) {
      const double start = Now();
      SendMessageA(window.hwnd(), WM_NULL, 0, 0);
      samples.push_back(Now() - start);
    }
    done = true;
  });
  PumpUntil([&] { return done.load(); }, 600000);
  sender.join();
  return Summarise(samples);
}

// From the click to the tracking text in resultField with the button enabled again; the
// worker's writes are sent messages, so this thread wakes as soon as each arrives.
Summary ClickToResult(MainWindow& window, const std::string& expected) {
  std::vector<double> samples;
  SelectQuietly(window, kYuantongRow);
  SetWindowTextA(ControlOf(window, eq::app::kNumberFieldId), "1234567890");
  for (int i = 0; i < kQueries; ++i) {
    SetWindowTextA(ControlOf(window, eq::app::kResultFieldId), "");
    const double start = Now();
    Click(window, ControlOf(window, eq::app::kQueryButtonId));
    for (;;) {
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
      if (IsWindowEnabled(ControlOf(window, eq::app::kQueryButtonId)) && WindowTextOf(ControlOf(window, eq::app::kResultFieldId)) == expected) break;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    samples.push_back(Now() - start);
  }
  return Summarise(samples);
}

}  // namespace

int main() {
  auto simulator = std::make_unique<eq::testing::SimulatorProcess>(
      std::vector<std::string>{"--block-limit", "100000000"});
  if (!simulator->running()) {
    std::fprintf(stderr, "the simulator did not start\n");
    return 1;
  }
  MainWindow window(GetModuleHandleA(nullptr), simulator->host());
  if (!eq::testing::OpenWindow(window)) {
    std::fprintf(stderr, "the window could not be opened\n");
    return 1;
  }
  const std::string tracking = eq::testing::Gbk(eq::testing::kSampleTrackingUtf8);

  std::printf("%-44s %6s %10s %10s %10s\n", "measure (ms)", "count", "median", "p99", "worst");
  PrintRow("SendMessage answered, window idle", kSends, SendLatency(window));

  // Ten queries that the site holds for a minute: the launcher is full but nothing waits yet.
  SelectQuietly(window, kYuantongRow);
  SetWindowTextA(ControlOf(window, eq::app::kNumberFieldId), "F-DELAY-60000-1234567890");
  for (int i = 0; i < 10; ++i) Click(window, ControlOf(window, eq::app::kQueryButtonId));
  PumpUntil([] { return false; }, 500);
  PrintRow("SendMessage answered, ten workers waiting", kSends, SendLatency(window));

  {
    eq::testing::SimulatorProcess quick({"--block-limit", "100000000"});
    MainWindow quickWindow(GetModuleHandleA(nullptr), quick.host());
    if (!eq::testing::OpenWindow(quickWindow)) return 1;
    PrintRow("click on query to result in resultField", kQueries, ClickToResult(quickWindow, tracking));
    eq::testing::FlushWorkers(quickWindow);
  }
  std::fflush(stdout);
  // The held queries are still waiting; the process ends without them, as the tool does.
  simulator.reset();
  ExitProcess(0);
}
