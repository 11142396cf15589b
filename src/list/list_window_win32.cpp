#include "list_window_win32.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <chrono>

#include "autostart_win32.h"
#include "list/list_ids.h"
#include "query/query.h"
#include "settings_dialog_win32.h"
#include "text/utf16_win32.h"
#include "win/gdi.h"
#include "win/messages.h"

namespace eq::list {
namespace {

using parcels::Parcel;

constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMs = 1000;
// The steps of the window after its first paint (FinishWindow), posted.
constexpr UINT kFinishWindowMessage = WM_APP + 7;
constexpr UINT kStartWorkerMessage = WM_APP + 5;

constexpr int kGap = 6, kButtonHeight = 26, kStatusHeight = 20, kSplitter = 6;
constexpr int kDefaultHistoryShare = 300;  // per mille
constexpr int kLeastLastColumn = 120;
constexpr int kDefaultWidths[kColumnCount] = {90, 80, 110, 130, 70, 110, 110, 260};

std::wstring Wide(std::string_view utf8) { return text::ToUtf16(utf8, CP_UTF8); }

// The state icons: a filled disc of its own colour on each, transparent around it.
win::ImageList StateIcons() {
  static constexpr COLORREF kColours[static_cast<int>(Icon::kCount)] = {
      RGB(160, 160, 160),  // pending
      RGB(90, 140, 220),   // picked up
      RGB(30, 100, 220),   // in transit
      RGB(240, 160, 0),    // out for delivery
      RGB(40, 170, 60),    // delivered
      RGB(220, 30, 30),    // exception
      RGB(150, 60, 200),   // awaiting pickup
      RGB(200, 110, 30),   // stuck
      RGB(90, 90, 90),     // no connection
      RGB(230, 200, 0),    // needs a code
      RGB(120, 40, 40),    // invalid
      RGB(200, 200, 200),  // expired
  };
  constexpr int kSize = 16;
  constexpr COLORREF kMask = RGB(255, 0, 255);
  win::ImageList images(ImageList_Create(kSize, kSize, ILC_COLOR24 | ILC_MASK, static_cast<int>(Icon::kCount), 0));
  if (!images) return images;
  const win::ScreenDc screen(GetDC(nullptr));
  const win::MemoryDc memory(CreateCompatibleDC(screen.get()));
  const win::Brush mask(CreateSolidBrush(kMask));
  for (const COLORREF colour : kColours) {
    const win::Bitmap bitmap(CreateCompatibleBitmap(screen.get(), kSize, kSize));
    {
      const win::Selection drawn(memory.get(), bitmap.get());
      const RECT all{0, 0, kSize, kSize};
      FillRect(memory.get(), &all, mask.get());
      const win::Brush fill(CreateSolidBrush(colour));
      const win::Selection brush(memory.get(), fill.get());
      const win::Selection pen(memory.get(), GetStockObject(NULL_PEN));
      Ellipse(memory.get(), 2, 2, kSize - 1, kSize - 1);
    }
    // Copied into the list's own bitmap: this one can go.
    ImageList_AddMasked(images.get(), bitmap.get(), kMask);
  }
  return images;
}

}  // namespace

ListWindow::ListWindow(HINSTANCE instance, const ProgramOptions& options, HostSetting host, Opening& opening,
                       win::UiQueue& queue)
    : win::Window(instance),
      options_(options),
      host_(std::move(host)),
      opening_(opening),
      queue_(queue),
      events_(queue, *this, host_.host),
      captcha_([this](CaptchaAsk& ask, CaptchaAsk::Reply reply, std::string code) {
        events_.Answer(ask, reply, std::move(code));
      }) {
  opening_.WhenDone([this] { StoreOpened(); });
}

ListWindow::~ListWindow() {
  events_.Close();
  if (worker_) worker_->Stop();
}

bool ListWindow::Create() {
  icon_ = LoadIconW(instance(), MAKEINTRESOURCEW(kIconId));
  layout_ = LoadLayout(kColumnCount);
  const win::WindowSettings<wchar_t> settings{
      kWindowClass, 0, kWindowTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, CW_USEDEFAULT, CW_USEDEFAULT, 900, 600,
      icon_};
  if (!win::Window::Create(settings)) return false;
  UseQueue(queue_);
  if (layout_.placement) {
    WINDOWPLACEMENT placement = *layout_.placement;
    showCommand_ = placement.showCmd == SW_SHOWMAXIMIZED ? SW_SHOWMAXIMIZED : SW_SHOW;
    placement.showCmd = SW_HIDE;  // shown in Start, unless the program starts in the tray
    SetWindowPlacement(hwnd(), &placement);
  }
  CreateControls();
  return true;
}

void ListWindow::Start() {
  if (!options_.hidden) {
    ShowWindow(hwnd(), showCommand_);
    shown_ = true;
    UpdateWindow(hwnd());
  }
  // What the first paint does without comes after it, in steps that rows read meanwhile need
  // not wait for all of: the icons and the history pane, then the tray.
  PostMessageW(hwnd(), kFinishWindowMessage, 1, 0);
}

void ListWindow::CreateControls() {
  font_ = MakeListFont(EnumeratedFaces());
  const HFONT font = font_.font.get();
  struct ButtonRow {
    win::PushButton& button;
    const wchar_t* text;
    int id;
    void (ListWindow::*command)();
  };
  const ButtonRow buttons[] = {
      {addButton_, L"添加", kAddButtonId, nullptr},
      {editButton_, L"编辑", kEditButtonId, nullptr},
      {deleteButton_, L"删除", kDeleteButtonId, &ListWindow::Delete},
      {refreshButton_, L"立即刷新", kRefreshButtonId, nullptr},
      {settingsButton_, L"设置", kSettingsButtonId, &ListWindow::Settings},
  };
  for (const ButtonRow& row : buttons) {
    row.button.Create(*this, row.text, WS_TABSTOP | BS_PUSHBUTTON, {0, 0, 10, 10}, row.id);
    row.button.UseFont(font);
    if (row.command) row.button.BindClick([this, command = row.command] { (this->*command)(); });
  }
  addButton_.BindClick([this] { AddOrEdit(false); });
  editButton_.BindClick([this] { AddOrEdit(true); });
  refreshButton_.BindClick([this] {
    if (worker_) worker_->RefreshAll();
  });

  findField_.Create(*this, L"", WS_TABSTOP | ES_AUTOHSCROLL, {0, 0, 10, 10}, kFindFieldId);
  findField_.UseFont(font);
  findField_.SetCueBanner(L"查找单号、标题或快递公司");
  findField_.BindChange([this] {
    needle_ = FindNeedle(text::FromUtf16(findField_.Text(), CP_UTF8));
    Filter();
  });

  std::vector<win::ListView::Column> columns;
  for (int column = 0; column < kColumnCount; ++column) {
    const int width = layout_.widths.empty() ? kDefaultWidths[column] : layout_.widths[static_cast<std::size_t>(column)];
    columns.push_back({Wide(ColumnHeading(static_cast<Column>(column))), width});
  }
  parcelsView_.Create(*this, kParcelListId, {0, 0, 10, 10}, columns);
  parcelsView_.UseFont(font);
  parcelsView_.BindCells([this](int row, int column) -> std::wstring {
    if (row < 0 || static_cast<std::size_t>(row) >= visible_.size()) return {};
    return Wide(CellText(RowParcel(row), static_cast<Column>(column), Facts()));
  });
  parcelsView_.BindImages([this](int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= visible_.size()) return -1;
    return static_cast<int>(IconOf(RowParcel(row), Facts()));
  });
  parcelsView_.BindColumnClick([this](int column) { Sort(column); });
  parcelsView_.BindSelectionChange([this] { ShowHistory(); });
  parcelsView_.BindDoubleClick([this] { AddOrEdit(true); });
  parcelsView_.BindColumnResize([this] {
    if (dragging_) return;
    parcelsView_.StretchLastColumn(kLeastLastColumn);
    SaveLayoutNow();
  });
  parcelsView_.ShowSortArrow(layout_.order.column, !layout_.order.descending);

