/*
 * Compares the header block built for a request, byte for byte, with blocks put together from the
 * default lines. Extra headers lead the block unchanged, and each of the three defaults is then
 * added in a fixed order unless the extra text already holds its name, colon and blank. Form lines
 * follow only for a POST that has data. The remaining tests cover raw bytes in the URL and data,
 * double-byte text in the extra headers, and the choice of method.
 */
#include <gtest/gtest.h>

#include <string>

#include "gbk_literal.h"
#include "web/detail.h"

namespace {

using eq::testing::Gbk;
using eq::web::detail::BuildRequestHeaders;
using eq::web::detail::IsPostMethod;

// Each expected line carries its own CR LF, so a whole block is plain concatenation and a missing
// or doubled line end fails the comparison.
const std::string kAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
const std::string kLanguage = "Accept-Language: zh-cn\r\n";
const std::string kUrl = "http://host/wap_result.jsp?postid=1&sub=x";
const std::string kReferer = "Referer: " + kUrl + "\r\n";
const std::string kForm = "Content-Type: application/x-www-form-urlencoded\r\n";

struct HeaderCase {
  // Becomes the last part of the test's name, so it must be unique in the list and hold only
  // letters, digits and underscores.
  const char* name;
  bool isPost;
  std::string extra;
  std::string postData;
  std::string expected;
};

class HeaderBlock : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderBlock, IsBuiltFromExtraHeadersAndTheDefaults) {
  const HeaderCase& c = GetParam();
  EXPECT_EQ(BuildRequestHeaders(kUrl, c.isPost, c.extra, c.postData), c.expected);
}

// A default is dropped on its own while the others keep their order: "REFERER: " in the extra text
// removes only the Referer line. The form lines have no such test, so for "xyz" the caller's
// length of 99 stays and a computed 3 is added. "a=1&b=2" gives 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderBlock,
    ::testing::Values(
        HeaderCase{"Defaults", false, "", "", kAccept + kReferer + kLanguage},
        HeaderCase{"GetIgnoresData", false, "", "a=1", kAccept + kReferer + kLanguage},
        HeaderCase{"PostWithData", true, "", "a=1&b=2",
                   kAccept + kReferer + kLanguage + kForm + "Content-Length: 7\r\n"},
        HeaderCase{"PostWithoutData", true, "", "", kAccept + kReferer + kLanguage},
        HeaderCase{"ExtraComesFirst", false, "X-One: 1\r\n",
                   "", "X-One: 1\r\n" + kAccept + kReferer + kLanguage},
        HeaderCase{"OwnAcceptAnyCase", false, "aCCept: text/html\r\n", "",
                   "aCCept: text/html\r\n" + kReferer + kLanguage},
        HeaderCase{"OwnReferer", false, "REFERER: http://elsewhere/\r\n", "",
                   "REFERER: http://elsewhere/\r\n" + kAccept + kLanguage},
        HeaderCase{"OwnLanguage", false, "accept-language: en\r\n", "",
                   "accept-language: en\r\n" + kAccept + kReferer},
        // "Accept-Language: " holds no "Accept: ", so the Accept line is still added.
        HeaderCase{"LanguageIsNotAccept", false, "Accept-Language: en\r\n", "",
                   "Accept-Language: en\r\n" + kAccept + kReferer},
        // The test looks for the text anywhere, a value included.
        HeaderCase{"NameInsideAValue", false, "X-Note: accept: all\r\n", "",
                   "X-Note: accept: all\r\n" + kReferer + kLanguage},
        // Without the blank the name alone does not count.
        HeaderCase{"NameWithoutBlank", false, "Accept:text/html\r\n", "",
                   "Accept:text/html\r\n" + kAccept + kReferer + kLanguage},
        HeaderCase{"FormLinesWhateverExtraHolds", true, "Content-Length: 99\r\n", "xyz",
                   "Content-Length: 99\r\n" + kAccept + kReferer + kLanguage + kForm +
                       "Content-Length: 3\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeaderBlock, RefererIsTheUrlByteForByte) {
  const std::string url = "HTTP://Host:81/" + Gbk("查询") + "?a=%E4&b=#frag";
  const std::string block = BuildRequestHeaders(url, false, "", "");
  // The leading CR LF in the search text proves that Referer starts a line of its own.
  EXPECT_NE(block.find("\r\nReferer: " + url + "\r\n"), std::string::npos);
}

TEST(HeaderBlock, ContentLengthCountsBytes) {
  // Two GBK characters take 4 bytes, and the NUL and "z" make 6. The explicit length of 2 keeps
  // the NUL, where a plain literal would end before it.
  const std::string data = Gbk("查询") + std::string("\0z", 2);
  const std::string block = BuildRequestHeaders(kUrl, true, "", data);
  EXPECT_NE(block.find("Content-Length: 6\r\n"), std::string::npos);
}

// In C1 41 the 41 is a trail byte, not the letter A, so C1 41 "CCEPT: " holds no "Accept: ".
TEST(HeaderBlock, TrailByteNeverStartsAMatch) {
  // The literal is split because A, C and E are hex digits and would otherwise be read as part of
  // the \xC1 escape.
  const std::string extra = "X: \xC1" "ACCEPT: y\r\n";
  const std::string block = BuildRequestHeaders(kUrl, false, extra, "");
  EXPECT_EQ(block, extra + kAccept + kReferer + kLanguage);
}

TEST(PostMethod, OnlyPostInAnyCaseSelectsPost) {
  for (const char* method : {"POST", "post", "PoSt"}) EXPECT_TRUE(IsPostMethod(method)) << method;
  // The whole text must match: a blank on either side or one more letter makes it no POST.
  for (const char* method : {"", "GET", "get", "PUT", "POST ", "POSTS", " post"}) {
    EXPECT_FALSE(IsPostMethod(method)) << method;
  }
}

}  // namespace
