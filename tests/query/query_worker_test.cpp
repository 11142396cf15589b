// A query run against a recording stand-in for the window and the local tracking-site simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "captcha/captcha.h"
#include "gbk_literal.h"
#include "query/query.h"
#include "support/fixed_texts.h"
#include "support/simulator_process.h"
#include "web/web.h"

namespace eq::query {
namespace {

using eq::testing::Gbk;
using eq::testing::SimulatorProcess;

const std::string kProgress = Gbk(eq::testing::kProgressUtf8);
const std::string kFallback = Gbk(eq::testing::kFallbackUtf8);
const std::string kWrongCaptcha = Gbk(eq::testing::kWrongCaptchaUtf8);
const std::string kSub = Gbk("查询");

using eq::testing::kDomesticPostRow;
using eq::testing::kEmsRow;
using eq::testing::kYuantongRow;

// Records every control operation in order, as the window would receive them.
class RecordingControls : public QueryControls {
 public:
  RecordingControls(int row, std::string number, std::string captcha = {})
      : row_(row), number_(std::move(number)), captcha_(std::move(captcha)) {}

  int SelectedCourierIndex() override {
    calls.push_back("index");
    return row_;
  }
  std::string CourierText(int index) override {
    calls.push_back("courier " + std::to_string(index));
    if (failOnCourier) throw std::runtime_error("control gone");
    return std::string(CourierCatalogue.at(index));
  }
  std::string NumberText() override {
    calls.push_back("number");
    return number_;
  }
  std::string CaptchaText() override {
    calls.push_back("captcha");
    return captcha_;
  }
  void SetResultText(std::string_view text) override {
    calls.push_back("result");
    results.emplace_back(text);
  }
  void SetQueryButtonEnabled(bool enabled) override {
    calls.push_back(enabled ? "enable" : "disable");
  }

  std::vector<std::string> calls;
  std::vector<std::string> results;
  bool failOnCourier = false;

 private:
  int row_;
  std::string number_;
  std::string captcha_;
};

class NoPictureBox : public captcha::CaptchaControls {
 public:
  std::string SelectedCourierText() override { return std::string(kDomesticPostName); }
  void HandOverPicture(captcha::Picture picture) override { shown = static_cast<bool>(picture); }
  bool shown = false;
};

class QueryWorkerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { simulator_ = std::make_unique<SimulatorProcess>(); }
  static void TearDownTestSuite() { simulator_.reset(); }
  void SetUp() override {
    ASSERT_TRUE(simulator_->running());
    simulator_->ClearLog();
  }

  static SimulatorProcess& simulator() { return *simulator_; }

  // What the extractor makes of the page the simulator serves for `target`.
  static std::string DisplayTextOf(const std::string& target) {
    return Extract(web::UrlDecode(simulator_->Get(target)));
  }

  // The query string of the one result-page request in the log, rand checked and cut out.
  static std::string LoggedQuery() {
    const std::string log = simulator_->RequestLog();
    const std::regex line("GET /wap_result\\.jsp\\?rand=(\\d{1,4})&([^ \\r\\n]*) HTTP/1\\.1\\r\\n");
    std::smatch match;
    if (!std::regex_search(log, match, line)) return "no result-page request in: " + log;
    const std::string rand = match[1];
    if (rand.size() > 1 && rand[0] == '0') return "rand with a leading zero: " + rand;
    return match[2];
  }

