// Network and input faults through the real window, end to end: each ends in its text in
// resultField or an empty picture box, the windows answer sent messages throughout, and every
// handle the owners took is given back.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/main_window.h"
#include "captcha/captcha.h"
#include "gbk_literal.h"
#include "query/query.h"
#include "support/fixed_texts.h"
#include "support/simulator_process.h"
#include "web/web.h"
#include "window_driver.h"

namespace eq::app {
namespace {

using eq::testing::AnswerWatch;
using eq::testing::Click;
using eq::testing::ControlOf;
using eq::testing::Counts;
using eq::testing::CountsNow;
using eq::testing::FlushWorkers;
using eq::testing::Gbk;
using eq::testing::OpenWindow;
using eq::testing::PicturePixels;
using eq::testing::PumpUntil;
using eq::testing::SelectQuietly;
using eq::testing::SimulatorProcess;
using eq::testing::WindowTextOf;

const std::string kFallback = Gbk(eq::testing::kFallbackUtf8);
const std::string kProgress = Gbk(eq::testing::kProgressUtf8);
const std::string kWrongCaptcha = Gbk(eq::testing::kWrongCaptchaUtf8);
const std::string kTracking = Gbk(eq::testing::kSampleTrackingUtf8);
const std::string kMarker = "(no run yet)";

using eq::testing::kDomesticPostRow;
using eq::testing::kYuantongRow;
// A host whose first label is longer than DNS allows: the resolver refuses it before sending
// anything, so no query leaves the machine.
const std::string kUnresolvableHost = std::string(64, 'a') + ".invalid";
const std::string kRefusedHost = "127.0.0.1:1";
// Longer than any case may take: the 18 s time-outs, and the 64 MB page read in 512-byte pieces
// (80 s seen on an idle machine), with a wide margin under a loaded Wine.
constexpr DWORD kPatienceMs = 300000;

std::string ResultPath(const std::string& number) {
  return "/wap_result.jsp?rand=1&id=yuantong&fromWeb=null&postid=" + number + "&sub=%B2%E9%D1%AF";
}

bool QueryEnded(MainWindow& window) {
  const std::string text = WindowTextOf(ControlOf(window, app::kResultFieldId));
  return IsWindowEnabled(ControlOf(window, app::kQueryButtonId)) && text != kMarker && text != kProgress;
}

void StartQuery(MainWindow& window, int row, const std::string& number) {
  SelectQuietly(window, row);
  SetWindowTextA(ControlOf(window, app::kNumberFieldId), number.c_str());
  SetWindowTextA(ControlOf(window, app::kResultFieldId), kMarker.c_str());
  Click(window, ControlOf(window, app::kQueryButtonId));
}

Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

class FaultMatrix : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (auto& simulator : simulators_) simulator = std::make_unique<SimulatorProcess>();
  }
  static void TearDownTestSuite() {
    for (auto& simulator : simulators_) simulator.reset();
  }
  void SetUp() override {
    for (const auto& simulator : simulators_) ASSERT_TRUE(simulator->running());
    eq::testing::PumpPending();
    beforeWindows_ = CountsNow();
  }

  // Opens a window on `host`; null when it cannot be built.
  MainWindow* Open(const std::string& host) {
    windows_.push_back(std::make_unique<MainWindow>(GetModuleHandleA(nullptr), host));
    if (!OpenWindow(*windows_.back())) return nullptr;
    return windows_.back().get();
  }

  std::vector<HWND> Handles() const {
    std::vector<HWND> handles;
    for (const auto& window : windows_) handles.push_back(window->hwnd());
    return handles;
  }

  // Every thread ended, every box emptied: back to the state of the baseline.
  void Settle() {
    for (const auto& window : windows_) {
      FlushWorkers(*window);
      window->ShowCaptchaPicture(captcha::Picture{});
    }
  }

  // Destroys the windows: each keeps the ten ended thread handles its launcher remembers (the
  // launcher forgets them without closing); every other count returns to where it was.
  void TearDown() override {
    const long windows = static_cast<long>(windows_.size());
    for (const auto& window : windows_) FlushWorkers(*window);
    windows_.clear();
    eq::testing::PumpPending();
    Counts expected = beforeWindows_;
    expected.live[static_cast<std::size_t>(resources::Kind::ThreadHandle)] += 10 * windows;
    EXPECT_EQ(CountsNow(), expected) << "after the windows are gone";
  }

