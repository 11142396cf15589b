// The commands and the launcher against the real window (pumped on the test's thread) and the
// local tracking-site simulator.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "app/main_window.h"
#include "app/worker_launcher.h"
#include "gbk_literal.h"
#include "query/query.h"
#include "base/resource_count.h"
#include "support/fixed_texts.h"
#include "support/simulator_process.h"
#include "web/web.h"
#include "window_driver.h"

namespace eq::app {
namespace {

using eq::testing::ControlOf;
using eq::testing::Gbk;
using eq::testing::SimulatorProcess;
using eq::testing::Utf8;

const std::string kCaption = Gbk("提示！");
const std::string kNoCaptcha = Gbk("验证码还没填写呢！");
const std::string kNoNumber = Gbk("订单号还没填写呢！");
const std::string kProgress = Gbk(eq::testing::kProgressUtf8);
const std::string kFallback = Gbk(eq::testing::kFallbackUtf8);
const std::string kWrongCaptcha = Gbk(eq::testing::kWrongCaptchaUtf8);
const std::string kImageRequest = "GET /images?id=11&type=youzhengguonei&random=99999 HTTP/1.1";

using eq::testing::kDomesticPostRow;
using eq::testing::kYuantongRow;
constexpr DWORD kPatienceMs = 30000;  // a guard against hanging, never a measured time

bool PumpUntil(const std::function<bool()>& done) {
  return eq::testing::PumpUntil(done, kPatienceMs);
}

std::string Text(HWND window) { return eq::testing::WindowTextOf(window); }

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++count;
  return count;
}

// What a test's blocked workers wait at. Shared with the workers, so it outlives a test that
// ends early; the opener lets them through when the test ends, whichever way it ends.
struct Gate {
  Gate() : event(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~Gate() { CloseHandle(event); }
  void Pass() {
    WaitForSingleObject(event, INFINITE);
    passed = true;
  }
  void Open() { SetEvent(event); }

  HANDLE event;
  std::atomic<bool> passed{false};
  std::atomic<int> count{0};
};

struct GateOpener {
  std::shared_ptr<Gate> gate;
  ~GateOpener() { gate->Open(); }
};

// Watches for the command's message box from a thread of its own, notes what it shows and
// closes it with its OK button.
class MessageBoxWatcher {
 public:
  MessageBoxWatcher()
      : thread_([this] {
          for (DWORD waited = 0; waited < kPatienceMs && !stop_; waited += 20) {
            if (const HWND box = FindWindowA("#32770", kCaption.c_str())) {
              char text[256] = {};
              GetDlgItemTextA(box, 0xFFFF, text, sizeof text);  // the text control of a box
              text_ = text;
              owned_ = GetWindow(box, GW_OWNER) != nullptr;
              const HWND cancel = GetDlgItem(box, IDCANCEL);
              secondButton_ = cancel != nullptr && IsWindowVisible(cancel);
              PostMessageA(box, WM_COMMAND, IDOK, 0);
              return;
            }
            Sleep(20);
          }
        }) {}
  ~MessageBoxWatcher() { Stop(); }
  // Stops watching; the text of a box seen until now, or empty.
  std::string Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return text_;
  }
  // Waits for the watcher; the box's text, or empty when none appeared.
  std::string Text() {
    thread_.join();
    return text_;
  }
  bool owned() const { return owned_; }
  bool secondButton() const { return secondButton_; }

 private:
  std::atomic<bool> stop_{false};
  std::string text_;
  bool owned_ = false;
  bool secondButton_ = false;
  std::thread thread_;
};

class CommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { simulator_ = std::make_unique<SimulatorProcess>(); }
  static void TearDownTestSuite() { simulator_.reset(); }

  void SetUp() override { Open(simulator_->host()); }