  status_.Create(*this, L"", SS_LEFT | SS_ENDELLIPSIS | SS_NOPREFIX, {0, 0, 10, 10}, kStatusTextId);
  status_.UseFont(font);
  // The face chosen, its height and whether it draws whole, for a test to read.
  const std::wstring face = font_.face + L" " + std::to_wstring(font_.height) + (font_.whole ? L" whole" : L" cut");
  faceText_.Create(*this, face.c_str(), 0, {0, 0, 0, 0}, kFaceTextId);
  ShowWindow(faceText_.hwnd(), SW_HIDE);

  BindClose([this] { Hide(); });
  BindDestroy([this] {
    KillTimer(hwnd(), kPollTimer);
    SaveLayoutNow();
    captcha_.Close(CaptchaAsk::Reply::Cancel);
    events_.Close();
    tray_.reset();
    PostQuitMessage(0);
  });
  BindCommand(kOpenCommand, [this] { ShowWindowAt(0); });
  BindCommand(kRefreshCommand, [this] {
    if (worker_) worker_->RefreshAll();
  });
  BindCommand(kAutostartCommand, [] { SetAutostart(!AutostartOn()); });
  BindCommand(kExitCommand, [this] { DestroyWindow(hwnd()); });
  BindCommand(kCopyNumberCommand, [this] { CopyNumber(); });
  BindCommand(kRefreshRowCommand, [this] { RefreshSelected(); });
  BindCommand(kEditRowCommand, [this] { AddOrEdit(true); });
  BindCommand(kDeleteRowCommand, [this] { Delete(); });
  // Enter, with no default button: on the list it edits the parcel.
  BindCommand(IDOK, [this] {
    if (GetFocus() == parcelsView_.hwnd()) AddOrEdit(true);
  });