  static SimulatorProcess& simulator(int i) { return *simulators_[i]; }

  static inline std::unique_ptr<SimulatorProcess> simulators_[4];
  std::vector<std::unique_ptr<MainWindow>> windows_;
  Counts beforeWindows_;
};

TEST_F(FaultMatrix, EveryNetworkFaultEndsInItsTextAndEveryBadImageInAnEmptyBox) {
  // What the server says is read over a plain socket, to name what the window must show.
  const std::string percentPage = simulator(0).Get(ResultPath("F-PERCENT-1"));
  ASSERT_FALSE(percentPage.empty());

  struct QueryCase {
    const char* name;
    std::string host;
    std::string number;
    std::string expected;
    const char* imageFault;  // format of the simulator's images for the captcha run, or null
    bool imageMayShow = false;  // the decoder may make a picture of what it gets
    MainWindow* window = nullptr;
  };
  std::vector<QueryCase> cases = {
      {"refused", kRefusedHost, "1234567890", kFallback, ""},
      {"unresolvable", kUnresolvableHost, "1234567890", kFallback, ""},
      {"never answers", simulator(0).host(), "F-NEVER-1234567890", kFallback, nullptr},
      // The half page holds the result heading but not the end of its block: the block is
      // empty, and so is the field (a body that never came would give the fallback message).
      {"closed mid-body", simulator(1).host(), "F-CLOSE-1234567890", "", "garbage"},
      // Half a BMP: Wine's loader shows the rows it has.
      {"64 MB page", simulator(2).host(), "F-LARGE-64-1234567890", kTracking, "truncated", true},
      {"invalid UTF-8", simulator(3).host(), "F-BADUTF8-1234567890", kTracking, "huge"},
      {"percent signs", simulator(0).host(), "F-PERCENT-1",
       kFallback + web::UrlDecode(percentPage), nullptr},
  };
  for (QueryCase& c : cases) {
    c.window = Open(c.host);
    ASSERT_NE(c.window, nullptr) << c.name;
  }
  const Counts baseline = CountsNow();

  AnswerWatch watch(Handles());
  for (QueryCase& c : cases) StartQuery(*c.window, kYuantongRow, c.number);
  const bool ended = PumpUntil(
      [&] {
        for (QueryCase& c : cases) {
          if (!QueryEnded(*c.window)) return false;
        }
        return true;
      },
      kPatienceMs);
  EXPECT_TRUE(ended) << "every query ends within the time-outs";
  for (QueryCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WindowTextOf(ControlOf(*c.window, app::kResultFieldId)), c.expected);
    EXPECT_TRUE(IsWindowEnabled(ControlOf(*c.window, app::kQueryButtonId)));
  }

  // Captcha runs where the image cannot come or cannot be read: a picture shown before goes,
  // and nothing else happens.
  const Bytes goodImage = AsBytes(simulator(0).Get(query::CaptchaUrl("x").substr(8)));
  std::vector<QueryCase*> captchaCases;
  for (QueryCase& c : cases) {
    if (c.imageFault == nullptr) continue;
    if (*c.imageFault != '\0') {
      for (int i = 1; i < 4; ++i) {
        if (simulator(i).host() == c.host) {
          simulator(i).Get(std::string("/__test/image-format?f=") + c.imageFault);
        }
      }
    }
    c.window->ShowCaptchaPicture(captcha::PictureFromBytes(goodImage));
    EXPECT_GT(PicturePixels(*c.window), 0) << c.name << ": a picture to lose";
    SelectQuietly(*c.window, kDomesticPostRow);
    Click(*c.window, ControlOf(*c.window, app::kCaptchaButtonId));
    captchaCases.push_back(&c);
  }
  for (QueryCase* c : captchaCases) {
    FlushWorkers(*c->window);
    const std::string what = std::string(c->name) + " / image " + (*c->imageFault ? c->imageFault : "unreachable");
    SCOPED_TRACE(what);
    if (!c->imageMayShow) {
      EXPECT_EQ(PicturePixels(*c->window), 0) << "the box is cleared";
    }
  }

  watch.Stop();
  EXPECT_GT(watch.answered(), 0);
  EXPECT_EQ(watch.unanswered(), 0) << "every window answered throughout; longest wait " << watch.worstMs() << " ms";

  Settle();
  EXPECT_EQ(CountsNow(), baseline);
}

