// The list window, its tray icon and its dialogs. Wide functions and UTF-16 throughout; the
// store and the rows speak UTF-8, converted at the edge.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <stop_token>
#include <thread>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/handles_win32.h"
#include "base/unique_handle.h"
#include "captcha/captcha.h"
#include "entry/number_check.h"
#include "list/desk_worker.h"
#include "list/desk_writer.h"
#include "list/list_ids.h"
#include "list/list_program.h"
#include "list/rows.h"
#include "parcels/store.h"
#include "query/query.h"
#include "text/codepage.h"
#include "text/utf16_win32.h"
#include "ui/list_view.h"

namespace eq::list {
namespace {

using parcels::Parcel;
namespace ui = app::ui;

constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kWorkerMessage = WM_APP + 2;
constexpr UINT kCaptchaMessage = WM_APP + 4;
constexpr UINT kStartWorkerMessage = WM_APP + 5;
constexpr UINT kStoreOpenedMessage = WM_APP + 6;
constexpr UINT kFinishWindowMessage = WM_APP + 7;
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMs = 1000;
constexpr UINT kTrayId = 1;
constexpr int kIconId = 129;
constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kRunValue = L"ExpressList";

std::wstring Wide(std::string_view utf8) { return text::ToUtf16(utf8, CP_UTF8); }
std::string Utf8(std::wstring_view wide) { return text::FromUtf16(wide, CP_UTF8); }

std::wstring ControlText(HWND control) {
  const int length = GetWindowTextLengthW(control);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), length + 1)));
  return text;
}

// Copies at most `room` - 1 characters and a terminating null.
void CopyInto(wchar_t* target, std::size_t room, std::wstring_view text) {
  const std::size_t length = std::min(text.size(), room - 1);
  std::copy_n(text.data(), length, target);
  target[length] = L'\0';
}