  loop_.AddDialog(hwnd());
  loop_.SetFirstLook([this](const MSG& message) { return Key(message); });
  ShowStatus();
  Layout();
}

void ListWindow::ShowIcons() {
  if (iconsShown_) return;
  iconsShown_ = true;
  parcelsView_.SetImages(StateIcons());
}

void ListWindow::FinishWindow(int step) {
  if (step == 1) {
    ShowIcons();
    historyView_.Create(*this, kHistoryListId, {0, 0, 10, 10}, {{L"看到于", 110}, {L"动态", 700}});
    historyView_.UseFont(font_.font.get());
    historyView_.BindCells([this](int row, int column) -> std::wstring {
      if (row < 0 || static_cast<std::size_t>(row) >= history_.size()) return {};
      const parcels::Event& event = history_[static_cast<std::size_t>(row)];
      return Wide(column == 0 ? LocalTimeText(event.seen) : CaretForm(event.line));
    });
    Layout();
    historyOf_ = -1;  // the rows may have come first
    ShowHistory();
    PostMessageW(hwnd(), kFinishWindowMessage, 2, 0);
    return;
  }
  tray_ = std::make_unique<Tray>(*this, icon_);
  finished_ = true;
  UpdateTray(nullptr);
  if (store_) PostMessageW(hwnd(), kStartWorkerMessage, 0, 0);
}

void ListWindow::StoreOpened() {
  std::optional<Opening::Result> opened = opening_.Take();
  if (!opened) return;
  if (!opened->store) {
    // Refused: nothing was written, and the message box comes once the window is gone.
    DestroyWindow(hwnd());
    return;
  }
  ShowIcons();
  store_.emplace(std::move(*opened->store));
  dataVersion_ = opened->dataVersion;
  if (!opened->why.empty()) {
    problem_ = opened->why;
    ShowStatus();
  }
  if (layout_.order.column >= 0) SortRows(opened->rows, layout_.order, Facts());
  ShowRows(std::move(opened->rows));
  // Painted now, not after the rest of the window.
  UpdateWindow(parcelsView_.hwnd());
  SetTimer(hwnd(), kPollTimer, kPollMs, nullptr);
  // Once the rows are painted and the tray is there to tell: the worker's own opening of the
  // store reads the whole file too.
  if (finished_) PostMessageW(hwnd(), kStartWorkerMessage, 0, 0);
}

void ListWindow::StartWorker() {
  if (worker_ || !store_) return;
  DeskOptions desk;
  desk.storePath = store_->path();
  desk.lookup = [](const query::QueryInput& input) { return query::RunQueryInUtf8(input); };
  desk.base.host = host_.host;
  desk.base.limits.deadline = std::chrono::seconds(60);
  desk.base.limits.maxBodyBytes = 16 * 1024 * 1024;
  worker_ = std::make_unique<DeskWorker>(std::move(desk), events_);
  worker_->Start();
}