TEST_F(FaultMatrix, ThirtyRapidStartsWhileTheSiteIsSlowLeaveOneConsistentEnd) {
  MainWindow* window = Open(simulator(0).host());
  ASSERT_NE(window, nullptr);
  const Counts baseline = CountsNow();

  // Domestic post with a code the site never issues ('1' is not among its letters): every
  // query, however it overlaps the downloads, ends in the same complaint.
  SelectQuietly(*window, kDomesticPostRow);
  SetWindowTextA(ControlOf(*window, app::kCaptchaFieldId), "1111");
  SetWindowTextA(ControlOf(*window, app::kNumberFieldId), "F-DELAY-300-1234567890");
  SetWindowTextA(ControlOf(*window, app::kResultFieldId), kMarker.c_str());
  const HWND list = ControlOf(*window, app::kCourierListId);
  AnswerWatch watch({window->hwnd()});
  for (int i = 0; i < 30; ++i) {
    switch (i % 4) {
      case 0:
        Click(*window, ControlOf(*window, app::kQueryButtonId));
        break;
      case 1:
        Click(*window, ControlOf(*window, app::kCaptchaButtonId));
        break;
      case 2:
        SendMessageA(ControlOf(*window, app::kCaptchaPictureId), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        break;
      case 3:
        SendMessageA(window->hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list));
        break;
    }
  }
  FlushWorkers(*window);
  watch.Stop();
  EXPECT_EQ(watch.unanswered(), 0) << "the window answered throughout; longest wait " << watch.worstMs() << " ms";

  EXPECT_EQ(WindowTextOf(ControlOf(*window, app::kResultFieldId)), kWrongCaptcha);
  EXPECT_TRUE(IsWindowEnabled(ControlOf(*window, app::kQueryButtonId)));
  EXPECT_GT(PicturePixels(*window), 0) << "the last download is shown";
  Counts withPicture = baseline;
  ++withPicture.live[static_cast<std::size_t>(resources::Kind::GdiObject)];
  EXPECT_EQ(CountsNow(), withPicture) << "one picture in the box, nothing else held";

  Settle();
  EXPECT_EQ(CountsNow(), baseline);
}

TEST_F(FaultMatrix, ALongClipboardTextIsPastedWholeAndQueried) {
  MainWindow* window = Open(simulator(0).host());
  ASSERT_NE(window, nullptr);
  const Counts baseline = CountsNow();

  // 32 KB, not the megabyte one might try: Wine's edit control takes time quadratic in the
  // length of a single-line text (16 KB 0.4 s, 64 KB 6.6 s, a megabyte many minutes), during
  // which the window cannot answer. The clipboard read itself has no such limit.
  std::string text(32 << 10, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('0' + i % 10);
  ASSERT_TRUE(OpenClipboard(window->hwnd()));
  EmptyClipboard();
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, text.size() + 1);
  ASSERT_NE(block, nullptr);
  std::memcpy(GlobalLock(block), text.data(), text.size());
  GlobalUnlock(block);
  EXPECT_NE(SetClipboardData(CF_TEXT, block), nullptr);
  CloseClipboard();

  AnswerWatch watch({window->hwnd()});
  Click(*window, ControlOf(*window, app::kPasteButtonId));
  EXPECT_EQ(WindowTextOf(ControlOf(*window, app::kNumberFieldId)), text);

  // A request line of that length: the site refuses it (or the client gives up), and the user
  // reads that behind the fallback message.
  SetWindowTextA(ControlOf(*window, app::kResultFieldId), kMarker.c_str());
  Click(*window, ControlOf(*window, app::kQueryButtonId));
  EXPECT_TRUE(PumpUntil([&] { return QueryEnded(*window); }, kPatienceMs));
  EXPECT_EQ(WindowTextOf(ControlOf(*window, app::kResultFieldId)).rfind(kFallback, 0), 0u);
  watch.Stop();
  EXPECT_EQ(watch.unanswered(), 0);

  Settle();
  EXPECT_EQ(CountsNow(), baseline);
}

}  // namespace
}  // namespace eq::app
