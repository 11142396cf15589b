// The list window (我的快递): the buttons and the find box, the parcels, the selected parcel's
// history below them with a splitter between, and the status line. It owns the tray, the
// dialogs, the worker and the writer; what those tell comes through the shell's queue.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "captcha_dialog_win32.h"
#include "desk_events_win32.h"
#include "list/desk_worker.h"
#include "list/desk_writer.h"
#include "list/host_setting.h"
#include "list/list_program.h"
#include "list/rows.h"
#include "list_font_win32.h"
#include "parcel_dialog_win32.h"
#include "parcels/store.h"
#include "tray_win32.h"
#include "win/controls.h"
#include "win/list_view.h"
#include "win/message_loop.h"
#include "win/ui_queue.h"
#include "win/window.h"
#include "window_layout_win32.h"

namespace eq::list {

class ListWindow final : public win::Window, private DeskListener {
 public:
  ListWindow(HINSTANCE instance, const ProgramOptions& options, HostSetting host, Opening& opening,
             win::UiQueue& queue);
  ~ListWindow() override;

  // The window with what its first paint shows, hidden and empty, while the store is being
  // opened.
  bool Create();
  // Shown (unless hidden) and painted; the rest of the window, and the rows, follow.
  void Start();
  int Run();
  // Why the window ended on its own: its list was removed or replaced while it was open.
  const std::string& gone() const { return gone_; }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // What the worker and the writer tell, on this thread.
  void Noticed(std::int64_t id, const Notice& notice) override;
  void Recorded(const parcels::Parcel& parcel) override;
  void Busy(bool busy) override;
  void StoreFailed(const std::string& why) override;
  void WaitsForCode(std::int64_t id) override;
  void AskCaptcha(std::shared_ptr<CaptchaAsk> ask) override;
  void Wrote(const WriteDone& done) override;
  bool Shown() const override { return shown_; }

  void CreateControls();
  void ShowIcons();
  // The rest of the window in two steps, each posted.
  void FinishWindow(int step);
  void StoreOpened();
  void StartWorker();
  void Layout();
  // The splitter: the band between the list and the history.
  RECT SplitterBand() const;
  void Reload();
  void ShowRows(std::vector<parcels::Parcel> rows);
  // The rows the find box leaves, the selected parcel kept selected.
  void Filter();
  void ShowHistory();
  void Poll();
  void ShowWindowAt(std::int64_t id);
  void Hide();
  void UpdateTray(const Notice* notice);
  void ShowStatus();
  bool Key(const MSG& message);
  void ContextMenu(LPARAM at);
  void Sort(int column);
  void AddOrEdit(bool edit);
  void Delete();
  void CopyNumber();
  void RefreshSelected();
  void Settings();
  void SaveLayoutNow();
  // The writer, made at the first change; throws StoreError when its connection is refused.
  DeskWriter& Writer();
  ParcelDialog::Asked Ask(WriteAsk ask, std::wstring what);
  // A change is in the file: the list shows it, a new parcel is looked up.
  void Landed(const WriteDone& done);
  const parcels::Parcel* SelectedParcel() const;
  const parcels::Parcel& RowParcel(int row) const { return parcels_[static_cast<std::size_t>(visible_[static_cast<std::size_t>(row)])]; }
  RowFacts Facts() const { return {parcels::UnixNow(), &waitingForCode_, LocalTimeText}; }

  const ProgramOptions options_;
  HostSetting host_;
  Opening& opening_;
  win::UiQueue& queue_;
  WindowEvents events_;
  win::MessageLoop loop_{win::Charset::Wide};
  std::unique_ptr<DeskWorker> worker_;
  std::optional<parcels::Store> store_;
  std::string gone_;
  ListFont font_;
  HICON icon_ = nullptr;
  WindowLayout layout_;
  int showCommand_ = SW_SHOW;

  win::PushButton addButton_, editButton_, deleteButton_, refreshButton_, settingsButton_;
  win::EditField findField_;
  win::ListView parcelsView_, historyView_;
  win::Label status_, faceText_;
  std::unique_ptr<Tray> tray_;
  CaptchaDialog captcha_;
  ParcelDialog* dialog_ = nullptr;  // the one open, if any

  // Every parcel in the order shown, the find box's key of each, and the ones it leaves.
  std::vector<parcels::Parcel> parcels_;
  std::vector<std::string> findKeys_;
  std::vector<int> visible_;
  std::string needle_;
  std::vector<parcels::Event> history_;
  std::int64_t historyOf_ = 0;
  std::set<std::int64_t> waitingForCode_;
  std::int64_t dataVersion_ = -1;
  std::int64_t noticeParcel_ = 0;
  bool busy_ = false;
  std::atomic<bool> shown_{false};
  bool iconsShown_ = false;
  bool finished_ = false;  // the whole window is there, the tray too
  bool dragging_ = false;  // the splitter
  // What the status line says besides the busy words: a store that failed, a site that could
  // not be reached.
  std::string problem_;
  std::string unreachable_;
  // The changes not answered yet, in words ("添加 圆通 123"), for a refusal that comes after
  // their dialog has gone.
  std::map<std::uint64_t, std::wstring> asked_;
  bool writeWaiting_ = false;
  // After events_, which it tells: stopped (what was asked still written) before it goes.
  std::unique_ptr<DeskWriter> writer_;
};

}  // namespace eq::list