RECT ListWindow::SplitterBand() const {
  RECT list{};
  GetWindowRect(parcelsView_.hwnd(), &list);
  MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&list), 2);
  RECT client{};
  GetClientRect(hwnd(), &client);
  return {client.left, list.bottom, client.right, list.bottom + kSplitter};
}

void ListWindow::Layout() {
  RECT client{};
  GetClientRect(hwnd(), &client);
  const int width = client.right;
  // The buttons share what the find box leaves, each no wider than it needs.
  win::PushButton* const buttons[] = {&addButton_, &editButton_, &deleteButton_, &refreshButton_, &settingsButton_};
  constexpr int kButtons = 5, kWidest = 76, kNarrowest = 44, kLeastFind = 90;
  const int buttonWidth = std::clamp((width - 2 * kGap - kLeastFind - kButtons * kGap) / kButtons, kNarrowest, kWidest);
  int x = kGap;
  for (win::PushButton* button : buttons) {
    button->Move({x, kGap, buttonWidth, kButtonHeight});
    x += buttonWidth + kGap;
  }
  findField_.Move({x, kGap + 2, std::max(kLeastFind / 2, width - kGap - x), kButtonHeight - 4});

  // The list and the history share the height between the buttons and the status line.
  const int top = 2 * kGap + kButtonHeight;
  const int bottom = std::max(top, static_cast<int>(client.bottom) - kGap - kStatusHeight);
  const int shared = std::max(0, bottom - top - kSplitter);
  const int share = layout_.historyShare > 0 ? layout_.historyShare : kDefaultHistoryShare;
  const int historyHeight = historyView_.hwnd() ? std::clamp(shared * share / 1000, 0, shared) : 0;
  const int listBottom = historyView_.hwnd() ? bottom - historyHeight - kSplitter : bottom;
  parcelsView_.Move({kGap, top, width - kGap, listBottom});
  if (historyView_.hwnd()) {
    historyView_.Move({kGap, listBottom + kSplitter, width - kGap, bottom});
    historyView_.StretchLastColumn(kLeastLastColumn);
  }
  parcelsView_.StretchLastColumn(kLeastLastColumn);
  status_.Move({kGap, bottom + 2, width - 2 * kGap, kStatusHeight - 2});
}

const Parcel* ListWindow::SelectedParcel() const {
  const int row = parcelsView_.Selected();
  if (row < 0 || static_cast<std::size_t>(row) >= visible_.size()) return nullptr;
  return &RowParcel(row);
}

void ListWindow::Reload() {
  if (!store_) return;
  std::vector<Parcel> rows;
  try {
    store_->Snapshot([&] {
      dataVersion_ = store_->DataVersion();
      store_->ForEachParcel(true, [&](const Parcel& parcel) { rows.push_back(parcel); });
    });
  } catch (const parcels::StoreError& error) {
    problem_ = error.what();
    ShowStatus();
    return;
  }
  SortRows(rows, layout_.order, Facts());
  ShowRows(std::move(rows));
}

void ListWindow::ShowRows(std::vector<Parcel> rows) {
  const Parcel* selected = SelectedParcel();
  const std::int64_t keep = selected ? selected->id : 0;
  parcels_ = std::move(rows);
  findKeys_.clear();
  findKeys_.reserve(parcels_.size());
  for (const Parcel& parcel : parcels_) findKeys_.push_back(FindKey(parcel));
  visible_.clear();
  // Kept, so that Filter finds the row again.
  Filter();
  if (keep != 0) {
    for (std::size_t i = 0; i < visible_.size(); ++i) {
      if (RowParcel(static_cast<int>(i)).id == keep) parcelsView_.Select(static_cast<int>(i));
    }
  }
  historyOf_ = -1;  // read again: its events may be new
  ShowHistory();
  UpdateTray(nullptr);
}