std::wstring ExePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The Run key's value names this exe: the registry is the one place the checkbox is read from.
std::optional<std::wstring> AutostartValue() {
  wchar_t value[2048];
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, kRunValue, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

void SetAutostart(bool on) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  if (on) {
    const std::wstring command = L"\"" + ExePath() + L"\" --hidden";
    RegSetValueExW(key, kRunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  } else {
    RegDeleteValueW(key, kRunValue);
  }
  RegCloseKey(key);
}

// The state icons: a filled disc of its own colour on each, transparent around it.
HIMAGELIST StateIcons() {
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
  HIMAGELIST images = ImageList_Create(kSize, kSize, ILC_COLOR24 | ILC_MASK, static_cast<int>(Icon::kCount), 0);
  if (!images) return nullptr;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  for (const COLORREF colour : kColours) {
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, kSize, kSize);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    const HBRUSH mask = CreateSolidBrush(kMask);
    const RECT all{0, 0, kSize, kSize};
    FillRect(memory, &all, mask);
    DeleteObject(mask);
    const HBRUSH fill = CreateSolidBrush(colour);
    const HGDIOBJ oldBrush = SelectObject(memory, fill);
    const HGDIOBJ oldPen = SelectObject(memory, GetStockObject(NULL_PEN));
    Ellipse(memory, 2, 2, kSize - 1, kSize - 1);
    SelectObject(memory, oldPen);
    SelectObject(memory, oldBrush);
    DeleteObject(fill);
    SelectObject(memory, old);
    ImageList_AddMasked(images, bitmap, kMask);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return images;
}

// The message font of the system, whose fallbacks carry Chinese on a Windows of any language.
HFONT MessageFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return nullptr;
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

std::wstring RefusalWords(entry::Refusal refusal) {
  switch (refusal) {
    case entry::Refusal::TooLong: return L"单号太长：快递单号不会超过 64 个字节。";
    case entry::Refusal::ControlCharacter: return L"单号含有控制字符。";
    case entry::Refusal::NotUtf8: return L"单号不是有效的文字。";
    case entry::Refusal::NotInGbk: return L"单号含有查询网站（GBK 编码）无法表示的字符。";
    case entry::Refusal::None: break;
  }
  return {};
}

constexpr const wchar_t* kWaitingWords = L"快递列表正被另一个程序写入，等它写完后保存…";

// Why the store did not take a change, in the user's words.
std::wstring WriteRefusal(const WriteDone& done) {
  switch (done.outcome) {
    case WriteDone::Outcome::OnList: return L"这个快递已在列表中。";
    case WriteDone::Outcome::Gone: return L"这个快递已不在列表中。";
    case WriteDone::Outcome::Taken: return L"列表中已有" + Wide(CourierName(done.parcel.courier)) + L"的这个单号。";
    case WriteDone::Outcome::Failed: return Wide(CaretForm(done.why));
    case WriteDone::Outcome::Done:
    case WriteDone::Outcome::Waiting: break;
  }
  return {};
}

// One thing the worker told, waiting for the window's thread.
struct WorkerNote {
  enum class Kind { Notice, Recorded, Busy, Idle, StoreFailed, WaitsForCode } kind;
  std::int64_t id = 0;
  Notice notice;
  std::string text;
};

class ListWindow;

// The store opened (which reads the whole file) and its rows read on a thread of their own,
// while the window is built and shown; the window is told with kStoreOpenedMessage.
class Opening {
 public:
  struct Result {
    std::optional<parcels::Store> store;  // none: refused, and `why` says why
    std::vector<Parcel> rows;             // in the default order
    std::int64_t dataVersion = -1;        // -1 when the rows could not be read
    std::string why;
  };

  void Run(const std::string& path) {
    Result result;
    try {
      if (path.empty()) throw parcels::StoreError("no place for the parcel list: LOCALAPPDATA is not set");
      result.store.emplace(parcels::Store::Open(path));
      result.store->SetBusyTimeout(std::chrono::milliseconds(2000));
    } catch (const std::exception& error) {
      result.store.reset();
      result.why = error.what();
    }
    if (result.store) {
      try {
        result.store->Snapshot([&] {
          result.dataVersion = result.store->DataVersion();
          result.store->ForEachParcel(true, [&](const Parcel& parcel) { result.rows.push_back(parcel); });
        });
        SortRows(result.rows, SortOrder{}, RowFacts{});
      } catch (const std::exception& error) {
        // Opened but busy: the window says so, and its poll reads again.
        result.rows.clear();
        result.dataVersion = -1;
        result.why = error.what();
      }
    }
    std::lock_guard lock(mutex_);
    result_.emplace(std::move(result));
    if (window_) PostMessageW(window_, kStoreOpenedMessage, 0, 0);
  }

  // The window to tell, or none once it is gone; told at once when the store came first.
  void Tell(HWND window) {
    std::lock_guard lock(mutex_);
    window_ = window;
    if (window_ && result_) PostMessageW(window_, kStoreOpenedMessage, 0, 0);
  }

  // What the thread found; none before it is done, and none again after it was taken.
  std::optional<Result> Take() {
    std::lock_guard lock(mutex_);
    std::optional<Result> taken = std::move(result_);
    result_.reset();
    if (taken && !taken->store) refusal_ = taken->why;
    return taken;
  }

  // Why the store was refused; empty when it was not, or not yet.
  std::string Refusal() {
    std::lock_guard lock(mutex_);
    if (result_ && !result_->store) return result_->why;
    return refusal_;
  }

 private:
  std::mutex mutex_;
  HWND window_ = nullptr;
  std::optional<Result> result_;
  std::string refusal_;
};

// One captcha for the window to ask, and its answer; shared by the worker's thread, which
// waits for the answer, and the window's, which shows the dialog.
struct CaptchaAsk {
  enum class Reply { None, Code, Another, Cancel };
  Parcel parcel;
  captcha::Picture picture;
  Reply reply = Reply::None;
  std::string code;
};

// The worker's side: what it tells is queued and the window woken by a posted message.
class WindowEvents : public DeskEvents {
 public:
  WindowEvents(ListWindow& window, std::string host) : window_(window), host_(std::move(host)) {}
  parcels::CaptchaAnswer CaptchaCode(const Parcel& parcel) override;
  void Changed(const parcels::Change& change) override {
    Push({WorkerNote::Kind::Notice, change.parcel.id, NoticeOf(change.parcel, change.newLines), {}});
  }
  void Recorded(const Parcel& parcel) override { Push({WorkerNote::Kind::Recorded, parcel.id, {}, {}}); }
  void Busy(bool busy) override { Push({busy ? WorkerNote::Kind::Busy : WorkerNote::Kind::Idle, 0, {}, {}}); }
  void StoreFailed(const std::string& why) override { Push({WorkerNote::Kind::StoreFailed, 0, {}, why}); }
  // The writer's answers wait beside the worker's notes, woken by the same message.
  void Wrote(const WriteDone& done) override;

  std::deque<WorkerNote> Take() {
    std::lock_guard lock(mutex_);
    std::deque<WorkerNote> taken;
    taken.swap(notes_);
    return taken;
  }
  std::deque<WriteDone> TakeWrites() {
    std::lock_guard lock(mutex_);
    std::deque<WriteDone> taken;
    taken.swap(writes_);
    return taken;
  }

  // The captcha the window is to ask now; null when there is none.
  std::shared_ptr<CaptchaAsk> TakeAsk() {
    std::lock_guard lock(askMutex_);
    return std::move(ask_);
  }
  // The window's answer to `ask`.
  void Answer(CaptchaAsk& ask, CaptchaAsk::Reply reply, std::string code) {
    std::lock_guard lock(askMutex_);
    ask.reply = reply;
    ask.code = std::move(code);
    answered_.notify_all();
  }
  // The program ends: a wait for an answer, and an image download, end too.
  void Close() {
    std::lock_guard lock(askMutex_);
    closing_.request_stop();
    answered_.notify_all();
  }

 private:
  void Push(WorkerNote note);

  ListWindow& window_;
  const std::string host_;
  std::mutex mutex_;
  std::deque<WorkerNote> notes_;
  std::deque<WriteDone> writes_;
  std::mutex askMutex_;
  std::condition_variable answered_;
  std::shared_ptr<CaptchaAsk> ask_;
  std::stop_source closing_;
};

class ListWindow {
 public:
  ListWindow(HINSTANCE instance, const ProgramOptions& options, Opening& opening)
      : instance_(instance), options_(options), opening_(opening), events_(*this, options.host) {}
  ~ListWindow() {
    opening_.Tell(nullptr);
    events_.Close();
    if (worker_) worker_->Stop();
    if (font_) DeleteObject(font_);
  }

  // The window with what its first paint shows, hidden and empty, while the store is being opened.
  bool Create();
  // Shown (unless hidden) and painted; the rest of the window, and the rows, follow.
  void Start();
  int Run();
  HWND hwnd() const { return hwnd_; }
  // Why the window ended on its own: its list was removed or replaced while it was open.
  const std::string& gone() const { return gone_; }
  // Read by the worker's thread: whether a captcha may be asked now.
  bool shown() const { return shown_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  static INT_PTR CALLBACK CaptchaProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  void AskCaptcha();
  void AnswerCaptcha(CaptchaAsk::Reply reply);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

  void CreateControls();
  void ShowIcons();
  // The rest of the window in two steps, each posted.
  void FinishWindow(int step);
  void StoreOpened();
  void StartWorkerLater();
  void StartWorker();
  HWND Button(const wchar_t* text, int id);
  void Layout();
  void Reload();
  void ShowRows(std::vector<Parcel> rows);
  void ShowHistory();
  void Poll();
  void TakeWorkerNotes();
  void ShowWindowAt(std::int64_t id);
  void Hide();
  void UpdateTray(const Notice* notice);
  void TrayMenu();
  void Command(int id);
  void AddOrEdit(bool edit);
  void Delete();
  // The writer, made at the first change; throws StoreError when its connection is refused.
  DeskWriter& Writer();
  void Wrote(const WriteDone& done, std::vector<std::wstring>& refusals);
  // A change is in the file: the list shows it, a new parcel is looked up.
  void Landed(const WriteDone& done);
  const Parcel* SelectedParcel() const;
  RowFacts Facts() const { return {parcels::UnixNow(), &waitingForCode_, LocalTimeText}; }

  // The add and edit dialog. Its change is written while it stays open, so that a refusal is
  // said in it, with the input still there to try again.
  struct DialogState {
    ListWindow* owner;
    std::optional<Parcel> editing;
    HWND dialog = nullptr;
    std::uint64_t ticket = 0;  // the change being written; 0: none
    std::optional<WriteDone> landed;
  };
  void DialogOk(HWND dialog, DialogState& state);
  void DialogWrote(DialogState& state, const WriteDone& done);
  static void EnableInputs(const DialogState& state, bool enable);

  HINSTANCE instance_;
  std::optional<parcels::Store> store_;
  std::string gone_;
  ProgramOptions options_;
  Opening& opening_;
  WindowEvents events_;
  std::unique_ptr<DeskWorker> worker_;
  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
  HICON icon_ = nullptr;
  ui::ListView parcelsView_, historyView_;
  HWND buttons_[4] = {};
  HWND status_ = nullptr, noticeText_ = nullptr, tipText_ = nullptr;
  std::vector<Parcel> rows_;
  std::vector<parcels::Event> history_;
  std::int64_t historyOf_ = 0;
  SortOrder order_;
  std::set<std::int64_t> waitingForCode_;
  std::int64_t dataVersion_ = -1;
  std::int64_t noticeParcel_ = 0;
  bool busy_ = false;
  std::atomic<bool> shown_{false};
  bool trayAdded_ = false;
  bool iconsShown_ = false;
  bool finished_ = false;  // the whole window is there, the tray too
  HWND captchaDialog_ = nullptr;
  std::shared_ptr<CaptchaAsk> captchaAsk_;
  DialogState* dialog_ = nullptr;
  // The changes not answered yet, in words ("添加 圆通 123"), for a refusal that comes after
  // their dialog has gone.
  std::map<std::uint64_t, std::wstring> asked_;
  bool writeWaiting_ = false;
  // After events_, which it tells: stopped (what was asked still written) before it goes.
  std::unique_ptr<DeskWriter> writer_;
};

parcels::CaptchaAnswer WindowEvents::CaptchaCode(const Parcel& parcel) {
  const parcels::CaptchaAnswer unanswered{parcels::CaptchaAnswer::Kind::Unanswered, {}};
  // Asked only while the window is shown; hidden, the parcel waits and its row says so.
  if (!window_.shown()) {
    Push({WorkerNote::Kind::WaitsForCode, parcel.id, {}, {}});
    return unanswered;
  }
  for (;;) {
    web::FetchLimits limits;
    limits.deadline = std::chrono::seconds(60);
    limits.maxBodyBytes = 1024 * 1024;
    limits.stop = closing_.get_token();
    // Downloaded and decoded here, as the window does it, so the dialog only shows it.
    const query::CaptchaImage image = query::DownloadCaptcha(host_, limits);
    if (closing_.stop_requested()) return unanswered;
    captcha::Picture picture = image.error.empty() ? captcha::PictureFromBytes(image.bytes) : captcha::Picture();
    if (!picture) return {parcels::CaptchaAnswer::Kind::NoImage, {}};
    auto ask = std::make_shared<CaptchaAsk>();
    ask->parcel = parcel;
    ask->picture = std::move(picture);
    {
      std::lock_guard lock(askMutex_);
      ask_ = ask;
    }
    PostMessageW(window_.hwnd(), kCaptchaMessage, 0, 0);
    CaptchaAsk::Reply reply;
    std::string code;
    {
      std::unique_lock lock(askMutex_);
      answered_.wait(lock, [&] { return ask->reply != CaptchaAsk::Reply::None || closing_.stop_requested(); });
      reply = ask->reply;
      code = ask->code;
    }
    if (reply == CaptchaAsk::Reply::Code) return {parcels::CaptchaAnswer::Kind::Code, code};
    if (reply != CaptchaAsk::Reply::Another) {
      if (!closing_.stop_requested()) Push({WorkerNote::Kind::WaitsForCode, parcel.id, {}, {}});
      return unanswered;
    }
  }
}

void WindowEvents::Wrote(const WriteDone& done) {
  {
    std::lock_guard lock(mutex_);
    writes_.push_back(done);
  }
  PostMessageW(window_.hwnd(), kWorkerMessage, 0, 0);
}

void WindowEvents::Push(WorkerNote note) {
  {
    std::lock_guard lock(mutex_);
    notes_.push_back(std::move(note));
  }
  PostMessageW(window_.hwnd(), kWorkerMessage, 0, 0);
}

bool ListWindow::Create() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &ListWindow::WindowProc;
  windowClass.hInstance = instance_;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  windowClass.lpszClassName = kWindowClass;
  icon_ = LoadIconW(instance_, MAKEINTRESOURCEW(kIconId));
  windowClass.hIcon = icon_;
  windowClass.hIconSm = icon_;
  if (!RegisterClassExW(&windowClass)) return false;
  hwnd_ = CreateWindowExW(0, kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                          CW_USEDEFAULT, 900, 600, nullptr, nullptr, instance_, this);
  if (!hwnd_) return false;
  CreateControls();
  return true;
}

void ListWindow::Start() {
  opening_.Tell(hwnd_);
  if (!options_.hidden) {
    ShowWindow(hwnd_, SW_SHOW);
    shown_ = true;
    UpdateWindow(hwnd_);
  }
  // What the first paint does without comes after it, in steps that rows read meanwhile need
  // not wait for all of: the icons and the history pane, then the tray.
  PostMessageW(hwnd_, kFinishWindowMessage, 1, 0);
}

void ListWindow::StoreOpened() {
  std::optional<Opening::Result> opened = opening_.Take();
  if (!opened) return;
  if (!opened->store) {
    // Refused: nothing was written, and the message box comes once the window is gone.
    DestroyWindow(hwnd_);
    return;
  }
  ShowIcons();
  store_.emplace(std::move(*opened->store));
  dataVersion_ = opened->dataVersion;
  if (!opened->why.empty()) SetWindowTextW(status_, Wide(opened->why).c_str());
  if (order_.column >= 0) SortRows(opened->rows, order_, Facts());
  ShowRows(std::move(opened->rows));
  // Painted now, not after the rest of the window.
  UpdateWindow(parcelsView_.hwnd());
  SetTimer(hwnd_, kPollTimer, kPollMs, nullptr);
  StartWorkerLater();
}

void ListWindow::StartWorkerLater() {
  // Once the rows are painted and the tray is there to tell: the worker's own opening of the
  // store reads the whole file too.
  if (store_ && finished_) PostMessageW(hwnd_, kStartWorkerMessage, 0, 0);
}

void ListWindow::StartWorker() {
  if (worker_) return;
  DeskOptions desk;
  desk.storePath = store_->path();
  desk.lookup = [](const query::QueryInput& input) { return query::RunQueryInUtf8(input); };
  desk.base.host = options_.host;
  desk.base.limits.deadline = std::chrono::seconds(60);
  desk.base.limits.maxBodyBytes = 16 * 1024 * 1024;
  worker_ = std::make_unique<DeskWorker>(std::move(desk), events_);
  worker_->Start();
}

HWND ListWindow::Button(const wchar_t* text, int id) {
  const HWND button = CreateWindowExW(0, L"BUTTON", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0,
                                      10, 10, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_,
                                      nullptr);
  SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  return button;
}

void ListWindow::CreateControls() {
  font_ = MessageFont();
  buttons_[0] = Button(L"添加", kAddButtonId);
  buttons_[1] = Button(L"删除", kDeleteButtonId);
  buttons_[2] = Button(L"编辑", kEditButtonId);
  buttons_[3] = Button(L"立即刷新", kRefreshButtonId);

  std::vector<ui::ListView::Column> columns;
  static constexpr int kWidths[kColumnCount] = {100, 230, 120, 130, 70, 120, 90};
  for (int column = 0; column < kColumnCount; ++column) {
    columns.push_back({Wide(ColumnHeading(static_cast<Column>(column))), kWidths[column]});
  }
  parcelsView_.Create(hwnd_, kParcelListId, {0, 0, 10, 10}, columns);
  SendMessageW(parcelsView_.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  parcelsView_.BindCells([this](int row, int column) -> std::wstring {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return {};
    return Wide(CellText(rows_[static_cast<std::size_t>(row)], static_cast<Column>(column), Facts()));
  });
  parcelsView_.BindImages([this](int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return -1;
    return static_cast<int>(IconOf(rows_[static_cast<std::size_t>(row)], Facts()));
  });
  parcelsView_.BindColumnClick([this](int column) {
    order_ = Clicked(order_, column);
    Reload();
  });
  parcelsView_.BindSelectionChange([this] { ShowHistory(); });

  status_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_ENDELLIPSIS, 0, 0, 10, 10, hwnd_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusTextId)), instance_, nullptr);
  SendMessageW(status_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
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
    historyView_.Create(hwnd_, kHistoryListId, {0, 0, 10, 10}, {{L"看到于", 110}, {L"动态", 700}});
    SendMessageW(historyView_.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    historyView_.BindCells([this](int row, int column) -> std::wstring {
      if (row < 0 || static_cast<std::size_t>(row) >= history_.size()) return {};
      const parcels::Event& event = history_[static_cast<std::size_t>(row)];
      return Wide(column == 0 ? LocalTimeText(event.seen) : CaretForm(event.line));
    });
    Layout();
    historyOf_ = -1;  // the rows may have come first
    ShowHistory();
    PostMessageW(hwnd_, kFinishWindowMessage, 2, 0);
    return;
  }
  noticeText_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 0, 0, hwnd_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kNoticeTextId)), instance_, nullptr);
  tipText_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 0, 0, hwnd_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTrayTipTextId)), instance_, nullptr);
  finished_ = true;
  UpdateTray(nullptr);
  StartWorkerLater();
}

