/*
 * Runs DecideQuery over a table of courier, captcha and number texts and compares each decision
 * with the expected one; the captcha alone decides for the domestic post name and the number alone
 * for other couriers, so some rows also fill the field that must not count.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/commands.h"
#include "gbk_literal.h"

namespace eq::app {
namespace {

using eq::testing::Gbk;

TEST(DecideQuery, TestsOnlyTheFieldTheCourierNeeds) {
  const std::string post = Gbk("邮政国内");
  const std::string other = Gbk("圆通");
  struct Case {
    std::string courier;
    std::string captcha;
    std::string number;
    QueryDecision decision;
  };
  // A lone space counts as filled in and starts the worker.
  const Case cases[] = {
      {post, "", "", QueryDecision::AskForCaptcha},
      {post, "", "1234567890", QueryDecision::AskForCaptcha},
      {post, "ab12", "", QueryDecision::StartWorker},
      {post, " ", "", QueryDecision::StartWorker},
      {other, "", "", QueryDecision::AskForNumber},
      {other, "ab12", "", QueryDecision::AskForNumber},
      {other, "", " ", QueryDecision::StartWorker},
      {"EMS", "", "1234567890", QueryDecision::StartWorker},
      // Only the exact name means domestic post.
      {post + " ", "ab12", "", QueryDecision::AskForNumber},
      {"", "", "", QueryDecision::AskForNumber},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecideQuery(c.courier, c.captcha, c.number), c.decision)
        << "case " << (&c - cases);
  }
}

}  // namespace
}  // namespace eq::app