  void Open(const std::string& host) {
    ASSERT_TRUE(simulator_->running());
    window_ = std::make_unique<MainWindow>(GetModuleHandleA(nullptr), host);
    ASSERT_TRUE(window_->Create());
    ASSERT_TRUE(PumpUntil([&] { return window_->launcher().limit() == 9; }))
        << "the first activation resets the launcher";
    simulator_->ClearLog();
  }

  void TearDown() override {
    if (window_ != nullptr) {
      FlushWorkers();
      window_.reset();
    }
  }

  MainWindow& window() { return *window_; }
  static SimulatorProcess& simulator() { return *simulator_; }

  // Ten further starts make the launcher wait for every thread started before them.
  void FlushWorkers() {
    for (int i = 0; i < 10; ++i) window_->launcher().Start([] {});
  }

  // Selects a row the way the user does: the list then tells its parent.
  void ChooseCourier(int row) {
    const HWND list = ControlOf(window(), app::kCourierListId);
    SendMessageA(list, CB_SETCURSEL, row, 0);
    SendMessageA(window().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
  }
  void SelectQuietly(int row) { SendMessageA(ControlOf(window(), app::kCourierListId), CB_SETCURSEL, row, 0); }

  void Click(HWND button) {
    SendMessageA(window().hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
  }

  // Clicks queryButton and returns the result text once the run is over. The field starts
  // with a marker that only a run overwrites.
  std::string Query() {
    const std::string marker = "(no run yet)";
    SetWindowTextA(ControlOf(window(), app::kResultFieldId), marker.c_str());
    Click(ControlOf(window(), app::kQueryButtonId));
    return AwaitQueryEnd(marker);
  }
  std::string AwaitQueryEnd(const std::string& marker) {
    EXPECT_TRUE(PumpUntil([&] {
      const std::string text = Text(ControlOf(window(), app::kResultFieldId));
      return IsWindowEnabled(ControlOf(window(), app::kQueryButtonId)) && text != marker && text != kProgress;
    }));
    return Text(ControlOf(window(), app::kResultFieldId));
  }

  int PicturePixels() { return eq::testing::PicturePixels(window()); }

  // Puts `text` and a terminating NUL on the clipboard as CF_TEXT.
  void SetClipboardText(const std::string& text) {
    ASSERT_TRUE(OpenClipboard(window().hwnd()));
    EmptyClipboard();
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, text.size() + 1);
    ASSERT_NE(block, nullptr);
    memcpy(GlobalLock(block), text.data(), text.size());
    GlobalUnlock(block);
    EXPECT_NE(SetClipboardData(CF_TEXT, block), nullptr);
    CloseClipboard();
  }

  static std::unique_ptr<SimulatorProcess> simulator_;
  std::unique_ptr<MainWindow> window_;
};

std::unique_ptr<SimulatorProcess> CommandsTest::simulator_;

TEST_F(CommandsTest, AnEmptyTestedFieldGivesItsMessageAndStartsNothing) {
  struct Case {
    int row;
    const char* captcha;
    const char* number;
    std::string message;
  };
  const Case cases[] = {
      {kDomesticPostRow, "", "", kNoCaptcha},
      {kDomesticPostRow, "", "1234567890", kNoCaptcha},
      {kYuantongRow, "ab12", "", kNoNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.message));
    SelectQuietly(c.row);
    SetWindowTextA(ControlOf(window(), app::kCaptchaFieldId), c.captcha);
    SetWindowTextA(ControlOf(window(), app::kNumberFieldId), c.number);
    const std::size_t started = window().launcher().rememberedCount();
    MessageBoxWatcher watcher;
    QueryCommand(window());
    EXPECT_EQ(watcher.Text(), c.message);
    EXPECT_FALSE(watcher.owned()) << "the box has no owner window";
    EXPECT_FALSE(watcher.secondButton()) << "OK alone";
    EXPECT_EQ(window().launcher().rememberedCount(), started);
    EXPECT_EQ(Text(ControlOf(window(), app::kCaptchaFieldId)), c.captcha);
    EXPECT_EQ(Text(ControlOf(window(), app::kNumberFieldId)), c.number);
  }
}