void ListWindow::Layout() {
  RECT client{};
  GetClientRect(hwnd_, &client);
  constexpr int kGap = 6, kButtonWidth = 84, kButtonHeight = 26, kHistoryHeight = 150, kStatusHeight = 18;
  for (int i = 0; i < 4; ++i) {
    MoveWindow(buttons_[i], kGap + i * (kButtonWidth + kGap), kGap, kButtonWidth, kButtonHeight, TRUE);
  }
  const int top = 2 * kGap + kButtonHeight;
  const int bottom = client.bottom - kGap - kStatusHeight;
  const int historyTop = std::max(top + 40, bottom - kHistoryHeight);
  parcelsView_.Move({kGap, top, client.right - kGap, historyTop - kGap});
  if (historyView_.hwnd()) historyView_.Move({kGap, historyTop, client.right - kGap, bottom});
  MoveWindow(status_, kGap, bottom + 2, client.right - 2 * kGap, kStatusHeight, TRUE);
}

const Parcel* ListWindow::SelectedParcel() const {
  const int row = parcelsView_.Selected();
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
  return &rows_[static_cast<std::size_t>(row)];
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
    SetWindowTextW(status_, Wide(error.what()).c_str());
    return;
  }
  SortRows(rows, order_, Facts());
  ShowRows(std::move(rows));
}

