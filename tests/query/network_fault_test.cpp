// The network faults of the window's fault matrix through the query worker and the libcurl
// client: the same texts come out, and the stalled cases end within the time-outs. The cases
// run side by side, each on a thread of its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gbk_literal.h"
#include "query/query.h"
#include "support/fixed_texts.h"
#include "support/simulator_process.h"
#include "web/web.h"

namespace eq::query {
namespace {

using eq::testing::Gbk;
using eq::testing::SimulatorProcess;

using eq::testing::kYuantongRow;

// The last text written to resultField, and whether the button came back.
class ResultControls : public QueryControls {
 public:
  explicit ResultControls(std::string number) : number_(std::move(number)) {}
  int SelectedCourierIndex() override { return kYuantongRow; }
  std::string CourierText(int index) override { return std::string(CourierCatalogue.at(index)); }
  std::string NumberText() override { return number_; }
  std::string CaptchaText() override { return {}; }
  void SetResultText(std::string_view text) override { result.assign(text); }
  void SetQueryButtonEnabled(bool enabled) override { buttonEnabled = enabled; }

  std::string result;
  bool buttonEnabled = false;

 private:
  std::string number_;
};

std::string ResultPath(const std::string& number) {
  return "/wap_result.jsp?rand=1&id=yuantong&fromWeb=null&postid=" + number + "&sub=%B2%E9%D1%AF";
}

TEST(NetworkFaults, EachEndsInTheTextTheWindowWouldShow) {
  SimulatorProcess simulator;
  ASSERT_TRUE(simulator.running());
  const std::string fallback = Gbk(eq::testing::kFallbackUtf8);
  const std::string tracking = Gbk(eq::testing::kSampleTrackingUtf8);
  const std::string percentPage = simulator.Get(ResultPath("F-PERCENT-1"));

  struct Case {
    const char* name;
    std::string host;
    std::string number;
    std::string expected;
  };
  // The long first label makes the resolver refuse the name without asking a name server.
  // The half page holds the result heading but not the end of the block: an empty result, where
  // a body that never came would give the fallback message.
  const std::vector<Case> cases = {
      {"refused", "127.0.0.1:1", "1234567890", fallback},
      {"unresolvable", std::string(64, 'a') + ".invalid", "1234567890", fallback},
      {"never answers", simulator.host(), "F-NEVER-1234567890", fallback},
      {"stalls mid-body", simulator.host(), "F-STALL-1234567890", ""},
      {"closed mid-body", simulator.host(), "F-CLOSE-1234567890", ""},
      {"64 MB page", simulator.host(), "F-LARGE-64-1234567890", tracking},
      {"invalid UTF-8", simulator.host(), "F-BADUTF8-1234567890", tracking},
      {"percent signs", simulator.host(), "F-PERCENT-1", fallback + web::UrlDecode(percentPage)},
  };
  std::vector<std::unique_ptr<ResultControls>> controls;
  std::vector<std::thread> runs;
  for (const Case& c : cases) {
    controls.push_back(std::make_unique<ResultControls>(c.number));
    runs.emplace_back([&run = *controls.back(), host = c.host] { QueryWorker(run, host).Run(); });
  }
  for (std::thread& run : runs) run.join();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(controls[i]->result, cases[i].expected);
    EXPECT_TRUE(controls[i]->buttonEnabled);
  }
}

}  // namespace
}  // namespace eq::query
