// Test-only: drives real MainWindows from the thread that owns them (the thread pumps their
// messages, as the real loop does), reads the live handle counts, and watches from another
// thread that the windows keep answering sent messages.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/control_ids.h"
#include "app/main_window.h"
#include "base/resource_count.h"

namespace eq::testing {

// A control of `window`, found by its identifier.
inline HWND ControlOf(const app::MainWindow& window, app::ControlId id) {
  return GetDlgItem(window.hwnd(), id);
}

// Dispatches this thread's messages until `done` holds; false when `patienceMs` pass first (a
// guard against a hang, never a measured time).
inline bool PumpUntil(const std::function<bool()>& done, DWORD patienceMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (done()) return true;
    if (GetTickCount() - start > patienceMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

inline void PumpPending() {
  PumpUntil([] { return true; }, 0);
}

inline std::string WindowTextOf(HWND window) {
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// What a click on a control tells its parent.
inline void Click(app::MainWindow& window, HWND button) {
  SendMessageA(window.hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

inline void SelectQuietly(app::MainWindow& window, int row) {
  SendMessageA(ControlOf(window, app::kCourierListId), CB_SETCURSEL, static_cast<WPARAM>(row), 0);
}

// Ten starts of nothing: the launcher waits (serving the window) for every earlier thread and
// afterwards remembers ten ended ones, so its share of the open thread handles is the same
// before and after any run.
inline void FlushWorkers(app::MainWindow& window) {
  for (int i = 0; i < 10; ++i) window.launcher().Start([] {});
}

// A window on `host`, shown, activated (launcher reset) and with its launcher full.
inline bool OpenWindow(app::MainWindow& window) {
  if (!window.Create()) return false;
  if (!PumpUntil([&] { return window.launcher().limit() == 9; }, 30000)) return false;
  FlushWorkers(window);
  return true;
}

// How many pixels of the box differ from its empty background, drawn by the box's own code
// into a bitmap of ours.
inline int PicturePixels(app::MainWindow& window) {
  const HWND box = ControlOf(window, app::kCaptchaPictureId);
  RECT area{};
  GetClientRect(box, &area);
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP target = CreateCompatibleBitmap(screen, area.right, area.bottom);
  ReleaseDC(nullptr, screen);
  const HGDIOBJ old = SelectObject(memory, target);
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_STATIC;
  item.CtlID = static_cast<UINT>(GetDlgCtrlID(box));
  item.itemAction = ODA_DRAWENTIRE;
  item.hwndItem = box;
  item.hDC = memory;
  item.rcItem = area;
  SendMessageA(window.hwnd(), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
  const COLORREF background = GetSysColor(COLOR_BTNFACE);
  int differing = 0;
  for (int y = 0; y < area.bottom; ++y) {
    for (int x = 0; x < area.right; ++x) differing += GetPixel(memory, x, y) != background;
  }
  SelectObject(memory, old);
  DeleteObject(target);
  DeleteDC(memory);
  return differing;
}

// Every live count and the refused releases at one moment.
struct Counts {
  std::array<long, resources::kKindCount> live{};
  long failedReleases = 0;
  bool operator==(const Counts&) const = default;
};

inline Counts CountsNow() {
  Counts counts;
  for (std::size_t i = 0; i < resources::kKindCount; ++i) {
    counts.live[i] = resources::Live(static_cast<resources::Kind>(i));
  }
  counts.failedReleases = resources::FailedReleases();
  return counts;
}

inline std::ostream& operator<<(std::ostream& out, const Counts& counts) {
  static constexpr const char* kNames[] = {"gdi", "internet", "global", "com", "thread", "user", "registry"};
  for (std::size_t i = 0; i < resources::kKindCount; ++i) out << kNames[i] << '=' << counts.live[i] << ' ';
  return out << "failedReleases=" << counts.failedReleases;
}

// Sends WM_NULL to each window from a thread of its own, one after another without pause, and
// counts the sends that got no answer within `patienceMs` (a hung window thread).
class AnswerWatch {
 public:
  explicit AnswerWatch(std::vector<HWND> windows, UINT patienceMs = 5000)
      : windows_(std::move(windows)), patienceMs_(patienceMs), thread_([this] { Watch(); }) {}
  AnswerWatch(const AnswerWatch&) = delete;
  AnswerWatch& operator=(const AnswerWatch&) = delete;
  ~AnswerWatch() { Stop(); }

  // Called on the windows' thread, which keeps serving them until the last send is answered.
  void Stop() {
    stop_ = true;
    PumpUntil([this] { return finished_.load(); }, 2 * patienceMs_);
    if (thread_.joinable()) thread_.join();
  }
  long answered() const { return answered_; }
  long unanswered() const { return unanswered_; }
  // The longest wait for one answer, for the failure messages.
  DWORD worstMs() const { return worstMs_; }

 private:
  void Watch() {
    while (!stop_) {
      for (const HWND window : windows_) {
        DWORD_PTR result = 0;
        const DWORD start = GetTickCount();
        if (SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, patienceMs_, &result) != 0) {
          ++answered_;
        } else {
          ++unanswered_;
        }
        const DWORD waited = GetTickCount() - start;
        if (waited > worstMs_) worstMs_ = waited;
      }
      Sleep(5);
    }
    finished_ = true;
  }

  const std::vector<HWND> windows_;
  const UINT patienceMs_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::atomic<long> answered_{0};
  std::atomic<long> unanswered_{0};
  std::atomic<DWORD> worstMs_{0};
  std::thread thread_;
};

}  // namespace eq::testing
