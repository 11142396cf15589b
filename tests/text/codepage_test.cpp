// Both directions between UTF-8 and GBK. Under Wine the system's code-page functions run,
// natively iconv: the same cases hold for both.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gbk_literal.h"
#include "text/codepage.h"
#include "utf8_pieces.h"

namespace eq::text {
namespace {

using eq::testing::Gbk;

struct ConvertCase {
  const char* name;
  std::string utf8;
  std::string ansi;
};

class Utf8ToAnsiTest : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(Utf8ToAnsiTest, ConvertsToGbk) {
  const ConvertCase& c = GetParam();
  EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi);
  std::string inPlace = c.utf8;
  Utf8ToAnsiInPlace(inPlace);
  EXPECT_EQ(inPlace, c.ansi);
}

// Under Wine the ANSI code page is the system's (936 with LANG=zh_CN.UTF-8), so these also show
// that the conversion goes through GetACP and lands in GBK.
INSTANTIATE_TEST_SUITE_P(
    Text, Utf8ToAnsiTest,
    ::testing::Values(
        ConvertCase{"Hanzi", "查询结果", Gbk("查询结果")},
        ConvertCase{"FullWidthPunctuation", "！：，？", "\xA3\xA1\xA3\xBA\xA3\xAC\xA3\xBF"},
        ConvertCase{"EuroIsCodePage936", "\xE2\x82\xAC", "\x80"},
        ConvertCase{"MiddleDot", "\xC2\xB7", "\xA1\xA4"},
        ConvertCase{"NulEndsText", std::string("ab\0cd", 5), "ab"},
        ConvertCase{"NulFirst", std::string("\0ab", 3), ""},
        ConvertCase{"EmojiHasNoGbkForm", "a\xF0\x9F\x98\x80" "b", "a??b"},
        ConvertCase{"BmpCharacterGbkLacks", "a\xE1\x80\x80" "b", "a?b"},
        ConvertCase{"TruncatedSequence", "a\xE4\xB8" "b", "a?b"},
        ConvertCase{"TruncatedAtEnd", "a\xE4\xB8", "a?"},
        ConvertCase{"StrayContinuationBytes", "\x80\x80" "a", "??a"},
        ConvertCase{"NeverValidBytes", "\xFF\xC0\x80", "???"},
        ConvertCase{"InvalidBeforeNul", std::string("a\xE4\0b", 4), "a?"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8ToAnsi, LongPageConvertsWhole) {
  std::string utf8;
  std::string gbk;
  for (int i = 0; i < 300000; ++i) {
    utf8 += "中a";
    gbk += "\xD6\xD0" "a";
  }
  EXPECT_EQ(Utf8ToAnsi(utf8), gbk);
}

// Long pages are converted a piece at a time; cutting anywhere the helper allows must give the
// same text as converting the whole, invalid sequences included.
TEST(Utf8Pieces, PiecewiseConversionMatchesWhole) {
  const std::string utf8 = "a中\xF0\x9F\x98\x80" "b\xE4\xB8" "c\x80\x80\x80\x80\x80" "文\xC2\xB7z";
  const std::string whole = Utf8ToAnsi(utf8);
  for (std::size_t maxLength = 4; maxLength <= 9; ++maxLength) {
    std::string joined;
    for (std::size_t from = 0; from < utf8.size();) {
      const std::size_t end = detail::Utf8PieceEnd(utf8, from, maxLength);
      ASSERT_GT(end, from);
      ASSERT_LE(end - from, maxLength);
      joined += Utf8ToAnsi(utf8.substr(from, end - from));
      from = end;
    }
    EXPECT_EQ(joined, whole) << "pieces of at most " << maxLength << " bytes";
  }
}

// Past the first piece the text is converted into the room it came in; the pieces must join as
// the whole does, with characters and broken sequences right at the cuts.
TEST(Utf8ToAnsiInPlace, LongPageMatchesTheCopyingConversion) {
  std::string utf8;
  while (utf8.size() < (std::size_t{5} << 19)) {
    utf8 += "\xE4\xB8\xAD" "a\xF0\x9F\x98\x80" "\xE4\xB8" "b\x80\x80\xC2\xB7";
  }
  const std::string expected = Utf8ToAnsi(utf8);
  std::string inPlace = utf8;
  Utf8ToAnsiInPlace(inPlace);
  EXPECT_EQ(inPlace.size(), expected.size());
  EXPECT_TRUE(inPlace == expected);
}

TEST(GbkToUtf8, ConvertsAndReplacesWhatIsNoCharacter) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"abc\r\n", "abc\r\n"},
      {Gbk("邮政国内！"), "邮政国内！"},
      {"a\xFF\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"end \xB2", "end \xEF\xBF\xBD"},
  };
  for (const auto& [gbk, utf8] : cases) {
    SCOPED_TRACE(::testing::PrintToString(gbk));
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
  }
}

// What GBK has comes back unchanged from a trip through UTF-8.
TEST(GbkToUtf8, IsUtf8ToAnsiTurnedAround) {
  for (const std::string& gbk : {std::string("abc\r\n"), Gbk("邮政国内！"), Gbk("查询：２５家"),
                                 std::string("\x80")}) {
    SCOPED_TRACE(::testing::PrintToString(gbk));
    EXPECT_EQ(Utf8ToAnsi(GbkToUtf8(gbk)), gbk);
  }
}

}  // namespace
}  // namespace eq::text
