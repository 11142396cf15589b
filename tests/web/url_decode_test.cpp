#include <gtest/gtest.h>

#include <string>

#include "gbk_literal.h"
#include "web/web.h"

namespace eq::web {
namespace {

struct DecodeCase {
  const char* name;
  std::string input;
  std::string expected;
};

class UrlDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(UrlDecodeTest, ResolvesEscapesThenConverts) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(UrlDecode(c.input), c.expected);
}

// An ill-formed byte becomes "?" in the UTF-8 step. A three-byte lead is kept two bytes from
// the end: Wine's converter swallows the rest of the text when a lead has too few bytes left.
INSTANTIATE_TEST_SUITE_P(
    Escapes, UrlDecodeTest,
    ::testing::Values(
        DecodeCase{"Letters", "%41%42c", "ABc"},
        DecodeCase{"LowerHexPlus", "%2b", "+"},
        DecodeCase{"UpperHexPlus", "%2B", "+"},
        DecodeCase{"PlusStays", "a+b", "a+b"},
        DecodeCase{"Utf8Hanzi", "%e4%b8%ad%e6%96%87", "\xD6\xD0\xCE\xC4"},
        DecodeCase{"MixedEscapedAndRaw", "%e4%b8\xad" "\xe6\x96%87", "\xD6\xD0\xCE\xC4"},
        DecodeCase{"NulAddsNothing", "x%00y", "xy"},
        DecodeCase{"Empty", "", ""},
        DecodeCase{"PlainAscii", "<p>a=b&c;d?e</p>\r\n", "<p>a=b&c;d?e</p>\r\n"},
        DecodeCase{"PercentAtEnd", "%", "?"},
        DecodeCase{"OneDigitAtEnd", "%4", ">"},
        DecodeCase{"NonHexPair", "%zzA", "?A"},
        DecodeCase{"NonHexFirst", "%g1AB", "?AB"},
        DecodeCase{"PercentTakesPercent", "%%41xy", "?1xy"},
        DecodeCase{"PercentTakesAnyBytes", "a%\r\nb", "a?b"}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes that odd escapes make show through the UTF-8 step by what they join: DE is the lead
// of a two-byte character and E1 of a three-byte one, so each takes its continuation bytes into
// one character (that GBK lacks) instead of leaving them stray.
TEST(UrlDecode, OddEscapeValuesAreBytesOfTheText) {
  EXPECT_EQ(UrlDecode("%zz%80A"), "?A");
  EXPECT_EQ(UrlDecode("%g1%80%80A"), "?A");
  // "%%B" is one escape (byte EB), so the "8" behind it is copied.
  EXPECT_EQ(UrlDecode("%%B8%BF"), "?8?");
}

}  // namespace
}  // namespace eq::web