void ListWindow::Filter() {
  const Parcel* selected = SelectedParcel();
  const std::int64_t keep = selected ? selected->id : 0;
  visible_.clear();
  for (std::size_t i = 0; i < parcels_.size(); ++i) {
    if (Found(findKeys_[i], needle_)) visible_.push_back(static_cast<int>(i));
  }
  parcelsView_.SetRowCount(static_cast<int>(visible_.size()));
  int row = -1;
  for (std::size_t i = 0; keep != 0 && i < visible_.size(); ++i) {
    if (RowParcel(static_cast<int>(i)).id == keep) row = static_cast<int>(i);
  }
  parcelsView_.Select(row);
  ShowHistory();
}

void ListWindow::ShowHistory() {
  if (!historyView_.hwnd()) return;  // made after the first paint, when it reads its own
  const Parcel* parcel = SelectedParcel();
  const std::int64_t id = parcel ? parcel->id : 0;
  if (id == historyOf_) return;
  historyOf_ = id;
  history_.clear();
  if (parcel && store_) {
    try {
      history_ = store_->Events(id);
      std::reverse(history_.begin(), history_.end());  // newest first, as the list
    } catch (const parcels::StoreError& error) {
      problem_ = error.what();
      ShowStatus();
    }
  }
  historyView_.SetRowCount(static_cast<int>(history_.size()));
}

void ListWindow::Poll() {
  // Another connection's commit (the console, the worker) moves the data version.
  if (!store_) return;
  try {
    store_->EnsureStillThere();
  } catch (const parcels::StoreError& error) {
    // Nothing more may be written to either file: the window ends, and says why once it has.
    gone_ = error.what();
    DestroyWindow(hwnd());
    return;
  }
  std::int64_t version = dataVersion_;
  try {
    version = store_->DataVersion();
  } catch (const parcels::StoreError&) {
    return;
  }
  if (version == dataVersion_) return;
  Reload();
  if (worker_) worker_->Wake();
}

void ListWindow::ShowStatus() {
  std::wstring text;
  const auto add = [&text](const std::wstring& part) {
    if (part.empty()) return;
    if (!text.empty()) text += L"　";
    text += part;
  };
  if (writeWaiting_) add(kWaitingWords);
  if (busy_) add(L"正在查询…");
  add(Wide(CaretForm(problem_)));
  if (!unreachable_.empty()) {
    std::wstring where = L"网站地址可在“设置”中修改";
    if (!host_.configPath.empty()) where += L"，它写在 " + Wide(host_.configPath);
    add(L"无法连接 " + Wide(unreachable_) + L"。" + where + L"。");
  }
  if (!host_.error.empty()) add(L"配置有误，现在用的是内置地址 " + Wide(host_.host) + L"：" + Wide(host_.error));
  status_.SetText(text);
}

void ListWindow::Noticed(std::int64_t id, const Notice& notice) {
  noticeParcel_ = id;
  UpdateTray(&notice);
  // The row as the notification tells it, without waiting for the next poll.
  Reload();
}

void ListWindow::Recorded(const Parcel& parcel) {
  // The site said nothing: the status line names the host tried and where to change it.
  const std::string unreachable = NoConnection(parcel) ? host_.host : std::string();
  if (unreachable != unreachable_) {
    unreachable_ = unreachable;
    ShowStatus();
  }
  if (waitingForCode_.erase(parcel.id) > 0) {
    InvalidateRect(parcelsView_.hwnd(), nullptr, FALSE);
    UpdateTray(nullptr);
  }
}

void ListWindow::Busy(bool busy) {
  busy_ = busy;
  ShowStatus();
}

void ListWindow::StoreFailed(const std::string& why) {
  problem_ = why;
  ShowStatus();
}

void ListWindow::WaitsForCode(std::int64_t id) {
  if (!waitingForCode_.insert(id).second) return;
  InvalidateRect(parcelsView_.hwnd(), nullptr, FALSE);
  UpdateTray(nullptr);
}

void ListWindow::AskCaptcha(std::shared_ptr<CaptchaAsk> ask) {
  // Hidden while its image came: nobody sees a dialog now, so the parcel waits for the window.
  if (!shown_) {
    events_.Answer(*ask, CaptchaAsk::Reply::Cancel, {});
    return;
  }
  if (captcha_.hwnd()) loop_.RemoveDialog(captcha_.hwnd());
  if (captcha_.Open(instance(), hwnd(), font_.font.get(), std::move(ask))) loop_.AddDialog(captcha_.hwnd());
}

