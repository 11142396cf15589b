// Thousands of queries and captcha hand-overs through one real window against a site that
// answers at once: the live handle counts, read after every round, stay flat.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "captcha/captcha.h"
#include "gbk_literal.h"
#include "support/fixed_texts.h"
#include "support/simulator_process.h"
#include "window_driver.h"

namespace eq::app {
namespace {

using eq::testing::Click;
using eq::testing::ControlOf;
using eq::testing::Counts;
using eq::testing::CountsNow;
using eq::testing::FlushWorkers;
using eq::testing::Gbk;
using eq::testing::OpenWindow;
using eq::testing::SelectQuietly;
using eq::testing::SimulatorProcess;
using eq::testing::WindowTextOf;

using eq::testing::kDomesticPostRow;
using eq::testing::kYuantongRow;
constexpr int kRounds = 12;
constexpr int kStartsPerKind = 100;

TEST(Soak, ThousandsOfRunsLeaveTheCountsFlat) {
  // No rate limit: the soak is thousands of queries from one address.
  SimulatorProcess simulator({"--block-limit", "100000000"});
  ASSERT_TRUE(simulator.running());
  const std::string tracking = Gbk(eq::testing::kSampleTrackingUtf8);

  MainWindow window(GetModuleHandleA(nullptr), simulator.host());
  ASSERT_TRUE(OpenWindow(window));
  const Counts baseline = CountsNow();
  Counts withPicture = baseline;
  ++withPicture.live[static_cast<std::size_t>(resources::Kind::GdiObject)];

  SetWindowTextA(ControlOf(window, app::kNumberFieldId), "1234567890");
  std::vector<Counts> afterRound;
  for (int round = 0; round < kRounds; ++round) {
    // Up to ten runs overlap: the launcher waits only from the eleventh start on.
    SelectQuietly(window, kYuantongRow);
    for (int i = 0; i < kStartsPerKind; ++i) Click(window, ControlOf(window, app::kQueryButtonId));
    FlushWorkers(window);
    ASSERT_EQ(WindowTextOf(ControlOf(window, app::kResultFieldId)), tracking) << "round " << round;
    ASSERT_TRUE(IsWindowEnabled(ControlOf(window, app::kQueryButtonId)));

    SelectQuietly(window, kDomesticPostRow);
    for (int i = 0; i < kStartsPerKind; ++i) Click(window, ControlOf(window, app::kCaptchaButtonId));
    FlushWorkers(window);
    afterRound.push_back(CountsNow());
  }
  for (int round = 0; round < kRounds; ++round) {
    EXPECT_EQ(afterRound[round], withPicture) << "after round " << round << " (one picture shown)";
  }
  window.ShowCaptchaPicture(captcha::Picture{});
  EXPECT_EQ(CountsNow(), baseline);
}

}  // namespace
}  // namespace eq::app
