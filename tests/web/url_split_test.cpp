#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gbk_literal.h"
#include "web/web.h"

namespace eq::web {
namespace {

using eq::testing::Gbk;

struct SplitCase {
  const char* name;
  std::string url;
  std::string host;
  // Signed and not held to the valid TCP range, since the number is handed on as read: "-81" gives
  // -81 and an oversized value gives the 32-bit limit.
  std::int32_t port;
  // Kept byte for byte with query, fragment, escapes and letter case, unlike the server name,
  // which is lowered. A URL without a path gives "/".
  std::string path;
};

class SplitUrlTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitUrlTest, CutsServerPortAndPath) {
  const SplitCase& c = GetParam();
  const UrlParts parts = SplitUrl(c.url);
  EXPECT_EQ(parts.host, c.host);
  EXPECT_EQ(parts.port, c.port);
  EXPECT_EQ(parts.path, c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SplitUrlTest,
    ::testing::Values(
        SplitCase{"PortAndQuery", "http://Server:8080/a/b?c=1", "server", 8080, "/a/b?c=1"},
        SplitCase{"UpperCaseScheme", "HTTP://server", "server", 80, "/"},
        SplitCase{"NoScheme", "server/x", "server", 80, "/x"},
        SplitCase{"NoSchemeWithPort", "server:81", "server", 81, "/"},
        SplitCase{"ColonInPath", "http://server/a:b", "server", 80, "/a:b"},
        SplitCase{"EmptyPortText", "http://server:/x", "server", 0, "/x"},
        SplitCase{"PortStopsAtLetter", "http://server:8a/x", "server", 8, "/x"},
        SplitCase{"OtherScheme", "https://server/x", "https", 0, "//server/x"},
        SplitCase{"EmptyServer", "http:///x", "", 80, "/x"},
        SplitCase{"Empty", "", "", 80, "/"},
        SplitCase{"MixedCaseScheme", "hTtP://a.B.c/P?Q#F", "a.b.c", 80, "/P?Q#F"},
        SplitCase{"SecondColonInServer", "http://h:81:82/", "h", 81, "/"},
        SplitCase{"PathKeepsPercentAndCase", "http://h/%41B?x=%2F", "h", 80, "/%41B?x=%2F"}),
    [](const auto& info) { return std::string(info.param.name); });

// "\x81\x2F" and "\x81\x3A" are double-byte characters whose trail bytes are "/" and ":"; a
// trail byte in A..Z keeps its case.
INSTANTIATE_TEST_SUITE_P(
    DoubleByteServer, SplitUrlTest,
    ::testing::Values(
        SplitCase{"TrailSlashIsNoSeparator", "http://a\x81/b/c", "a\x81/b", 80, "/c"},
        SplitCase{"TrailColonIsNoSeparator", "http://a\x81:b:99/", "a\x81:b", 99, "/"},
        SplitCase{"TrailLetterKeepsCase", "http://X\x81Y/", "x\x81Y", 80, "/"},
        SplitCase{"HanziHost", Gbk("http://快递.Cn/q"), Gbk("快递.cn"), 80, "/q"},
        SplitCase{"LeadByteEndsUrl", "host\x81", "host\x81", 80, "/"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PortCase {
  const char* name;
  // Must hold no slash, because the path would start there and cut the number short.
  std::string portText;
  std::int32_t port;
};

class PortTest : public ::testing::TestWithParam<PortCase> {};

// The longest leading part that forms a number counts and the rest is ignored; with no such part
// the port is 0.
TEST_P(PortTest, ReadsLikeStrtodAndCutsTowardZero) {
  const PortCase& c = GetParam();
  EXPECT_EQ(SplitUrl("http://h:" + c.portText + "/p").port, c.port);
}

// The value is read as a double first and then cut: "8080e-2" is 80.8 and gives 80, while
// "80.99999999999999999999" has already rounded to 81. "0x1.8p4" is 1.5 times 16, so 24. An
// exponent without digits is left unread, as in "81e+". Results outside 32 bits, infinities
// included, stop at the nearer limit, and nan gives 0. The lower limit is written as a subtraction
// because 2147483648 does not fit a 32-bit int. The very long texts show that neither the digit
// count nor a huge exponent upsets the result.
INSTANTIATE_TEST_SUITE_P(
    Numbers, PortTest,
    ::testing::Values(
        PortCase{"LeadingBlanks", " \t\v\f8080", 8080},
        PortCase{"PlusSign", "+81", 81},
        PortCase{"MinusSign", "-81", -81},
        PortCase{"Fraction", "80.9", 80},
        PortCase{"NegativeFraction", "-80.9", -80},
        PortCase{"LeadingPoint", ".5", 0},
        PortCase{"TrailingPoint", "81.", 81},
        PortCase{"Exponent", "8.08e3", 8080},
        PortCase{"UpperExponent", "1E2", 100},
        PortCase{"NegativeExponent", "8080e-2", 80},
        PortCase{"IncompleteExponent", "81e", 81},
        PortCase{"IncompleteSignedExponent", "81e+", 81},
        PortCase{"Hex", "0x1F90", 8080},
        PortCase{"HexFractionAndExponent", "0x1.8p4", 24},
        PortCase{"HexPrefixOnly", "0x", 0},
        PortCase{"HexPrefixThenNonDigit", "0xg", 0},
        PortCase{"HexSignAfterPrefix", "0x-5", 0},
        PortCase{"DoubleSign", "+-5", 0},
        PortCase{"SignThenBlank", "- 5", 0},
        PortCase{"NotANumber", "abc", 0},
        PortCase{"Nan", "nan", 0},
        PortCase{"Infinity", "inf", 2147483647},
        PortCase{"NegativeInfinity", "-Infinity", -2147483647 - 1},
        PortCase{"RoundsToNextInteger", "80.99999999999999999999", 81},
        PortCase{"JustInRange", "2147483647.9", 2147483647},
        PortCase{"AboveRange", "2147483648", 2147483647},
        PortCase{"BelowRange", "-2147483649", -2147483647 - 1},
        PortCase{"BeyondDouble", "1e400", 2147483647},
        PortCase{"NegativeBeyondDouble", "-0.00001e99999999999999999999", -2147483647 - 1},
        PortCase{"BelowSmallestDouble", "123e-400", 0},
        PortCase{"HexBeyondDouble", "0x1p99999", 2147483647},
        PortCase{"HexBelowSmallestDouble", "0x0.0001p-99999", 0},
        PortCase{"ManyLeadingZeros", std::string(500, '0') + "81", 81},
        PortCase{"ManyDigits", std::string(500, '9'), 2147483647}),
    [](const auto& info) { return std::string(info.param.name); });

// Full-width digits, sign and point count once made half-width; other GBK text ends the number.
INSTANTIATE_TEST_SUITE_P(
    FullWidth, PortTest,
    ::testing::Values(
        PortCase{"Digits", Gbk("８０８０"), 8080},
        PortCase{"MixedWidths", Gbk("8０８1"), 8081},
        PortCase{"SignAndPoint", Gbk("－８１．５"), -81},
        PortCase{"HanziEndsNumber", Gbk("81端口"), 81},
        PortCase{"HanziFirst", Gbk("端口81"), 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace eq::web