void ListWindow::UpdateTray(const Notice* notice) {
  if (!finished_ || !tray_) return;  // the tray comes with the rest of the window
  tray_->Update(Wide(TrayTip(parcels_, waitingForCode_)), notice);
}

void ListWindow::ShowWindowAt(std::int64_t id) {
  ShowWindow(hwnd(), IsIconic(hwnd()) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(hwnd());
  shown_ = true;
  if (id != 0) {
    // The parcel asked for is shown, whatever the find box holds.
    if (!needle_.empty()) findField_.SetText(L"");
    for (std::size_t i = 0; i < visible_.size(); ++i) {
      if (RowParcel(static_cast<int>(i)).id == id) parcelsView_.Select(static_cast<int>(i));
    }
    ShowHistory();
  }
  // Shown again: the parcels that wait for a code may ask for it now.
  if (worker_) {
    for (const std::int64_t waiting : waitingForCode_) worker_->LookUp(waiting);
  }
}

void ListWindow::Hide() {
  shown_ = false;
  SaveLayoutNow();
  // A captcha is asked only of someone who sees the window.
  if (captcha_.hwnd()) {
    loop_.RemoveDialog(captcha_.hwnd());
    captcha_.Close(CaptchaAsk::Reply::Cancel);
  }
  ShowWindow(hwnd(), SW_HIDE);
}

bool ListWindow::Key(const MSG& message) {
  const HWND list = parcelsView_.hwnd();
  if (message.message == WM_KEYDOWN) {
    // Anywhere in the window, the dialogs' own keys left to them.
    if (GetAncestor(message.hwnd, GA_ROOT) != hwnd()) return false;
    if (message.wParam == VK_F5) {
      if (worker_) worker_->RefreshAll();
      return true;
    }
    if (message.hwnd != list) return false;
    switch (message.wParam) {
      case VK_DELETE: Delete(); return true;
      case VK_RETURN: AddOrEdit(true); return true;
      case VK_APPS: ContextMenu(-1); return true;
      default: return false;
    }
  }
  // Ctrl+C and Ctrl+N as the keyboard gives them, translated into their control characters:
  // in the find box Ctrl+C stays the field's own copy.
  if (message.message == WM_CHAR && GetAncestor(message.hwnd, GA_ROOT) == hwnd()) {
    if (message.wParam == 0x0E) {
      AddOrEdit(false);
      return true;
    }
    if (message.wParam == 0x03 && message.hwnd == list) {
      CopyNumber();
      return true;
    }
  }
  return false;
}

void ListWindow::ContextMenu(LPARAM at) {
  const Parcel* parcel = SelectedParcel();
  if (!parcel) return;
  POINT point{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
  if (at == -1) {
    // From the keyboard: at the selected row.
    RECT row{};
    row.left = LVIR_BOUNDS;
    SendMessageW(parcelsView_.hwnd(), LVM_GETITEMRECT, static_cast<WPARAM>(parcelsView_.Selected()),
                 reinterpret_cast<LPARAM>(&row));
    point = {row.left + 20, row.bottom};
    ClientToScreen(parcelsView_.hwnd(), &point);
  }
  const win::Menu menu(CreatePopupMenu());
  if (!menu) return;
  AppendMenuW(menu.get(), MF_STRING, kCopyNumberCommand, L"复制单号");
  AppendMenuW(menu.get(), MF_STRING, kRefreshRowCommand, L"立即刷新");
  AppendMenuW(menu.get(), MF_STRING, kEditRowCommand, L"编辑");
  AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu.get(), MF_STRING, kDeleteRowCommand, L"删除");
  TrackPopupMenu(menu.get(), TPM_RIGHTBUTTON, point.x, point.y, 0, hwnd(), nullptr);
}

void ListWindow::Sort(int column) {
  layout_.order = Clicked(layout_.order, column);
  parcelsView_.ShowSortArrow(layout_.order.column, !layout_.order.descending);
  SaveLayoutNow();
  Reload();
}

void ListWindow::CopyNumber() {
  const Parcel* parcel = SelectedParcel();
  if (!parcel || !OpenClipboard(hwnd())) return;
  const std::wstring number = Wide(parcel->number);
  EmptyClipboard();
  const std::size_t bytes = (number.size() + 1) * sizeof(wchar_t);
  if (const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* memory = GlobalLock(block)) {
      std::copy_n(number.c_str(), number.size() + 1, static_cast<wchar_t*>(memory));
      GlobalUnlock(block);
      // The clipboard owns the block once it takes it.
      if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
    } else {
      GlobalFree(block);
    }
  }
  CloseClipboard();
}

