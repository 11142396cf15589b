#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "entry/number_check.h"

namespace eq::entry {
namespace {

TEST(CheckNumber, TrimsBlanksAndRefusesWhatWouldAlterTheRequest) {
  struct Case {
    std::string typed;
    std::optional<std::string> number;
    std::string error;
  };
  const Case cases[] = {
      {"1234567890", "1234567890", ""},
      {"\t12 34 \t", "12 34", ""},  // inner space kept, ends trimmed
      {"\xE3\x80\x80" "123\xE3\x80\x80", "123", ""},  // full-width spaces too
      {"单号12", "单号12", ""},
      {"", std::nullopt, ""},
      {" \t", std::nullopt, ""},
      {std::string("12\0" "34", 5), std::nullopt, "holds a control character"},
      {"12\x1B[2K34", std::nullopt, "holds a control character"},
      {"12\r34", std::nullopt, "holds a control character"},
      {"12\n", std::nullopt, "holds a control character"},
      {"12\x7F", std::nullopt, "holds a control character"},
      {"123\xFF" "45", std::nullopt, "is no UTF-8 text"},
      {"12345\xF0\x9F\x93\xA6", std::nullopt, "holds a character that GBK, the site's encoding, lacks"},
      {" " + std::string(64, '7') + " ", std::string(64, '7'), ""},
      {std::string(65, '7'), std::nullopt, "is longer than 64 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.typed));
    const NumberCheck check = CheckNumber(c.typed);
    EXPECT_EQ(check.number, c.number);
    EXPECT_EQ(check.error, c.error);
  }
}

TEST(ShortHead, CutsARefusedInputAtACharacter) {
  const std::string hanzi = "圆";  // 3 bytes: 13 of them fill 39 bytes
  std::string many, head;
  for (int i = 0; i < 20; ++i) many += hanzi;
  for (int i = 0; i < 13; ++i) head += hanzi;
  EXPECT_EQ(ShortHead(std::string(40, 'x')), std::string(40, 'x'));
  EXPECT_EQ(ShortHead(std::string(41, 'x')), std::string(40, 'x') + "...");
  EXPECT_EQ(ShortHead(many), head + "...");
  EXPECT_EQ(ShortHead("x" + many), "x" + head + "...");  // 40 bytes, the 14th hanzi cut
}

}  // namespace
}  // namespace eq::entry