void ListWindow::ShowRows(std::vector<Parcel> rows) {
  const Parcel* selected = SelectedParcel();
  const std::int64_t keep = selected ? selected->id : 0;
  rows_ = std::move(rows);
  parcelsView_.SetRowCount(static_cast<int>(rows_.size()));
  int row = -1;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].id == keep) row = static_cast<int>(i);
  }
  if (row >= 0) parcelsView_.Select(row);
  historyOf_ = -1;  // read again: its events may be new
  ShowHistory();
  UpdateTray(nullptr);
}

void ListWindow::ShowHistory() {
  if (!historyView_.hwnd()) return;  // made after the first paint, when it reads its own
  const Parcel* parcel = SelectedParcel();
  const std::int64_t id = parcel ? parcel->id : 0;
  if (id == historyOf_) return;
  historyOf_ = id;
  history_.clear();
  if (parcel) {
    try {
      history_ = store_->Events(id);
      std::reverse(history_.begin(), history_.end());  // newest first, as the list
    } catch (const parcels::StoreError& error) {
      SetWindowTextW(status_, Wide(error.what()).c_str());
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
    DestroyWindow(hwnd_);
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

void ListWindow::TakeWorkerNotes() {
  bool reload = false;
  bool changed = false;
  std::vector<std::wstring> refusals;
  for (WorkerNote& note : events_.Take()) {
    switch (note.kind) {
      case WorkerNote::Kind::Notice:
        noticeParcel_ = note.id;
        UpdateTray(&note.notice);
        changed = true;
        break;
      case WorkerNote::Kind::Recorded:
        reload |= waitingForCode_.erase(note.id) > 0;
        break;
      case WorkerNote::Kind::Busy:
      case WorkerNote::Kind::Idle:
        busy_ = note.kind == WorkerNote::Kind::Busy;
        SetWindowTextW(status_, busy_ ? L"正在查询…" : L"");
        break;
      case WorkerNote::Kind::StoreFailed:
        SetWindowTextW(status_, Wide(CaretForm(note.text)).c_str());
        break;
      case WorkerNote::Kind::WaitsForCode:
        reload |= waitingForCode_.insert(note.id).second;
        break;
    }
  }
  if (changed) {
    // The row as the notification tells it, without waiting for the next poll.
    Reload();
  } else if (reload) {
    InvalidateRect(parcelsView_.hwnd(), nullptr, FALSE);
    UpdateTray(nullptr);
  }
  for (const WriteDone& done : events_.TakeWrites()) Wrote(done, refusals);
  for (const std::wstring& refusal : refusals) {
    MessageBoxW(hwnd_, refusal.c_str(), kWindowTitle, MB_OK | MB_ICONERROR);
  }
}

void ListWindow::UpdateTray(const Notice* notice) {
  if (!finished_) return;  // the tray comes with the rest of the window
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = hwnd_;
  data.uID = kTrayId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kTrayMessage;
  data.hIcon = icon_;
  const std::wstring tip = Wide(TrayTip(rows_, waitingForCode_));
  CopyInto(data.szTip, std::size(data.szTip), tip);
  SetWindowTextW(tipText_, tip.c_str());
  if (notice) {
    data.uFlags |= NIF_INFO;
    data.dwInfoFlags = NIIF_INFO;
    const std::wstring title = Wide(notice->title);
    const std::wstring body = Wide(notice->body);
    CopyInto(data.szInfoTitle, std::size(data.szInfoTitle), title);
    CopyInto(data.szInfo, std::size(data.szInfo), body.empty() ? title : body);
    SetWindowTextW(noticeText_, (title + L"\n" + body).c_str());
  }
  if (!trayAdded_) {
    trayAdded_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    // Without a tray (a shell that has none yet) the window still works.
    if (!trayAdded_) return;
    if (!notice) return;
  }
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void ListWindow::ShowWindowAt(std::int64_t id) {
  ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(hwnd_);
  shown_ = true;
  if (id != 0) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].id == id) parcelsView_.Select(static_cast<int>(i));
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
  // A captcha is asked only of someone who sees the window.
  if (captchaDialog_) AnswerCaptcha(CaptchaAsk::Reply::Cancel);
  ShowWindow(hwnd_, SW_HIDE);
}

void ListWindow::TrayMenu() {
  const HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, kOpenCommand, L"打开");
  AppendMenuW(menu, MF_STRING, kRefreshCommand, L"立即刷新");
  AppendMenuW(menu, MF_STRING | (AutostartValue() ? MF_CHECKED : MF_UNCHECKED), kAutostartCommand, L"开机启动");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kExitCommand, L"退出");
  SetMenuDefaultItem(menu, kOpenCommand, FALSE);
  POINT at{};
  GetCursorPos(&at);
  // The menu closes when the user clicks elsewhere only if the window is in front.
  SetForegroundWindow(hwnd_);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd_, nullptr);
  PostMessageW(hwnd_, WM_NULL, 0, 0);
  DestroyMenu(menu);
}

