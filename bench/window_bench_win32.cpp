// Under Wine, against the local simulator: how fast the window thread answers a message sent
// from another thread, idle and while ten query workers wait on a slow site, and how long a
// click on the query button takes until the result stands in resultField, beside its floor (a
// thread start plus WebRequest of the same URL) and split into its steps by trace points. Prints
// tables; the times are wall-clock, measured with QueryPerformanceCounter.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "app/window_driver.h"
#include "gbk_literal.h"
#include "query/query.h"
#include "support/fixed_texts.h"
#include "support/simulator_process.h"
#include "web/web.h"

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

// The floor of a query: a new thread that fetches the result page with WebRequest, from the
// start of the thread until it has ended.
Summary ThreadAndRequest(const std::string& host) {
  std::vector<double> samples;
  for (int i = 0; i < kQueries; ++i) {
    std::string url = eq::query::BuildQueryUrl(host, i, "yuantong", "1234567890", "");
    const double start = Now();
    const HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID parameter) -> DWORD {
          return eq::web::WebRequest(*static_cast<std::string*>(parameter)).empty() ? 1 : 0;
        },
        &url, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    samples.push_back(Now() - start);
    CloseHandle(thread);
  }
  return Summarise(samples);
}

// Trace points: the controls that a query touches are subclassed here (never in the tool), and
// each message records on the window's thread when it reached the control and when the control
// had handled it.
struct TracedMessage {
  double arrived, handled;
  HWND control;
  UINT message;
  WPARAM wParam;
};
std::vector<TracedMessage> traced;
std::vector<std::pair<HWND, WNDPROC>> subclassed;

LRESULT CALLBACK TraceProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC original = nullptr;
  for (const auto& [hwnd, proc] : subclassed) {
    if (hwnd == control) original = proc;
  }
  const double arrived = Now();
  const LRESULT result = CallWindowProcA(original, control, message, wParam, lParam);
  traced.push_back({arrived, Now(), control, message, wParam});
  return result;
}

void Subclass(HWND control) {
  subclassed.emplace_back(control, reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
                                       control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TraceProc))));
}

// The first traced message at or after `after` that `match` accepts; nullptr when none.
template <typename Match>
const TracedMessage* FirstTraced(double after, Match match) {
  const TracedMessage* found = nullptr;
  for (const TracedMessage& m : traced) {
    if (m.arrived >= after && match(m) && (found == nullptr || m.arrived < found->arrived)) found = &m;
  }
  return found;
}

// Click to result again, each run split at the worker's messages to the controls.
void ClickToResultSteps(MainWindow& window, const std::string& expected) {
  static constexpr const char* kSteps[] = {
      "  thread created and started",
      "  button disabled (WM_CANCELMODE, WM_ENABLE)",
      "  progress text (WM_SETTEXT, resultField)",
      "  inputs read (five sent messages)",
      "  request, decoding, Extract",
      "  result text (WM_SETTEXT, resultField)",
      "  button enabled (WM_ENABLE)",
      "  seen by the pump",
  };
  constexpr std::size_t kStepCount = std::size(kSteps);
  for (const HWND control : {eq::testing::ControlOf(window, eq::app::kQueryButtonId), eq::testing::ControlOf(window, eq::app::kNumberFieldId), eq::testing::ControlOf(window, eq::app::kResultFieldId),
                             eq::testing::ControlOf(window, eq::app::kCourierListId)}) {
    Subclass(control);
  }
  const HWND button = eq::testing::ControlOf(window, eq::app::kQueryButtonId);
  const HWND result = eq::testing::ControlOf(window, eq::app::kResultFieldId);
  SelectQuietly(window, kYuantongRow);
  SetWindowTextA(eq::testing::ControlOf(window, eq::app::kNumberFieldId), "1234567890");
  std::vector<std::vector<double>> steps(kStepCount);
  int complete = 0;
  for (int i = 0; i < kQueries; ++i) {
    SetWindowTextA(result, "");
    traced.clear();
    const double click = Now();
    Click(window, button);
    for (;;) {
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
      if (IsWindowEnabled(button) && WindowTextOf(result) == expected) break;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    const double seen = Now();
    const auto on = [](HWND control, UINT message) {
      return [=](const TracedMessage& m) { return m.control == control && m.message == message; };
    };
    // The worker may send its first message while the click is still being handled.
    const TracedMessage* disable = FirstTraced(click, on(button, WM_CANCELMODE));
    const TracedMessage* progress = disable ? FirstTraced(disable->arrived, on(result, WM_SETTEXT)) : nullptr;
    const TracedMessage* read = progress ? FirstTraced(progress->handled, on(eq::testing::ControlOf(window, eq::app::kNumberFieldId), WM_GETTEXT)) : nullptr;
    const TracedMessage* answer = read ? FirstTraced(read->handled, on(result, WM_SETTEXT)) : nullptr;
    const TracedMessage* enable = answer ? FirstTraced(answer->handled, [&](const TracedMessage& m) {
      return m.control == button && m.message == WM_ENABLE && m.wParam != 0;
    }) : nullptr;
    if (enable == nullptr) continue;  // not the worker's order: left out of the split
    ++complete;
    const double at[] = {click, disable->arrived, progress->arrived, progress->handled,
                         read->handled, answer->arrived, answer->handled, enable->handled, seen};
    for (std::size_t k = 0; k < kStepCount; ++k) steps[k].push_back(at[k + 1] - at[k]);
  }
  std::printf("%s (%d of %d runs in the worker's order)\n", "click to result, step by step", complete, kQueries);
  if (complete == 0) return;
  for (std::size_t k = 0; k < kStepCount; ++k) PrintRow(kSteps[k], complete, Summarise(steps[k]));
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
    PrintRow("thread start and WebRequest (the floor)", kQueries, ThreadAndRequest(quick.host()));
    PrintRow("click on query to result in resultField", kQueries, ClickToResult(quickWindow, tracking));
    std::printf("\n");
    ClickToResultSteps(quickWindow, tracking);
    eq::testing::FlushWorkers(quickWindow);
  }
  std::fflush(stdout);
  // The held queries are still waiting; the process ends without them, as the tool does.
  simulator.reset();
  ExitProcess(0);
}