TEST_F(CommandsTest, AFilledFieldStartsTheQueryWithoutAMessage) {
  // Domestic post with a code of one space and no number: the check lets it through, and the
  // site complains about the missing number.
  SelectQuietly(kDomesticPostRow);
  SetWindowTextA(ControlOf(window(), app::kCaptchaFieldId), " ");
  SetWindowTextA(ControlOf(window(), app::kNumberFieldId), "");
  MessageBoxWatcher watcher;
  EXPECT_EQ(Query(), Gbk("请您正确填写快递单号！"));
  EXPECT_EQ(watcher.Stop(), "");
  EXPECT_EQ(window().launcher().rememberedCount(), 1u);
  EXPECT_EQ(Count(simulator().RequestLog(), "&postid=&valicode=%20&sub=" + Gbk("查询") + " HTTP/1.1"), 1);
}

TEST_F(CommandsTest, WhileTheAnswerIsDelayedTheProgressShowsAndTheButtonIsOff) {
  SelectQuietly(kYuantongRow);
  SetWindowTextA(ControlOf(window(), app::kNumberFieldId), "F-DELAY-1500-1234567890");
  SetWindowTextA(ControlOf(window(), app::kResultFieldId), "");
  Click(ControlOf(window(), app::kQueryButtonId));
  ASSERT_TRUE(PumpUntil([&] {
    return !IsWindowEnabled(ControlOf(window(), app::kQueryButtonId)) && Text(ControlOf(window(), app::kResultFieldId)) == kProgress;
  }));
  const std::string shown = AwaitQueryEnd("");
  EXPECT_TRUE(IsWindowEnabled(ControlOf(window(), app::kQueryButtonId)));
  EXPECT_EQ(shown, query::Extract(web::UrlDecode(simulator().Get(
                       "/wap_result.jsp?rand=1&id=yuantong&fromWeb=null&postid=1234567890&sub=%B2%E9%D1%AF"))));
  EXPECT_NE(shown.rfind(kFallback, 0), 0u) << Utf8(shown);
}

TEST_F(CommandsTest, WithNoServerTheFallbackShowsAndTheButtonComesBack) {
  TearDown();
  Open("127.0.0.1:1");
  SelectQuietly(kYuantongRow);
  SetWindowTextA(ControlOf(window(), app::kNumberFieldId), "1234567890");
  EXPECT_EQ(Query(), kFallback);
  EXPECT_TRUE(IsWindowEnabled(ControlOf(window(), app::kQueryButtonId)));
}

TEST_F(CommandsTest, DomesticPostEndToEnd) {
  ChooseCourier(kDomesticPostRow);
  ASSERT_TRUE(PumpUntil([&] { return PicturePixels() > 0; })) << "the image is shown";
  const std::string code = simulator().CaptchaCode();
  ASSERT_FALSE(code.empty());

  SetWindowTextA(ControlOf(window(), app::kCaptchaFieldId), code.c_str());
  SetWindowTextA(ControlOf(window(), app::kNumberFieldId), "1234567890");
  const std::string shown = Query();
  EXPECT_NE(shown, kWrongCaptcha);
  EXPECT_NE(shown.rfind(kFallback, 0), 0u) << Utf8(shown);

  // The query went out with the session cookie under which the image was drawn.
  const std::string log = simulator().RequestLog();
  std::smatch match;
  const std::regex query("GET /wap_result\\.jsp\\?[^ ]*&valicode=" + code +
                         "&[^\\r]*\\r\\n(?:[^\\r]+\\r\\n)*?Cookie: [^\\r]*JSESSIONID=([^;\\r]+)");
  ASSERT_TRUE(std::regex_search(log, match, query)) << log;
  EXPECT_EQ(simulator().CaptchaCode(match[1].str()), code);

  // A code that differs from the image's is refused by the site.
  SetWindowTextA(ControlOf(window(), app::kCaptchaFieldId), (code + "x").c_str());
  EXPECT_EQ(Query(), kWrongCaptcha);
}