void ListWindow::Command(int id) {
  switch (id) {
    case kAddButtonId: AddOrEdit(false); break;
    case kEditButtonId: AddOrEdit(true); break;
    case kDeleteButtonId: Delete(); break;
    case kRefreshButtonId:
    case kRefreshCommand:
      if (worker_) worker_->RefreshAll();
      break;
    case kOpenCommand: ShowWindowAt(0); break;
    case kAutostartCommand: SetAutostart(!AutostartValue()); break;
    case kExitCommand: DestroyWindow(hwnd_); break;
    default: break;
  }
}

void ListWindow::Delete() {
  const Parcel* parcel = SelectedParcel();
  if (!parcel) return;
  std::wstring name = Wide(CourierName(parcel->courier) + " " + CaretForm(parcel->number));
  if (!parcel->title.empty()) name += L"（" + Wide(CaretForm(parcel->title)) + L"）";
  const std::int64_t id = parcel->id;
  if (MessageBoxW(hwnd_, (L"从列表中删除 " + name + L"？").c_str(), kWindowTitle,
                  MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
    return;
  }
  WriteAsk ask;
  ask.kind = WriteAsk::Kind::Remove;
  ask.id = id;
  try {
    asked_[Writer().Ask(std::move(ask))] = L"删除 " + name;
  } catch (const parcels::StoreError& error) {
    MessageBoxW(hwnd_, Wide(CaretForm(error.what())).c_str(), kWindowTitle, MB_OK | MB_ICONERROR);
  }
  // The row goes when the writer says it is gone.
}

DeskWriter& ListWindow::Writer() {
  if (!writer_) writer_ = std::make_unique<DeskWriter>(store_->Reopen(), events_);
  return *writer_;
}

void ListWindow::Wrote(const WriteDone& done, std::vector<std::wstring>& refusals) {
  if (dialog_ && dialog_->ticket == done.ticket) {
    DialogWrote(*dialog_, done);
    return;
  }
  if (done.outcome == WriteDone::Outcome::Waiting) {
    writeWaiting_ = true;
    SetWindowTextW(status_, kWaitingWords);
    return;
  }
  const auto asked = asked_.find(done.ticket);
  const std::wstring what = asked != asked_.end() ? asked->second : std::wstring();
  if (asked != asked_.end()) asked_.erase(asked);
  if (writeWaiting_) {
    writeWaiting_ = false;
    SetWindowTextW(status_, busy_ ? L"正在查询…" : L"");
  }
  if (done.outcome == WriteDone::Outcome::Done) {
    Landed(done);
  } else if (done.ask.kind == WriteAsk::Kind::Remove && done.outcome == WriteDone::Outcome::Gone) {
    Reload();  // gone already, as asked
  } else {
    refusals.push_back(L"未能" + what + L"：\n" + WriteRefusal(done));
  }
}

void ListWindow::Landed(const WriteDone& done) {
  Reload();
  if (done.ask.kind == WriteAsk::Kind::Remove) return;
  const std::int64_t id = done.parcel.id;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].id == id) parcelsView_.Select(static_cast<int>(i));
  }
  ShowHistory();
  // The first lookup of a new parcel, or of one moved to another courier, runs at once.
  if (worker_ && (done.ask.kind == WriteAsk::Kind::Add || done.ask.edit.courier)) worker_->LookUp(id);
}

