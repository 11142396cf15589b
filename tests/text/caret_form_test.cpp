#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "text/caret_form.h"

namespace eq::text {
namespace {

TEST(CaretForm, NothingCanSteerTheTerminal) {
  EXPECT_EQ(CaretForm("a\r\nb\tc\x1b[2Jd\x7F"), "a^M^Jb^Ic^[[2Jd^?");
  EXPECT_EQ(CaretForm("csi \xC2\x9B" "2J"), "csi \xEF\xBF\xBD" "2J");
  EXPECT_EQ(CaretForm("bad \xFF \xE5\x80 end"), "bad \xEF\xBF\xBD \xEF\xBF\xBD end");
  EXPECT_EQ(CaretForm("已签收 \xC2\xA0ok"), "已签收 \xC2\xA0ok");
}

TEST(CaretFormLines, OnlyLineBreaksReachTheTerminal) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\r\nb", "a\nb"},
      {"a\nb", "a\nb"},
      {"\x1B]0;title\x07", "^[]0;title^G"},
      {"\x1B[2Kx", "^[[2Kx"},
      {"lone\rcr", "lone^Mcr"},
      {"tab\t del\x7F nul" + std::string(1, '\0'), "tab^I del^? nul^@"},
      {"已签收", "已签收"},
      {"csi \xC2\x9B" "2J", "csi \xEF\xBF\xBD" "2J"},
      {"bad \xFF end", "bad \xEF\xBF\xBD end"},
  };
  for (const auto& [text, shown] : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_EQ(CaretFormLines(text), shown);
  }
}

}  // namespace
}  // namespace eq::text