TEST_F(CommandsTest, PasteReplacesTheNumberWithTheClipboardText) {
  SetWindowTextA(ControlOf(window(), app::kNumberFieldId), "old");
  const std::string number = Gbk("　12 34　");
  SetClipboardText(number);
  Click(ControlOf(window(), app::kPasteButtonId));
  EXPECT_EQ(Text(ControlOf(window(), app::kNumberFieldId)), number);

  // A megabyte on the clipboard; the copy ends at its first NUL. (Wine's edit control is too
  // slow to take a whole megabyte on one line, so the text itself is kept short.)
  std::string large = "12345";
  large += '\0';
  large.append(1 << 20, '7');
  SetClipboardText(large);
  PasteCommand(window());
  EXPECT_EQ(window().NumberText(), "12345");

  const std::string longNumber(20000, '8');
  SetClipboardText(longNumber);
  PasteCommand(window());
  EXPECT_EQ(window().NumberText(), longNumber);

  ASSERT_TRUE(OpenClipboard(window().hwnd()));
  EmptyClipboard();
  CloseClipboard();
  PasteCommand(window());
  EXPECT_EQ(Text(ControlOf(window(), app::kNumberFieldId)), "");

  SetWindowTextA(ControlOf(window(), app::kNumberFieldId), "old");
  ASSERT_TRUE(OpenClipboard(window().hwnd()));
  EmptyClipboard();
  const HDC screen = GetDC(nullptr);
  SetClipboardData(CF_BITMAP, CreateCompatibleBitmap(screen, 8, 8));
  ReleaseDC(nullptr, screen);
  CloseClipboard();
  PasteCommand(window());
  EXPECT_EQ(Text(ControlOf(window(), app::kNumberFieldId)), "") << "an image is no text";
}