void ListWindow::AddOrEdit(bool edit) {
  if (dialog_) return;  // one dialog at a time
  DialogState state{this, std::nullopt, nullptr, 0, std::nullopt};
  if (edit) {
    const Parcel* parcel = SelectedParcel();
    if (!parcel) return;
    state.editing = *parcel;
  }
  dialog_ = &state;
  DialogBoxParamW(instance_, MAKEINTRESOURCEW(kParcelDialogId), hwnd_, &ListWindow::DialogProc,
                  reinterpret_cast<LPARAM>(&state));
  dialog_ = nullptr;
  // Cancelled while its change was being written, the change is answered in Wrote: it lands
  // there, or its refusal comes in a message box.
  if (state.landed) Landed(*state.landed);
}

void ListWindow::DialogOk(HWND dialog, DialogState& state) {
  const auto refuse = [dialog](const std::wstring& why) { SetDlgItemTextW(dialog, kDialogErrorId, why.c_str()); };
  const int row = static_cast<int>(SendDlgItemMessageW(dialog, kDialogCourierId, CB_GETCURSEL, 0, 0));
  if (row < 0 || static_cast<std::size_t>(row) >= query::CourierCatalogue.size()) return refuse(L"请选择快递公司。");
  // Only a quick hand gets here before the store is opened.
  if (!store_) return refuse(L"快递列表还在打开，请稍后再按确定。");
  const std::string courier = query::CourierCode(query::CourierCatalogue[static_cast<std::size_t>(row)]);
  const std::string title = Utf8(ControlText(GetDlgItem(dialog, kDialogTitleId)));
  WriteAsk ask;
  std::wstring what;
  if (state.editing) {
    ask.kind = WriteAsk::Kind::Edit;
    ask.id = state.editing->id;
    ask.edit.title = title;
    if (courier != state.editing->courier) ask.edit.courier = courier;
    what = L"修改 " + Wide(CourierName(state.editing->courier) + " " + CaretForm(state.editing->number));
  } else {
    // The number is checked here, before anything is written, so a refusal is said at once.
    const entry::NumberCheck check = entry::CheckNumber(Utf8(ControlText(GetDlgItem(dialog, kDialogNumberId))));
    if (check.refusal != entry::Refusal::None) return refuse(RefusalWords(check.refusal));
    if (!check.number) return refuse(L"请输入快递单号。");
    ask.kind = WriteAsk::Kind::Add;
    ask.courier = courier;
    ask.number = *check.number;
    ask.title = title;
    what = L"添加 " + Wide(CourierName(courier) + " " + CaretForm(*check.number));
  }
  try {
    state.ticket = Writer().Ask(std::move(ask));
  } catch (const parcels::StoreError& error) {
    return refuse(Wide(CaretForm(error.what())));
  }
  asked_[state.ticket] = std::move(what);
  refuse(L"");
  EnableInputs(state, false);
}

void ListWindow::DialogWrote(DialogState& state, const WriteDone& done) {
  if (done.outcome == WriteDone::Outcome::Waiting) {
    SetDlgItemTextW(state.dialog, kDialogErrorId, kWaitingWords);
    return;
  }
  state.ticket = 0;
  asked_.erase(done.ticket);
  if (done.outcome == WriteDone::Outcome::Done) {
    state.landed = done;
    EndDialog(state.dialog, IDOK);
    return;
  }
  EnableInputs(state, true);
  SetDlgItemTextW(state.dialog, kDialogErrorId, WriteRefusal(done).c_str());
}

void ListWindow::EnableInputs(const DialogState& state, bool enable) {
  const bool edit = state.editing.has_value();
  for (const int id : {static_cast<int>(kDialogCourierId), static_cast<int>(kDialogTitleId), IDOK}) {
    EnableWindow(GetDlgItem(state.dialog, id), enable);
  }
  if (!edit) {
    EnableWindow(GetDlgItem(state.dialog, kDialogNumberId), enable);
    EnableWindow(GetDlgItem(state.dialog, kDialogPasteId), enable);
  }
  if (enable) {
    SendMessageW(state.dialog, WM_NEXTDLGCTL,
                 reinterpret_cast<WPARAM>(GetDlgItem(state.dialog, edit ? kDialogTitleId : kDialogNumberId)), TRUE);
  }
}

