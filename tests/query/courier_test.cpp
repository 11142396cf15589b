#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "gbk_literal.h"
#include "query/courier_words.h"
#include "query/query.h"
#include "text/codepage.h"

namespace eq::query {
namespace {

using eq::testing::Gbk;
using eq::testing::Utf8;

struct CourierRow {
  const char* name;      // UTF-8, for reading
  const char* gbkCodes;  // the characters' GBK codes, lead byte first
  const char* code;
};

// Bytes from "D4B2 CDA8"; "(ASCII)" stands for the UTF-8 name itself.
std::string BytesOf(const CourierRow& row) {
  if (std::string(row.gbkCodes) == "(ASCII)") return row.name;
  std::string bytes;
  std::istringstream codes(row.gbkCodes);
  std::string code;
  while (codes >> code) {
    const int value = std::stoi(code, nullptr, 16);
    bytes += static_cast<char>(value >> 8);
    bytes += static_cast<char>(value & 0xFF);
  }
  return bytes;
}

constexpr CourierRow kRows[kCourierCount] = {
    {"EMS", "(ASCII)", "ems"},
    {"圆通", "D4B2 CDA8", "yuantong"},
    {"韵达", "D4CF B4EF", "yunda"},
    {"申通", "C9EA CDA8", "shentong"},
    {"顺丰", "CBB3 B7E1", "shunfeng"},
    {"中通", "D6D0 CDA8", "zhongtong"},
    {"天天", "CCEC CCEC", "tiantian"},
    {"速尔", "CBD9 B6FB", "suer"},
    {"宅急送", "D5AC BCB1 CBCD", "zhaijisong"},
    {"急先达", "BCB1 CFC8 B4EF", "jixianda"},
    {"全际通", "C8AB BCCA CDA8", "quanjitong"},
    {"全一快递", "C8AB D2BB BFEC B5DD", "quanyikuaidi"},
    {"中邮物流", "D6D0 D3CA CEEF C1F7", "zhongyouwuliu"},
    {"万家物流", "CDF2 BCD2 CEEF C1F7", "wanjiawuliu"},
    {"百福东方", "B0D9 B8A3 B6AB B7BD", "baifudongfang"},
    {"天地华宇", "CCEC B5D8 BBAA D3EE", "tiandihuayu"},
    {"联邦快递", "C1AA B0EE BFEC B5DD", "lianbangkuaidi"},
    {"三态速递", "C8FD CCAC CBD9 B5DD", "santaisudi"},
    {"盛辉物流", "CAA2 BBD4 CEEF C1F7", "shenghuiwuliu"},
    {"中铁物流", "D6D0 CCFA CEEF C1F7", "zhongtiewuliu"},
    {"快捷速递", "BFEC BDDD CBD9 B5DD", "kuaijiesudi"},
    {"新邦物流", "D0C2 B0EE CEEF C1F7", "xinbangwuliu"},
    {"信丰物流", "D0C5 B7E1 CEEF C1F7", "xinfengwuliu"},
    {"越丰物流", "D4BD B7E1 CEEF C1F7", "yuefengwuliu"},
    {"远成物流", "D4B6 B3C9 CEEF C1F7", "yuanchengwuliu"},
    {"邮政国内", "D3CA D5FE B9FA C4DA", "youzhengguonei"},
};

TEST(CourierCatalogueTest, HoldsTheDisplayNamesInRowOrder) {
  for (std::size_t row = 0; row < kCourierCount; ++row) {
    EXPECT_EQ(CourierCatalogue[row], BytesOf(kRows[row])) << "row " << row << " "
                                                          << kRows[row].name;
    EXPECT_EQ(CourierCatalogue[row], Gbk(kRows[row].name)) << "row " << row;
  }
  EXPECT_EQ(CourierCatalogue.back(), kDomesticPostName);
}

TEST(CourierCodeTest, EveryRowGivesItsCode) {
  for (std::size_t row = 0; row < kCourierCount; ++row) {
    EXPECT_EQ(CourierCode(CourierCatalogue[row]), kRows[row].code)
        << "row " << row << " " << Utf8(CourierCatalogue[row]);
  }
}

TEST(CourierWordsTest, TheWindowsNamesAndTheirCodesInUtf8) {
  for (std::size_t row = 0; row < kCourierCount; ++row) {
    SCOPED_TRACE(kRows[row].name);
    EXPECT_EQ(kCourierWords[row].name, text::GbkToUtf8(CourierCatalogue[row]));
    EXPECT_EQ(kCourierWords[row].code, CourierCode(CourierCatalogue[row]));
    // An abbreviation names one courier: it is no other's code or abbreviation.
    const std::string_view abbreviation = kCourierWords[row].abbreviation;
    if (abbreviation.empty()) continue;
    for (std::size_t other = 0; other < kCourierCount; ++other) {
      EXPECT_NE(kCourierWords[other].code, abbreviation);
      if (other != row) {
        EXPECT_NE(kCourierWords[other].abbreviation, abbreviation);
      }
    }
  }
}

TEST(CourierWordsTest, CodesAndNamesEachWay) {
  EXPECT_EQ(RowOfCode("ems"), 0);
  EXPECT_EQ(RowOfCode("youzhengguonei"), 25);
  EXPECT_EQ(RowOfCode("EMS"), std::nullopt);  // the site's spelling only
  EXPECT_EQ(RowOfCode(""), std::nullopt);
  EXPECT_EQ(NameOfCode("zhongyouwuliu"), "中邮物流");
  EXPECT_EQ(NameOfCode("nosuch"), "nosuch");
  const std::pair<std::string_view, std::string_view> stems[] = {
      {"顺丰快递", "顺丰"}, {"中邮物流", "中邮"}, {"圆通速递", "圆通"}, {"顺丰速运", "顺丰"},
      {"圆通", "圆通"},     {"快递", ""},         {"快递顺丰", "快递顺丰"}, {"", ""},
  };
  for (const auto& [name, stem] : stems) EXPECT_EQ(NameStem(name), stem) << name;
}

struct CodeCase {
  const char* name;
  std::string displayName;
  std::string expected;
};

class CourierCodeCases : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CourierCodeCases, FollowsTheFirstCharacter) {
  EXPECT_EQ(CourierCode(GetParam().displayName), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CourierCodeCases,
    ::testing::Values(
        CodeCase{"Empty", "", ""},
        // A hanzi first: only the hanzi count.
        CodeCase{"HanziThenLatin", Gbk("圆通") + "EMS 1", "yuantong"},
        // Anything else: capitals lowered, spaces and hanzi kept as they are.
        CodeCase{"LatinThenHanzi", "DHL " + Gbk("快递"), "dhl " + Gbk("快递")},
        CodeCase{"SpaceFirst", " " + Gbk("圆通"), " " + Gbk("圆通")},
        // 81 41: the trail byte is "A" and belongs to its character.
        CodeCase{"TrailByteLooksLikeCapital", "X\x81\x41Y", "x\x81\x41y"},
        CodeCase{"LoneLeadAtEnd", "AB\xB0", "ab\xB0"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace eq::query