  static std::unique_ptr<SimulatorProcess> simulator_;
};

std::unique_ptr<SimulatorProcess> QueryWorkerTest::simulator_;

TEST_F(QueryWorkerTest, NormalCourierRunsTheStepsInOrderAndShowsTheResult) {
  RecordingControls controls(kYuantongRow, "1234567890", "never read");
  QueryWorker(controls, simulator().host()).Run();

  const std::vector<std::string> expected = {"disable", "result", "index", "courier 1",
                                             "number",  "result", "enable"};
  EXPECT_EQ(controls.calls, expected);
  ASSERT_EQ(controls.results.size(), 2u);
  EXPECT_EQ(controls.results[0], kProgress);
  EXPECT_EQ(controls.results[1], DisplayTextOf("/wap_result.jsp?rand=1&id=yuantong&fromWeb=null"
                                               "&postid=1234567890&sub=%B2%E9%D1%AF"));
  EXPECT_EQ(controls.results[1].rfind(Gbk("2013-01-28 16:20"), 0), 0u) << "a tracking result";
  EXPECT_EQ(LoggedQuery(), "id=yuantong&fromWeb=null&postid=1234567890&sub=" + kSub);
}

TEST_F(QueryWorkerTest, SendsTheNumberLessTrailingSpacesAndEscaped) {
  const std::string fw = "\xA1\xA1";  // full-width space
  RecordingControls controls(kEmsRow, fw + "12 3&x=1" + fw + " ");
  QueryWorker(controls, simulator().host()).Run();
  EXPECT_EQ(LoggedQuery(), "id=ems&fromWeb=null&postid=%A1%A112%203%26x%3D1&sub=" + kSub);
}

TEST_F(QueryWorkerTest, DomesticPostSendsTheCodeOfTheImageFetchedBefore) {
  NoPictureBox box;
  captcha::CaptchaFetcher(box, simulator().host()).Run();
  const std::string code = simulator().CaptchaCode();
  ASSERT_FALSE(code.empty());

  RecordingControls controls(kDomesticPostRow, "1234567890", code);
  QueryWorker(controls, simulator().host()).Run();

  const std::vector<std::string> expected = {"disable", "result",  "index",  "courier 25",
                                             "number",  "captcha", "result", "enable"};
  EXPECT_EQ(controls.calls, expected);
  ASSERT_EQ(controls.results.size(), 2u);
  EXPECT_NE(controls.results[1], kWrongCaptcha);
  EXPECT_EQ(controls.results[1], DisplayTextOf("/wap_result.jsp?rand=1&id=yuantong&fromWeb=null"
                                               "&postid=1234567890&sub=%B2%E9%D1%AF"));
  EXPECT_EQ(LoggedQuery(),
            "id=youzhengguonei&fromWeb=&postid=1234567890&valicode=" + code + "&sub=" + kSub);
}

TEST_F(QueryWorkerTest, DomesticPostWithAWrongCodeGetsTheCaptchaMessage) {
  NoPictureBox box;
  captcha::CaptchaFetcher(box, simulator().host()).Run();
  const std::string spaced = std::string(" ").append(simulator().CaptchaCode()).append(" ");
  RecordingControls controls(kDomesticPostRow, "1234567890", spaced);
  QueryWorker(controls, simulator().host()).Run();

  ASSERT_EQ(controls.results.size(), 2u);
  EXPECT_EQ(controls.results[1], kWrongCaptcha);
  const std::string query = LoggedQuery();
  EXPECT_EQ(query.rfind("id=youzhengguonei&fromWeb=&postid=1234567890&valicode=%20", 0), 0u)
      << query;
}

TEST_F(QueryWorkerTest, RunQueryAnswersTheRequestThePageAndItsOutcome) {
  const QueryAnswer answer =
      RunQuery({simulator().host(), "yuantong", "1234567890  ", "not for this courier", {}});
  const std::regex url("http://" + simulator().host() +
                       "/wap_result\\.jsp\\?rand=\\d{1,4}&id=yuantong&fromWeb=null"
                       "&postid=1234567890&sub=" + kSub);
  EXPECT_TRUE(std::regex_match(answer.url, url)) << answer.url;
  EXPECT_EQ(answer.error, "");
  EXPECT_EQ(answer.outcome.kind, Kind::Result);
  ASSERT_FALSE(answer.outcome.lines.empty());
  EXPECT_EQ(answer.outcome.lines[0].rfind(Gbk("2013-01-28 16:20"), 0), 0u);
  EXPECT_EQ(DisplayText(answer.outcome),
            DisplayTextOf("/wap_result.jsp?rand=1&id=yuantong&fromWeb=null"
                          "&postid=1234567890&sub=%B2%E9%D1%AF"));
}

TEST_F(QueryWorkerTest, InUtf8TheNumberGoesOutInGbkAndTheAnswerComesBackInUtf8) {
  const Utf8Answer answer =
      RunQueryInUtf8({simulator().host(), "yuantong", "单号1234567890", "", {}, {}});
  EXPECT_NE(answer.url.find("postid=%B5%A5%BA%C51234567890&"), std::string::npos) << answer.url;
  EXPECT_EQ(answer.outcome.kind, Kind::NoRecord);
  EXPECT_EQ(answer.outcome.hint.rfind("请核对快递公司和单号后再试。\r\n", 0), 0u) << answer.outcome.hint;
  EXPECT_EQ(answer.displayText.rfind("此单号无记录！\r\n", 0), 0u) << answer.displayText;

  const Utf8Answer result = RunQueryInUtf8({simulator().host(), "yuantong", "1234567890", "", {}, {}});
  ASSERT_FALSE(result.outcome.lines.empty());
  EXPECT_EQ(result.outcome.lines[0], "2013-01-28 16:20上海市浦东新区公司 已收件");
  // The window's text for it, line for line.
  EXPECT_EQ(result.displayText.find("2013-01-28 16:20上海市浦东新区公司 已收件\r\n"), 0u);
}

TEST_F(QueryWorkerTest, RunQueryTellsAPageCutShortFromAResult) {
  // The simulator closes half way through the page: the heading came, the block's end did not.
  const QueryAnswer answer =
      RunQuery({simulator().host(), "yuantong", "F-CLOSE-1234567890", "", {}});
  EXPECT_EQ(answer.outcome.kind, Kind::IncompleteResult);
  EXPECT_EQ(DisplayText(answer.outcome), "");
}

TEST_F(QueryWorkerTest, RunQueryKeepsWithinItsLimitsAndSaysWhy) {
  using std::chrono::milliseconds;
  const QueryAnswer late =
      RunQuery({simulator().host(), "ems", "F-DELAY-5000-1234567890", "", {milliseconds(300), 0, {}}});
  EXPECT_EQ(late.outcome.kind, Kind::NoAnswer);
  EXPECT_EQ(late.error.rfind("timed out", 0), 0u) << late.error;

  const QueryAnswer large =
      RunQuery({simulator().host(), "ems", "F-LARGE-2-1234567890", "", {milliseconds(0), 1 << 20, {}}});
  EXPECT_EQ(large.outcome.kind, Kind::NoAnswer);
  EXPECT_EQ(large.error, "the page is larger than the limit of 1048576 bytes");

  // Within the limits the page is read as without them.
  const QueryAnswer fits =
      RunQuery({simulator().host(), "ems", "F-LARGE-2-1234567890", "", {milliseconds(30000), 4 << 20, {}}});
  EXPECT_EQ(fits.outcome.kind, Kind::Result);
  EXPECT_EQ(fits.error, "");

  // No body is no answer, and says why.
  const QueryAnswer empty = RunQuery({simulator().host(), "ems", "F-EMPTY-1", "", {}});
  EXPECT_EQ(empty.outcome.kind, Kind::NoAnswer);
  EXPECT_EQ(empty.error, "empty answer");
  const QueryAnswer missing = RunQuery({simulator().host(), "ems", "F-404-1", "", {}});
  EXPECT_EQ(missing.outcome.kind, Kind::NoAnswer);
  EXPECT_EQ(missing.error, "HTTP 404");
}

TEST(RunQuery, NothingBackIsNoAnswerWithTheClientsReason) {
  const QueryAnswer answer = RunQuery({"127.0.0.1:1", "ems", "1234567890", "", {}});
  EXPECT_EQ(answer.outcome.kind, Kind::NoAnswer);
  EXPECT_NE(answer.error.find("connect"), std::string::npos) << answer.error;
}

TEST(QueryWorker, WithNoServerShowsTheBareFallbackAndEnablesTheButton) {
  RecordingControls controls(kYuantongRow, "1234567890");
  QueryWorker(controls, "127.0.0.1:1").Run();
  ASSERT_EQ(controls.results.size(), 2u);
  EXPECT_EQ(controls.results[1], kFallback);
  EXPECT_EQ(controls.calls.back(), "enable");
}

TEST(QueryWorker, AFailingControlStillEndsWithAnAnswerAndTheButtonEnabled) {
  RecordingControls controls(kYuantongRow, "1234567890");
  controls.failOnCourier = true;
  QueryWorker(controls, "127.0.0.1:1").Run();
  const std::vector<std::string> expected = {"disable", "result", "index", "courier 1",
                                             "result",  "enable"};
  EXPECT_EQ(controls.calls, expected);
  EXPECT_EQ(controls.results.back(), kFallback);
}

}  // namespace
}  // namespace eq::query