INT_PTR CALLBACK ListWindow::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      state = reinterpret_cast<DialogState*>(lParam);
      state->dialog = dialog;
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      const bool edit = state->editing.has_value();
      SetWindowTextW(dialog, edit ? L"编辑快递" : L"添加快递");
      SetDlgItemTextW(dialog, kDialogCourierLabelId, L"快递公司：");
      SetDlgItemTextW(dialog, kDialogNumberLabelId, L"快递单号：");
      SetDlgItemTextW(dialog, kDialogTitleLabelId, L"标题：");
      SetDlgItemTextW(dialog, kDialogPasteId, L"粘贴");
      SetDlgItemTextW(dialog, IDOK, L"确定");
      SetDlgItemTextW(dialog, IDCANCEL, L"取消");
      const HWND couriers = GetDlgItem(dialog, kDialogCourierId);
      for (const std::string_view name : query::CourierCatalogue) {
        SendMessageW(couriers, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(text::GbkToUtf8(name)).c_str()));
      }
      int row = 0;
      if (edit) {
        row = std::max(0, CourierRow(state->editing->courier));
        SetDlgItemTextW(dialog, kDialogNumberId, Wide(state->editing->number).c_str());
        SetDlgItemTextW(dialog, kDialogTitleId, Wide(state->editing->title).c_str());
        SendDlgItemMessageW(dialog, kDialogNumberId, EM_SETREADONLY, TRUE, 0);
        EnableWindow(GetDlgItem(dialog, kDialogPasteId), FALSE);
      }
      SendMessageW(couriers, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
      SendDlgItemMessageW(dialog, kDialogNumberId, EM_LIMITTEXT, 256, 0);
      return TRUE;
    }
    case WM_COMMAND:
      if (!state) break;
      switch (LOWORD(wParam)) {
        case IDOK:
          if (state->ticket == 0) state->owner->DialogOk(dialog, *state);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kDialogPasteId:
          SendDlgItemMessageW(dialog, kDialogNumberId, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
          SendDlgItemMessageW(dialog, kDialogNumberId, WM_PASTE, 0, 0);
          return TRUE;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

LRESULT CALLBACK ListWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ListWindow* self = nullptr;
  if (message == WM_NCCREATE) {
    self = static_cast<ListWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->hwnd_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<ListWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  }
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  // Nothing unwinds through the system's code.
  try {
    return self->Handle(message, wParam, lParam);
  } catch (...) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
}

LRESULT ListWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      if (parcelsView_.hwnd()) Layout();
      return 0;
    case WM_NOTIFY: {
      LRESULT result = 0;
      const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
      if (parcelsView_.OnNotify(header, result) || historyView_.OnNotify(header, result)) {
        if (header.code == NM_DBLCLK && header.hwndFrom == parcelsView_.hwnd()) AddOrEdit(true);
        return result;
      }
      if (header.code == NM_DBLCLK && header.hwndFrom == parcelsView_.hwnd()) AddOrEdit(true);
      break;
    }
    case WM_COMMAND:
      Command(LOWORD(wParam));
      return 0;
    case WM_TIMER:
      if (wParam == kPollTimer) Poll();
      return 0;
    case kWorkerMessage:
      TakeWorkerNotes();
      return 0;
    case kCaptchaMessage:
      AskCaptcha();
      return 0;
    case kStartWorkerMessage:
      StartWorker();
      return 0;
    case kFinishWindowMessage:
      FinishWindow(static_cast<int>(wParam));
      return 0;
    case kStoreOpenedMessage:
      StoreOpened();
      return 0;
    case kComeForwardMessage:
      ShowWindowAt(0);
      return 0;
    case kTrayMessage:
      switch (LOWORD(lParam)) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK: ShowWindowAt(0); break;
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU: TrayMenu(); break;
        case NIN_BALLOONUSERCLICK: ShowWindowAt(noticeParcel_); break;
        default: break;
      }
      return 0;
    case WM_CLOSE:
      // The program stays in the tray; lookups under way go on.
      Hide();
      return 0;
    case WM_DESTROY: {
      KillTimer(hwnd_, kPollTimer);
      if (captchaDialog_) AnswerCaptcha(CaptchaAsk::Reply::Cancel);
      events_.Close();
      NOTIFYICONDATAW data{};
      data.cbSize = sizeof data;
      data.hWnd = hwnd_;
      data.uID = kTrayId;
      if (trayAdded_) Shell_NotifyIconW(NIM_DELETE, &data);
      opening_.Tell(nullptr);
      PostQuitMessage(0);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

int ListWindow::Run() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (!(captchaDialog_ && IsDialogMessageW(captchaDialog_, &message)) && !IsDialogMessageW(hwnd_, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return 0;
}

void ListWindow::AskCaptcha() {
  std::shared_ptr<CaptchaAsk> ask = events_.TakeAsk();
  if (!ask) return;
  if (captchaDialog_) AnswerCaptcha(CaptchaAsk::Reply::Cancel);
  captchaAsk_ = std::move(ask);
  // Hidden while its image came: nobody sees a dialog now, so the parcel waits for the window.
  if (!shown_) {
    AnswerCaptcha(CaptchaAsk::Reply::Cancel);
    return;
  }
  captchaDialog_ = CreateDialogParamW(instance_, MAKEINTRESOURCEW(kCaptchaDialogId), hwnd_, &ListWindow::CaptchaProc,
                                      reinterpret_cast<LPARAM>(this));
  if (!captchaDialog_) AnswerCaptcha(CaptchaAsk::Reply::Cancel);
}

void ListWindow::AnswerCaptcha(CaptchaAsk::Reply reply) {
  const HWND dialog = captchaDialog_;
  std::shared_ptr<CaptchaAsk> ask = std::move(captchaAsk_);
  captchaDialog_ = nullptr;
  std::string code;
  if (dialog) {
    code = Utf8(ControlText(GetDlgItem(dialog, kCaptchaCodeId)));
    // The picture belongs to the question: taken off the control before the question goes.
    SendDlgItemMessageW(dialog, kCaptchaPictureId, STM_SETIMAGE, IMAGE_BITMAP, 0);
    DestroyWindow(dialog);
  }
  if (ask) events_.Answer(*ask, reply, std::move(code));
}

INT_PTR CALLBACK ListWindow::CaptchaProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<ListWindow*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      self = reinterpret_cast<ListWindow*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      const Parcel& parcel = self->captchaAsk_->parcel;
      SetWindowTextW(dialog, L"输入验证码");
      SetDlgItemTextW(dialog, kCaptchaParcelId,
                      Wide(CourierName(parcel.courier) + " " + CaretForm(parcel.number) + " 的验证码：").c_str());
      SetDlgItemTextW(dialog, kCaptchaAnotherId, L"换一张");
      SetDlgItemTextW(dialog, IDOK, L"确定");
      SetDlgItemTextW(dialog, IDCANCEL, L"稍后");
      const captcha::Picture& picture = self->captchaAsk_->picture;
      if (picture.isIcon()) {
        SendDlgItemMessageW(dialog, kCaptchaPictureId, STM_SETICON, reinterpret_cast<WPARAM>(picture.handle()), 0);
      } else {
        SendDlgItemMessageW(dialog, kCaptchaPictureId, STM_SETIMAGE, IMAGE_BITMAP,
                            reinterpret_cast<LPARAM>(picture.handle()));
      }
      SendDlgItemMessageW(dialog, kCaptchaCodeId, EM_LIMITTEXT, 16, 0);
      SetFocus(GetDlgItem(dialog, kCaptchaCodeId));
      return FALSE;
    }
    case WM_COMMAND:
      if (!self) break;
      switch (LOWORD(wParam)) {
        case IDOK:
          // No code, no query: an empty one is only a wrong one.
          if (GetWindowTextLengthW(GetDlgItem(dialog, kCaptchaCodeId)) > 0) self->AnswerCaptcha(CaptchaAsk::Reply::Code);
          return TRUE;
        case kCaptchaAnotherId:
          self->AnswerCaptcha(CaptchaAsk::Reply::Another);
          return TRUE;
        case IDCANCEL:
          self->AnswerCaptcha(CaptchaAsk::Reply::Cancel);
          return TRUE;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

// The list that the running instance has open, where a later start can read it: a named
// block of shared memory, kept by the instance that holds the one-instance mutex.
constexpr const wchar_t* kOpenListName = L"Local\\ExpressQuery.ExpressList.OpenList";

struct OpenList {
  volatile LONG length;  // set once the path is whole
  wchar_t path[32768];   // the longest path Windows takes
};

struct ViewTraits : NullHandleTraits<void*> {
  static bool Release(void* view) { return UnmapViewOfFile(view) != FALSE; }
};
using View = UniqueHandle<ViewTraits>;

// The path made whole (drive, folder, backslashes), so that two starts from different folders
// compare, and the message names the file wherever it is read.
std::wstring FullPath(const std::wstring& path) {
  // The size asked for counts the terminating null, the length written does not.
  std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) return path;
  full.resize(length);
  return full;
}

KernelHandle PublishOpenList(const std::wstring& path) {
  KernelHandle mapping(
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(OpenList), kOpenListName));
  const View view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, sizeof(OpenList)));
  if (view) {
    auto* shared = static_cast<OpenList*>(view.get());
    const std::size_t length = std::min(path.size(), std::size(shared->path));
    std::copy_n(path.data(), length, shared->path);
    // After the path, with a barrier: a reader that sees the length sees the path whole.
    InterlockedExchange(&shared->length, static_cast<LONG>(length));
  }
  return mapping;
}