TEST_F(CommandsTest, EachOfTheThreeTriggersFetchesAnImageForDomesticPost) {
  FlushWorkers();
  EXPECT_EQ(Count(simulator().RequestLog(), kImageRequest), 0) << "none at start-up";

  ChooseCourier(kDomesticPostRow);
  ASSERT_TRUE(PumpUntil([&] { return Count(simulator().RequestLog(), kImageRequest) == 1; }));
  Click(ControlOf(window(), app::kCaptchaButtonId));
  ASSERT_TRUE(PumpUntil([&] { return Count(simulator().RequestLog(), kImageRequest) == 2; }));
  SendMessageA(ControlOf(window(), app::kCaptchaPictureId), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
  SendMessageA(ControlOf(window(), app::kCaptchaPictureId), WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
  ASSERT_TRUE(PumpUntil([&] { return Count(simulator().RequestLog(), kImageRequest) == 3; }));
  FlushWorkers();
  EXPECT_EQ(Count(simulator().RequestLog(), kImageRequest), 3) << "pressing alone does nothing";
  EXPECT_GT(PicturePixels(), 0);
}

TEST_F(CommandsTest, OtherCouriersFetchNoImageAndKeepThePictureShown) {
  ChooseCourier(kDomesticPostRow);
  ASSERT_TRUE(PumpUntil([&] { return PicturePixels() > 0; }));
  FlushWorkers();
  simulator().ClearLog();

  ChooseCourier(kYuantongRow);
  Click(ControlOf(window(), app::kCaptchaButtonId));
  SendMessageA(ControlOf(window(), app::kCaptchaPictureId), WM_LBUTTONUP, 0, 0);
  FlushWorkers();
  EXPECT_EQ(simulator().RequestLog(), "");
  EXPECT_GT(PicturePixels(), 0);
}

TEST_F(CommandsTest, AFailedImageClearsTheBox) {
  ChooseCourier(kDomesticPostRow);
  ASSERT_TRUE(PumpUntil([&] { return PicturePixels() > 0; }));
  simulator().Get("/__test/image-format?f=garbage");
  Click(ControlOf(window(), app::kCaptchaButtonId));
  const bool cleared = PumpUntil([&] { return PicturePixels() == 0; });
  simulator().Get("/__test/image-format?f=bmp");
  EXPECT_TRUE(cleared);
}

TEST_F(CommandsTest, OverlappingImageRunsLeaveOnePictureShown) {
  const long refusedBefore = resources::FailedReleases();
  const long picturesBefore = resources::Live(resources::Kind::GdiObject);
  SelectQuietly(kDomesticPostRow);
  for (int i = 0; i < 6; ++i) CaptchaCommand(window());
  FlushWorkers();
  EXPECT_EQ(Count(simulator().RequestLog(), kImageRequest), 6);
  EXPECT_GT(PicturePixels(), 0);
  // Five pictures replaced, each deleted once; the sixth is held by the box.
  EXPECT_EQ(resources::Live(resources::Kind::GdiObject), picturesBefore + 1);
  EXPECT_EQ(resources::FailedReleases(), refusedBefore);
  EXPECT_EQ(resources::Live(resources::Kind::ComObject), 0);
}

// Two overlapping runs: the first one's image is held back, so it finishes last and its
// outcome (a picture, or none for an image that does not decode) is what stays shown.
TEST_F(CommandsTest, TheRunThatFinishesLastDecidesThePicture) {
  struct Case {
    const char* heldBackFormat;
    const char* promptFormat;
    bool pictureShown;
  };
  SelectQuietly(kDomesticPostRow);
  for (const Case& c : {Case{"bmp", "garbage", true}, Case{"garbage", "bmp", false}}) {
    SCOPED_TRACE(c.heldBackFormat);
    const std::string before = simulator().CaptchaCode();
    simulator().Get(std::string("/__test/image-format?f=") + c.heldBackFormat);
    simulator().Get("/__test/image-delay?ms=1500");
    CaptchaCommand(window());
    // The code changes once the simulator has taken the first request and chosen its format.
    ASSERT_TRUE(PumpUntil([&] { return simulator().CaptchaCode() != before; }));
    simulator().Get(std::string("/__test/image-format?f=") + c.promptFormat);
    CaptchaCommand(window());
    FlushWorkers();
    EXPECT_EQ(Count(simulator().RequestLog(), kImageRequest), 2);
    EXPECT_EQ(PicturePixels() > 0, c.pictureShown);
    simulator().ClearLog();
  }
  simulator().Get("/__test/image-format?f=bmp");
}

TEST_F(CommandsTest, ClosingWhileAWorkerIsBlockedEndsTheLoopAtOnce) {
  const auto gate = std::make_shared<Gate>();
  const GateOpener opener{gate};
  window().launcher().Start([gate] { gate->Pass(); });
  PostMessageA(window().hwnd(), WM_CLOSE, 0, 0);
  EXPECT_EQ(window().RunMessageLoop(), 0);
  EXPECT_FALSE(IsWindow(window().hwnd()));
  EXPECT_FALSE(gate->passed) << "the loop did not wait for the worker";
  MSG quit;
  PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);  // left by the loop, if any
  gate->Open();
  FlushWorkers();
  EXPECT_TRUE(gate->passed);
}

TEST_F(CommandsTest, TheEleventhStartWaitsForTheFirstWhileTheWindowAnswers) {
  const auto gate = std::make_shared<Gate>();
  const GateOpener opener{gate};
  WorkerLauncher& launcher = window().launcher();
  launcher.Start([gate] { gate->Pass(); });
  for (int i = 0; i < 9; ++i) launcher.Start([gate] { ++gate->count; });
  ASSERT_TRUE(PumpUntil([&] { return gate->count == 9; }));

  // Only the window's answer to this message lets the first thread end.
  std::atomic<bool> answered{false};
  const HWND field = ControlOf(window(), app::kResultFieldId);
  std::thread other([&answered, field, gate] {
    SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("answered"));
    answered = true;
    gate->Open();
  });
  launcher.Start([gate] { ++gate->count; });
  EXPECT_TRUE(answered);
  EXPECT_TRUE(gate->passed);
  EXPECT_EQ(launcher.rememberedCount(), 10u);
  other.join();
  EXPECT_EQ(Text(ControlOf(window(), app::kResultFieldId)), "answered");
}

