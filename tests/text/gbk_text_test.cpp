#include "text/gbk_text.h"

#include <gtest/gtest.h>

#include <string>

#include "gbk_literal.h"

namespace eq::text {
namespace {

using eq::testing::Gbk;

// "中" is D6 D0 and "啊" is B0 A1: their bytes let a needle hide on a trail byte.
struct FindCase {
  const char* name;
  std::string text;
  std::string needle;
  std::size_t expected;
};

class FindTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindTest, FindsOnlyAtCharacterBoundaries) {
  const FindCase& c = GetParam();
  EXPECT_EQ(Find(c.text, c.needle), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindTest,
    ::testing::Values(
        FindCase{"AsciiMatch", "abcabc", "ca", 2},
        FindCase{"CaseSensitive", "ABCabc", "abc", 3},
        FindCase{"EmptyText", "", "a", npos},
        FindCase{"EmptyNeedle", "abc", "", npos},
        FindCase{"NeedleLongerThanText", "ab", "abc", npos},
        FindCase{"NeedleAtEnd", "xxab", "ab", 2},
        FindCase{"HanziMatch", Gbk("快递查询"), Gbk("查询"), 4},
        // D6 D0 B0 A1: "\xD0\xB0" sits across two characters and must not match.
        FindCase{"AcrossCharacters", Gbk("中啊"), "\xD0\xB0", npos},
        // "@" (0x40) is a valid GBK trail byte: 81 40 is one character.
        FindCase{"AsciiTrailByteSkipped", "\x81\x40@", "@", 2},
        FindCase{"OnlyOnTrailByte", "\x81\x40", "@", npos},
        FindCase{"LoneLeadByteAtEnd", "ab\xB0", "\xB0", 2},
        FindCase{"AfterLongAsciiRun", std::string(37, 'x') + "\x81" "ab" + "ab", "ab", 40},
        FindCase{"AsciiRunEndingInLead", std::string(15, 'y') + "\x81y" + "y", "y", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindFrom, StartsAtGivenBoundary) {
  EXPECT_EQ(Find("abab", "ab", 1), 2u);
  EXPECT_EQ(Find("abab", "ab", 4), npos);
  EXPECT_EQ(Find("abab", "ab", 9), npos);
}

TEST(FindScale, TrailByteAmbiguityResolvedFarFromStart) {
  // A long run of double-byte characters whose trail bytes equal the needle: only the real
  // single-byte "@" at the end matches, at the right offset.
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "\x81@";
  text += "@";
  EXPECT_EQ(Find(text, "@"), 200000u);
}

struct ReplaceCase {
  const char* name;
  std::string text, oldText, newText, expected;
};

class ReplaceAllTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllTest, ReplacesEveryMatch) {
  const ReplaceCase& c = GetParam();
  EXPECT_EQ(ReplaceAll(c.text, c.oldText, c.newText), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAllTest,
    ::testing::Values(
        ReplaceCase{"Simple", "a<p>b<p>", "<p>", "\r\n", "a\r\nb\r\n"},
        ReplaceCase{"ToNothing", "a&middot;b", "&middot;", "", "ab"},
        ReplaceCase{"NoOverlap", "aaaa", "aa", "b", "bb"},
        ReplaceCase{"OddOverlap", "aaa", "aa", "b", "ba"},
        ReplaceCase{"InsertedNotRescanned", "ab", "a", "aa", "aab"},
        ReplaceCase{"EmptyText", "", "a", "b", ""},
        ReplaceCase{"EmptyOld", "abc", "", "x", "abc"},
        ReplaceCase{"OldLongerThanText", "ab", "abc", "x", "ab"},
        ReplaceCase{"NoMatch", "abc", "d", "x", "abc"},
        ReplaceCase{"TrailByteNotReplaced", "\x81@@", "@", "!", "\x81@!"},
        ReplaceCase{"Hanzi", Gbk("查询查询"), Gbk("询"), "x", Gbk("查x查x")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplaceAllScale, ManyMatchesInLargeText) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "<p>ab";
  const std::string result = ReplaceAll(text, "<p>", "\r\n");
  EXPECT_EQ(result.size(), 200000u * 4);
  EXPECT_EQ(Find(result, "<p>"), npos);
  EXPECT_EQ(result.substr(0, 8), "\r\nab\r\nab");
}

TEST(FirstLine, UpToFirstCrLf) {
  EXPECT_EQ(FirstLine("one\r\ntwo\r\n"), "one");
  EXPECT_EQ(FirstLine("one"), "one");
  EXPECT_EQ(FirstLine("\r\ntwo"), "");
  EXPECT_EQ(FirstLine(""), "");
  EXPECT_EQ(FirstLine("a\nb\rc"), "a\nb\rc");
  // 81 0D is one character, so its 0D does not start a line break.
  EXPECT_EQ(FirstLine("a\x81\r\nb\r\nc"), "a\x81\r\nb");
}

TEST(ToHalfWidth, FullWidthFormsBecomeAscii) {
  EXPECT_EQ(ToHalfWidth(Gbk("！：，？ＡＺａｚ０９")), "!:,?AZaz09");
  EXPECT_EQ(ToHalfWidth("\xA3\xA1\xA3\xFE"), "!~");
  // The full-width space is not in row A3, and hanzi stay as they are.
  EXPECT_EQ(ToHalfWidth(Gbk("　中")), Gbk("　中"));
  // A3 as a trail byte is not a lead: 81 A3 A1 A1 is two characters.
  EXPECT_EQ(ToHalfWidth("\x81\xA3\xA1\xA1"), "\x81\xA3\xA1\xA1");
  EXPECT_EQ(ToHalfWidth("ab\xA3"), "ab\xA3");
  EXPECT_EQ(ToHalfWidth(""), "");
}

TEST(CharLength, LeadByteTakesTheNextByte) {
  EXPECT_EQ(CharLength("a", 0), 1u);
  EXPECT_EQ(CharLength("\x81\x40", 0), 2u);
  EXPECT_EQ(CharLength("\x81", 0), 1u);
}

}  // namespace
}  // namespace eq::text
