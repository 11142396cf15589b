// One captcha run against a stand-in for the window and the local tracking-site simulator.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "captcha/captcha.h"
#include "gbk_literal.h"
#include "query/query.h"
#include "support/simulator_process.h"

namespace eq::captcha {
namespace {

using eq::testing::Gbk;
using eq::testing::SimulatorProcess;

// Keeps every picture handed over, in order, as the picture box would.
class RecordingBox : public CaptchaControls {
 public:
  // The courier is fixed for the box's life, so each courier under test needs a new box.
  explicit RecordingBox(std::string courier) : courier_(std::move(courier)) {}
  std::string SelectedCourierText() override { return courier_; }
  // An empty picture is recorded too, which lets the tests tell a cleared box (one empty entry)
  // from one left alone (no entry).
  void HandOverPicture(Picture picture) override { pictures.push_back(std::move(picture)); }
  std::vector<Picture> pictures;

 private:
  std::string courier_;
};

class CaptchaFetcherTest : public ::testing::Test {
 protected:
  // One simulator process serves the whole suite, so its state carries over from test to test
  // until SetUp resets it.
  static void SetUpTestSuite() { simulator_ = std::make_unique<SimulatorProcess>(); }
  static void TearDownTestSuite() { simulator_.reset(); }
  void SetUp() override {
    ASSERT_TRUE(simulator_->running());
    simulator_->Get("/__test/image-format?f=bmp");
    // Cleared after the format is set, so that the log a test reads holds only what came later.
    simulator_->ClearLog();
  }
  static std::unique_ptr<SimulatorProcess> simulator_;
};

std::unique_ptr<SimulatorProcess> CaptchaFetcherTest::simulator_;

TEST_F(CaptchaFetcherTest, DomesticPostFetchesTheImageAndHandsItOver) {
  RecordingBox box(std::string(query::kDomesticPostName));
  CaptchaFetcher(box, simulator_->host()).Run();
  ASSERT_EQ(box.pictures.size(), 1u);
  EXPECT_TRUE(box.pictures[0]);
  EXPECT_FALSE(box.pictures[0].isIcon());
  // Searching backwards from position 0 can match only at the very start, so 0 means the log opens
  // with this request line; whatever follows it is not compared.
  EXPECT_EQ(simulator_->RequestLog().rfind(
                "GET /images?id=11&type=youzhengguonei&random=99999 HTTP/1.1\r\n", 0),
            0u);
}

TEST_F(CaptchaFetcherTest, OtherCouriersMakeNoRequestAndLeaveTheBoxAlone) {
  // The name with a trailing space must not pass for domestic post, and the empty text stands for
  // no courier at all.
  for (const std::string& courier : {Gbk("圆通"), std::string("EMS"), Gbk("邮政国内 "), std::string()}) {
    RecordingBox box(courier);
    CaptchaFetcher(box, simulator_->host()).Run();
    EXPECT_TRUE(box.pictures.empty()) << testing::Utf8(courier);
  }
  EXPECT_EQ(simulator_->RequestLog(), "");
}

TEST_F(CaptchaFetcherTest, ImagesThatDoNotDecodeClearTheBox) {
  const struct {
    const char* format;
    bool decodes;
  } cases[] = {{"gif", true}, {"jpeg", true}, {"garbage", false}, {"truncated", false}, {"huge", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    simulator_->Get(std::string("/__test/image-format?f=") + c.format);
    RecordingBox box(std::string(query::kDomesticPostName));
    CaptchaFetcher(box, simulator_->host()).Run();
    // Exactly one hand-over is expected even when decoding fails; only whether the picture is
    // empty differs.
    ASSERT_EQ(box.pictures.size(), 1u);
    EXPECT_EQ(static_cast<bool>(box.pictures[0]), c.decodes);
  }
}

// Needs no simulator, hence no fixture: the download fails as long as nothing listens on port 1 of
// this machine.
TEST(CaptchaFetcher, AFailedDownloadClearsTheBox) {
  RecordingBox box(std::string(query::kDomesticPostName));
  CaptchaFetcher(box, "127.0.0.1:1").Run();
  ASSERT_EQ(box.pictures.size(), 1u);
  EXPECT_FALSE(box.pictures[0]);
}

}  // namespace
}  // namespace eq::captcha