// The running instance's list; none when it has said nothing within a few seconds.
std::optional<std::wstring> RunningList() {
  for (int tries = 0; tries < 50; ++tries) {
    if (const KernelHandle mapping{OpenFileMappingW(FILE_MAP_READ, FALSE, kOpenListName)}) {
      const View view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, sizeof(OpenList)));
      if (view) {
        const auto* shared = static_cast<const OpenList*>(view.get());
        const LONG length = shared->length;
        MemoryBarrier();
        if (length > 0) return std::wstring(shared->path, static_cast<std::size_t>(length));
      }
    }
    Sleep(100);  // the first one may still be saying it
  }
  return std::nullopt;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace

ProgramOptions ParseCommandLine(const wchar_t* commandLine, std::string host) {
  ProgramOptions options;
  options.host = std::move(host);
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(commandLine, &count);
  if (!arguments) return options;
  for (int i = 1; i < count; ++i) {
    const std::wstring_view argument = arguments[i];
    if (argument == L"--db" && i + 1 < count) {
      options.storePath = Utf8(arguments[++i]);
    } else if (argument == L"--hidden") {
      options.hidden = true;
    }
  }
  LocalFree(arguments);
  return options;
}

int RunListProgram(HINSTANCE instance, const ProgramOptions& options) {
  const std::string path = options.storePath.empty() ? parcels::DefaultStorePath() : options.storePath;
  const std::wstring fullPath = FullPath(Wide(path));
  // One list window per user: a second start brings the first one forward and ends; one for
  // another list says which list is open, since it cannot open its own.
  const HANDLE instanceMutex = CreateMutexW(nullptr, FALSE, L"Local\\ExpressQuery.ExpressList");
  if (instanceMutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(instanceMutex);
    if (const std::optional<std::wstring> running = RunningList(); running && !SamePath(*running, fullPath)) {
      const std::wstring text = L"快递列表已在运行，它打开的是：\n" + *running + L"\n\n一次只能打开一个列表。要打开\n" +
                                fullPath + L"\n请先从托盘菜单退出正在运行的那个。";
      MessageBoxW(nullptr, text.c_str(), kWindowTitle, MB_OK | MB_ICONWARNING);
      return 2;
    }
    for (int tries = 0; tries < 50; ++tries) {
      if (const HWND first = FindWindowW(kWindowClass, nullptr)) {
        DWORD process = 0;
        GetWindowThreadProcessId(first, &process);
        AllowSetForegroundWindow(process);
        PostMessageW(first, kComeForwardMessage, 0, 0);
        break;
      }
      Sleep(100);  // the first one may still be building its window
    }
    return 0;
  }
  const KernelHandle openList = PublishOpenList(fullPath);

  int status = 1;
  std::string refused;
  std::wstring heading = L"无法打开快递列表：\n";
  {
    Opening opening;
    std::jthread opener([&] { opening.Run(path); });
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    ListWindow window(instance, options, opening);
    if (window.Create()) {
      window.Start();
      status = window.Run();
    }
    opener.join();
    refused = opening.Refusal();
    if (!window.gone().empty()) {
      refused = window.gone();
      heading = L"快递列表的文件已被删除或替换，不再写入：\n";
    }
  }  // the worker is stopped and joined here, before the store closes
  if (!refused.empty()) {
    // Nothing was written (or nothing more, for a list replaced); the window, if it was shown,
    // is gone.
    const std::wstring text = heading + Wide(path) + L"\n\n" + Wide(CaretForm(refused));
    MessageBoxW(nullptr, text.c_str(), kWindowTitle, MB_OK | MB_ICONERROR);
    status = 2;
  }
  if (instanceMutex) CloseHandle(instanceMutex);
  return status;
}

}  // namespace eq::list