// A click that the window answers inside the eleventh start's wait makes the twelfth start,
// which waits for the second thread, not the first: its download happens while the first
// thread still waits. Every handle is closed once and ten stay remembered.
TEST_F(CommandsTest, AStartInsideTheWaitWaitsForTheNextThread) {
  SelectQuietly(kDomesticPostRow);
  const auto first = std::make_shared<Gate>();
  const auto second = std::make_shared<Gate>();
  const GateOpener firstOpener{first};
  const GateOpener secondOpener{second};
  WorkerLauncher& launcher = window().launcher();
  const long refusedBefore = resources::FailedReleases();
  const long threadsBefore = resources::Live(resources::Kind::ThreadHandle);
  launcher.Start([first] { first->Pass(); });
  launcher.Start([second] { second->Pass(); });
  for (int i = 0; i < 8; ++i) launcher.Start([] {});

  const HWND button = ControlOf(window(), kCaptchaButtonId);
  PostMessageA(window().hwnd(), WM_COMMAND, MAKEWPARAM(kCaptchaButtonId, BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
  bool downloadedBeforeTheFirstEnded = false;
  std::thread opener([first, second, &downloadedBeforeTheFirstEnded] {
    second->Open();
    for (DWORD waited = 0; waited < 5000 && !downloadedBeforeTheFirstEnded; waited += 20) {
      Sleep(20);
      downloadedBeforeTheFirstEnded = simulator().RequestLog().find("GET /images") != std::string::npos;
    }
    first->Open();
  });
  launcher.Start([] {});
  opener.join();
  EXPECT_TRUE(downloadedBeforeTheFirstEnded);
  EXPECT_TRUE(first->passed);
  EXPECT_TRUE(second->passed);
  EXPECT_EQ(launcher.rememberedCount(), 10u);
  EXPECT_EQ(resources::Live(resources::Kind::ThreadHandle), threadsBefore + 10);
  EXPECT_EQ(resources::FailedReleases(), refusedBefore);
}

TEST(WorkerLauncher, BeforeResetEveryStartWaitsForThePreviousThread) {
  const auto gate = std::make_shared<Gate>();
  const GateOpener opener{gate};
  WorkerLauncher launcher;
  EXPECT_EQ(launcher.limit(), 0);
  const auto token = std::make_shared<int>(0);
  launcher.Start([gate, token] { gate->Pass(); });
  std::thread releaser([gate] {
    Sleep(100);
    gate->Open();
  });
  launcher.Start([] {});
  EXPECT_TRUE(gate->passed);
  EXPECT_EQ(token.use_count(), 1) << "the thread freed its copy of the routine";
  EXPECT_EQ(launcher.rememberedCount(), 1u);
  releaser.join();

  launcher.Reset();
  EXPECT_EQ(launcher.limit(), 9);
  EXPECT_EQ(launcher.rememberedCount(), 0u);
}

TEST(WorkerLauncher, ForgetsRunningThreadsWithoutWaiting) {
  const auto gate = std::make_shared<Gate>();
  const GateOpener opener{gate};
  HANDLE thread = nullptr;
  {
    WorkerLauncher launcher;
    thread = launcher.Start([gate] { gate->Pass(); });
    ASSERT_NE(thread, nullptr);
  }
  EXPECT_FALSE(gate->passed);
  gate->Open();
  EXPECT_EQ(WaitForSingleObject(thread, kPatienceMs), WAIT_OBJECT_0) << "the handle was not closed";
  EXPECT_TRUE(gate->passed);
  CloseHandle(thread);
}

}  // namespace
}  // namespace eq::app