void ListWindow::RefreshSelected() {
  const Parcel* parcel = SelectedParcel();
  if (parcel && worker_) worker_->LookUp(parcel->id);
}

void ListWindow::Settings() {
  SettingsDialog dialog(host_, font_.font.get());
  const std::optional<std::string> host = dialog.Run(instance(), hwnd());
  if (!host) return;
  host_ = SettleHost(std::nullopt, *host);
  // What the user just wrote counts now, even where a variable would win at the next start.
  host_.host = *host;
  host_.error.clear();
  unreachable_.clear();
  ShowStatus();
  events_.SetHost(*host);
  if (worker_) {
    worker_->SetHost(*host);
    worker_->RefreshAll();
  }
}

void ListWindow::SaveLayoutNow() {
  layout_.widths.clear();
  for (int column = 0; column < kColumnCount; ++column) layout_.widths.push_back(parcelsView_.ColumnWidth(column));
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (GetWindowPlacement(hwnd(), &placement)) layout_.placement = placement;
  SaveLayout(layout_);
}

void ListWindow::Delete() {
  const Parcel* parcel = SelectedParcel();
  if (!parcel) return;
  std::wstring name = Wide(CourierName(parcel->courier) + " " + CaretForm(parcel->number));
  if (!parcel->title.empty()) name += L"（" + Wide(CaretForm(parcel->title)) + L"）";
  const std::int64_t id = parcel->id;
  if (MessageBoxW(hwnd(), (L"从列表中删除 " + name + L"？").c_str(), kWindowTitle,
                  MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
    return;
  }
  WriteAsk ask;
  ask.kind = WriteAsk::Kind::Remove;
  ask.id = id;
  const ParcelDialog::Asked asked = Ask(std::move(ask), L"删除 " + name);
  if (asked.ticket == 0) MessageBoxW(hwnd(), asked.refusal.c_str(), kWindowTitle, MB_OK | MB_ICONERROR);
  // The row goes when the writer says it is gone.
}

DeskWriter& ListWindow::Writer() {
  if (!writer_) writer_ = std::make_unique<DeskWriter>(store_->Reopen(), events_);
  return *writer_;
}

ParcelDialog::Asked ListWindow::Ask(WriteAsk ask, std::wstring what) {
  // Only a quick hand gets here before the store is opened.
  if (!store_) return {0, L"快递列表还在打开，请稍后再按确定。"};
  try {
    const std::uint64_t ticket = Writer().Ask(std::move(ask));
    asked_[ticket] = std::move(what);
    return {ticket, {}};
  } catch (const parcels::StoreError& error) {
    return {0, Wide(CaretForm(error.what()))};
  }
}

void ListWindow::Wrote(const WriteDone& done) {
  if (dialog_ && dialog_->Wrote(done)) {
    if (done.outcome != WriteDone::Outcome::Waiting) asked_.erase(done.ticket);
    return;
  }
  if (done.outcome == WriteDone::Outcome::Waiting) {
    writeWaiting_ = true;
    ShowStatus();
    return;
  }
  const auto asked = asked_.find(done.ticket);
  const std::wstring what = asked != asked_.end() ? asked->second : std::wstring();
  if (asked != asked_.end()) asked_.erase(asked);
  if (writeWaiting_) {
    writeWaiting_ = false;
    ShowStatus();
  }
  if (done.outcome == WriteDone::Outcome::Done) {
    Landed(done);
  } else if (done.ask.kind == WriteAsk::Kind::Remove && done.outcome == WriteDone::Outcome::Gone) {
    Reload();  // gone already, as asked
  } else {
    MessageBoxW(hwnd(), (L"未能" + what + L"：\n" + WriteRefusal(done)).c_str(), kWindowTitle, MB_OK | MB_ICONERROR);
  }
}

void ListWindow::Landed(const WriteDone& done) {
  Reload();
  if (done.ask.kind == WriteAsk::Kind::Remove) return;
  const std::int64_t id = done.parcel.id;
  for (std::size_t i = 0; i < visible_.size(); ++i) {
    if (RowParcel(static_cast<int>(i)).id == id) parcelsView_.Select(static_cast<int>(i));
  }
  ShowHistory();
  // The first lookup of a new parcel, or of one moved to another courier, runs at once.
  if (worker_ && (done.ask.kind == WriteAsk::Kind::Add || done.ask.edit.courier)) worker_->LookUp(id);
}

void ListWindow::AddOrEdit(bool edit) {
  if (dialog_) return;  // one dialog at a time
  std::optional<Parcel> editing;
  if (edit) {
    const Parcel* parcel = SelectedParcel();
    if (!parcel) return;
    editing = *parcel;
  }
  ParcelDialog dialog(std::move(editing), font_.font.get(),
                      [this](WriteAsk ask, std::wstring what) { return Ask(std::move(ask), std::move(what)); });
  dialog_ = &dialog;
  const std::optional<WriteDone> landed = dialog.Run(instance(), hwnd());
  dialog_ = nullptr;
  if (landed) Landed(*landed);
}

int ListWindow::Run() { return loop_.Run(); }

LRESULT ListWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      if (parcelsView_.hwnd()) Layout();
      return 0;
    case WM_GETMINMAXINFO: {
      auto& limits = *reinterpret_cast<MINMAXINFO*>(lParam);
      limits.ptMinTrackSize = {320, 240};
      return 0;
    }
    case WM_EXITSIZEMOVE:
      SaveLayoutNow();
      return 0;
    case WM_SETCURSOR: {
      POINT at{};
      GetCursorPos(&at);
      ScreenToClient(hwnd(), &at);
      const RECT band = SplitterBand();
      if (reinterpret_cast<HWND>(wParam) == hwnd() && historyView_.hwnd() && PtInRect(&band, at)) {
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_SIZENS)));
        return TRUE;
      }
      break;
    }
    case WM_LBUTTONDOWN: {
      const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      const RECT band = SplitterBand();
      if (historyView_.hwnd() && PtInRect(&band, at)) {
        dragging_ = true;
        SetCapture(hwnd());
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (dragging_) {
        RECT list{};
        GetWindowRect(parcelsView_.hwnd(), &list);
        MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&list), 2);
        RECT client{};
        GetClientRect(hwnd(), &client);
        const int bottom = static_cast<int>(client.bottom) - kGap - kStatusHeight;
        const int shared = std::max(1, bottom - static_cast<int>(list.top) - kSplitter);
        const int historyHeight = bottom - GET_Y_LPARAM(lParam) - kSplitter / 2;
        layout_.historyShare = std::clamp(historyHeight * 1000 / shared, 1, 999);
        Layout();
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      if (dragging_) {
        dragging_ = false;
        if (message == WM_LBUTTONUP) ReleaseCapture();
        SaveLayoutNow();
      }
      return 0;
    case WM_CONTEXTMENU:
      if (reinterpret_cast<HWND>(wParam) == parcelsView_.hwnd()) {
        ContextMenu(lParam);
        return 0;
      }
      break;
    case WM_TIMER:
      if (wParam == kPollTimer) Poll();
      return 0;
    case kStartWorkerMessage:
      StartWorker();
      return 0;
    case kFinishWindowMessage:
      FinishWindow(static_cast<int>(wParam));
      return 0;
    case win::kComeForwardMessage:
      ShowWindowAt(0);
      return 0;
    case win::kTrayMessage:
      switch (LOWORD(lParam)) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK: ShowWindowAt(0); break;
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU:
          if (tray_) tray_->ShowMenu();
          break;
        case NIN_BALLOONUSERCLICK: ShowWindowAt(noticeParcel_); break;
        default: break;
      }
      return 0;
    default:
      break;
  }
  return win::Window::HandleMessage(message, wParam, lParam);
}

}  // namespace eq::list
