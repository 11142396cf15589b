// Under Wine: the desktop list's start, from CreateProcess until its window is visible and
// answers, with 1,000 and with 10,000 parcels in its store, beside a minimal Win32 window in the
// same run, and a minimal window with one Common Controls 6 list view when it is given, all
// taking turns. The aim is at most 1.3 times the minimal window at 10,000. For the list, also
// until its list view holds every parcel (LVM_GETITEMCOUNT), as the rows come after the window.
//   list_startup_bench LIST_EXE MINIMAL_EXE [RUNS [MINIMAL_LIST_VIEW_EXE]]
#include <windows.h>
#include <commctrl.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "list/list_ids.h"
#include "parcels/store.h"
#include "query/kind_words.h"

namespace {

std::string Utf8(const std::wstring& wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), length, nullptr, nullptr);
  return out;
}

// A store of `count` parcels in transit, each checked a moment ago (so the list looks none
// up), with one event each; filled in one transaction.
bool MakeStore(const std::wstring& path, int count) {
  const std::string utf8 = Utf8(path);
  try {
    eq::parcels::Store::Open(utf8);
  } catch (const eq::parcels::StoreError& error) {
    std::fprintf(stderr, "list_startup_bench: %s\n", error.what());
    return false;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(utf8.c_str(), &db) != SQLITE_OK) return false;
  const long long now = eq::parcels::UnixNow();
  const std::string kind(eq::query::WordsOf(eq::query::Kind::Result).store);
  const std::string sql =
      "BEGIN;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) + ") "
      "INSERT INTO parcels (courier, number, title, state, latest, added_at, checked_at, check_kind, changed_at) "
      "SELECT 'yuantong', printf('%010d', i), printf('包裹 %d', i), 'in-transit', "
      "'2013-01-29 08:00快件已到达 上海转运中心', " + std::to_string(now) + " - i, " + std::to_string(now) + ", '" +
      kind + "', " + std::to_string(now) + " - i FROM n;"
      "INSERT INTO events (parcel_id, line, occurrence, seen_at) "
      "SELECT id, latest, 1, changed_at FROM parcels;"
      "COMMIT;";
  char* error = nullptr;
  const bool made = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
  if (!made) std::fprintf(stderr, "list_startup_bench: %s\n", error ? error : "?");
  sqlite3_free(error);
  sqlite3_close(db);
  return made;
}

struct Target {
  const char* name;
  std::wstring command;
  const wchar_t* windowClass;
  int parcels;  // the rows the list view is to hold; 0: not the list
  std::vector<double> ms, rowsMs;
};

struct Times {
  double shown = -1;  // negative on a failure
  double rows = -1;
};

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// One start: milliseconds until the window is visible and answers, and for the list until its
// rows are in.
Times StartOnce(const Target& target) {
  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::wstring command = target.command;
  QueryPerformanceCounter(&start);
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return {};
  }
  Times times;
  HWND window = nullptr;
  for (;;) {
    window = FindWindowW(target.windowClass, nullptr);
    DWORD_PTR result = 0;
    if (window && IsWindowVisible(window) &&
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result)) {
      QueryPerformanceCounter(&now);
      times.shown = 1000 * Seconds(start, now, frequency);
      break;
    }
    QueryPerformanceCounter(&now);
    if (Seconds(start, now, frequency) > 60 || WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) break;
    Sleep(1);
  }
  const HWND list = window && target.parcels > 0 ? GetDlgItem(window, eq::list::kParcelListId) : nullptr;
  while (times.shown >= 0 && list) {
    DWORD_PTR count = 0;
    if (SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 10000, &count) &&
        static_cast<int>(count) == target.parcels) {
      QueryPerformanceCounter(&now);
      times.rows = 1000 * Seconds(start, now, frequency);
      break;
    }
    QueryPerformanceCounter(&now);
    if (Seconds(start, now, frequency) > 60 || WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) break;
    Sleep(1);
  }
  // The list stays in the tray when closed: 退出 ends it.
  if (window) {
    PostMessageW(window, WM_COMMAND, eq::list::kExitCommand, 0);
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // The next start gets a quiet session: what the exit set going (the tray icon taken off, the
  // X windows and the server's objects let go) would otherwise fall on its first milliseconds.
  Sleep(300);
  return times;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: list_startup_bench LIST_EXE MINIMAL_EXE [RUNS [MINIMAL_LIST_VIEW_EXE]]\n");
    return 2;
  }
  const int runs = argc > 3 ? std::max(1, _wtoi(argv[3])) : 7;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = std::wstring(temp) + L"eq-list-bench-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring small = dir + L"\\parcels-1000.db", large = dir + L"\\parcels-10000.db";
  const auto removeStores = [&] {
    for (const std::wstring& file : {small, large}) {
      for (const wchar_t* end : {L"", L"-wal", L"-shm"}) DeleteFileW((file + end).c_str());
    }
  };
  // Wine gives process ids again: a run that was killed left its stores under this one's name.
  removeStores();
  if (!MakeStore(small, 1000) || !MakeStore(large, 10000)) return 1;

  const std::wstring list = L"\"" + std::wstring(argv[1]) + L"\" --db ";
  std::vector<Target> targets = {
      {"minimal Win32 window", L"\"" + std::wstring(argv[2]) + L"\"", L"EqMinimalWindow", 0, {}, {}},
      {"ExpressList, 1,000 parcels", list + L"\"" + small + L"\"", eq::list::kWindowClass, 1000, {}, {}},
      {"ExpressList, 10,000 parcels", list + L"\"" + large + L"\"", eq::list::kWindowClass, 10000, {}, {}},
  };
  if (argc > 4) {
    targets.insert(targets.begin() + 1, {"minimal window, CC6 list view", L"\"" + std::wstring(argv[4]) + L"\"",
                                         L"EqMinimalListView", 0, {}, {}});
  }
  // One start of each first, unmeasured: the first start of an exe reads it from disk.
  for (const Target& target : targets) StartOnce(target);
  for (int run = 0; run < runs; ++run) {
    for (Target& target : targets) {
      const Times times = StartOnce(target);
      if (times.shown < 0) {
        std::fprintf(stderr, "list_startup_bench: %s did not show its window\n", target.name);
        return 1;
      }
      if (target.parcels > 0 && times.rows < 0) {
        std::fprintf(stderr, "list_startup_bench: %s did not show its rows\n", target.name);
        return 1;
      }
      target.ms.push_back(times.shown);
      if (target.parcels > 0) target.rowsMs.push_back(times.rows);
    }
  }
  std::printf("start-up to a visible window that answers, %d runs each, milliseconds\n", runs);
  std::printf("%-32s%10s%10s%10s%12s%12s%10s\n", "program", "median", "min", "max", "x_minimal", "rows_median",
              "rows_min");
  const double floor = Median(targets[0].ms);
  for (const Target& target : targets) {
    const double median = Median(target.ms);
    std::printf("%-32s%10.1f%10.1f%10.1f%12.2f", target.name, median,
                *std::min_element(target.ms.begin(), target.ms.end()),
                *std::max_element(target.ms.begin(), target.ms.end()), median / floor);
    if (target.rowsMs.empty()) {
      std::printf("%12s%10s\n", "-", "-");
    } else {
      std::printf("%12.1f%10.1f\n", Median(target.rowsMs), *std::min_element(target.rowsMs.begin(), target.rowsMs.end()));
    }
  }
  removeStores();
  RemoveDirectoryW(dir.c_str());
  return 0;
}
