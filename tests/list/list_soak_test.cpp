// The desktop list's window in this process, worked for many rounds as a user works it: the find
// box typed into and emptied, the columns sorted both ways, rows selected (their history read),
// the window made small and large. The live counts of the GDI objects, window-system objects and
// registry keys its owners hold are read after every round and stay flat; once the window is
// gone, every one of them is let go. Runs under Wine.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <sqlite3.h>

#include <array>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/resource_count.h"
#include "list/list_ids.h"
#include "list_window_win32.h"
#include "parcels/store.h"
#include "query/kind_words.h"
#include "temp_dir.h"
#include "win/ui_queue.h"

namespace eq::list {
namespace {

using resources::Kind;

constexpr int kParcels = 500;
constexpr int kRounds = 8;

// The kinds the window's own owners hold; the worker's internet handles come and go with its
// lookups and are not the window's.
struct WindowCounts {
  std::array<long, 3> live{};
  long failedReleases = 0;
  bool operator==(const WindowCounts&) const = default;
};

WindowCounts CountsNow() {
  return {{resources::Live(Kind::GdiObject), resources::Live(Kind::UserObject), resources::Live(Kind::RegistryKey)},
          resources::FailedReleases()};
}

std::ostream& operator<<(std::ostream& out, const WindowCounts& counts) {
  return out << "gdi=" << counts.live[0] << " user=" << counts.live[1] << " registry=" << counts.live[2]
             << " failedReleases=" << counts.failedReleases;
}

// Delivered parcels, each with one event: nothing for the worker to look up.
void MakeStore(const std::string& path) {
  parcels::Store::Open(path);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const std::string kind(query::WordsOf(query::Kind::Result).store);
  const std::string sql =
      "BEGIN;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kParcels) + ") "
      "INSERT INTO parcels (courier, number, title, state, latest, added_at, checked_at, check_kind, changed_at) "
      "SELECT 'yuantong', printf('%010d', i), printf('包裹 %d', i), 'delivered', "
      "'2013-01-30 15:42已签收', 1700000000 - i, 1700000000, '" + kind + "', 1700000000 - i FROM n;"
      "INSERT INTO events (parcel_id, line, occurrence, seen_at) SELECT id, latest, 1, changed_at FROM parcels;"
      "COMMIT;";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

bool PumpUntil(const std::function<bool()>& done, DWORD patienceMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return done();
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    if (GetTickCount() - start > patienceMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

void Pump() {
  PumpUntil([] { return false; }, 50);
}

LRESULT Notify(HWND window, HWND from, UINT code, int subItem) {
  NMLISTVIEW notice{};
  notice.hdr.hwndFrom = from;
  notice.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(from));
  notice.hdr.code = code;
  notice.iItem = -1;
  notice.iSubItem = subItem;
  return SendMessageW(window, WM_NOTIFY, notice.hdr.idFrom, reinterpret_cast<LPARAM>(&notice));
}

TEST(ListSoak, RoundsOfUseLeaveTheWindowsCountsFlatAndItsEndReleasesThemAll) {
  eq::testing::TempDir dir;
  const std::string path = dir.File("parcels.db");
  MakeStore(path);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  const WindowCounts before = CountsNow();

  ProgramOptions options;
  options.storePath = path;
  options.compiledHost = "127.0.0.1:1";
  HostSetting host;
  host.host = "127.0.0.1:1";
  {
    win::UiQueue queue;
    Opening opening(queue);
    std::thread opener([&] { opening.Run(path); });
    ListWindow window(GetModuleHandleW(nullptr), options, host, opening, queue);
    ASSERT_TRUE(window.Create());
    window.Start();
    const HWND list = GetDlgItem(window.hwnd(), kParcelListId);
    const HWND find = GetDlgItem(window.hwnd(), kFindFieldId);
    // The whole window: the rows, the history pane and the tray's hidden texts.
    ASSERT_TRUE(PumpUntil([&] {
      return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == kParcels && GetDlgItem(window.hwnd(), kTrayTipTextId);
    }, 30000));
    opener.join();
    Pump();
    const WindowCounts baseline = CountsNow();
    EXPECT_GT(baseline.live[0], before.live[0]);  // the font, the icons' bitmaps
    EXPECT_GT(baseline.live[1], before.live[1]);  // the lists, the image list

    for (int round = 0; round < kRounds; ++round) {
      SetWindowTextW(find, L"包裹 1");
      Pump();
      EXPECT_LT(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), kParcels) << "round " << round;
      SetWindowTextW(find, L"");
      for (const int column : {kNumber, kNumber, kChecked, kState}) {
        Notify(window.hwnd(), list, LVN_COLUMNCLICK, column);
      }
      for (const int row : {0, 7, kParcels - 1}) {
        ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        Pump();
      }
      SetWindowPos(window.hwnd(), nullptr, 0, 0, 400 + 200 * round, 300 + 100 * round, SWP_NOMOVE | SWP_NOZORDER);
      Pump();
      EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), kParcels) << "round " << round;
      EXPECT_EQ(CountsNow(), baseline) << "after round " << round;
    }
    SendMessageW(window.hwnd(), WM_COMMAND, kExitCommand, 0);
    PumpUntil([&] { return !IsWindow(window.hwnd()); }, 10000);
  }
  EXPECT_EQ(CountsNow(), before);
}

}  // namespace
}  // namespace eq::list
