#include <gtest/gtest.h>

#include <string>

#include "gbk_literal.h"
#include "query/query.h"

namespace eq::query {
namespace {

using eq::testing::Gbk;

const std::string kSub = "\xB2\xE9\xD1\xAF";  // 查询, raw GBK

TEST(BuildQueryUrl, NormalCourierForm) {
  EXPECT_EQ(BuildQueryUrl("wap.example.com", 4821, "yuantong", "1234567890", "ignored"),
            "http://wap.example.com/wap_result.jsp?rand=4821&id=yuantong&fromWeb=null"
            "&postid=1234567890&sub=" + kSub);
}

TEST(BuildQueryUrl, DomesticPostFormCarriesTheCaptchaCode) {
  EXPECT_EQ(BuildQueryUrl("wap.example.com", 4821, "youzhengguonei", "1234567890", "ab12"),
            "http://wap.example.com/wap_result.jsp?rand=4821&id=youzhengguonei&fromWeb="
            "&postid=1234567890&valicode=ab12&sub=" + kSub);
}

TEST(BuildQueryUrl, EmptyValuesStayAsEmptyKeys) {
  EXPECT_EQ(BuildQueryUrl("h", 0, "youzhengguonei", "", ""),
            "http://h/wap_result.jsp?rand=0&id=youzhengguonei&fromWeb=&postid=&valicode=&sub=" +
                kSub);
  EXPECT_EQ(BuildQueryUrl("h", 9999, "ems", "", "x"),
            "http://h/wap_result.jsp?rand=9999&id=ems&fromWeb=null&postid=&sub=" + kSub);
}

TEST(BuildQueryUrl, TypedValuesCannotAddKeysOrBreakTheRequestLine) {
  const std::string url =
      BuildQueryUrl("h", 1, "youzhengguonei", "1&id=x#y", " ab12 \r\nHost: evil");
  EXPECT_EQ(url,
            "http://h/wap_result.jsp?rand=1&id=youzhengguonei&fromWeb=&postid=1%26id%3Dx%23y"
            "&valicode=%20ab12%20%0D%0AHost%3A%20evil&sub=" + kSub);
}

TEST(EscapeQueryValue, EncodesEveryByteButUnreservedOnes) {
  struct Case {
    std::string value;
    std::string escaped;
  };
  const Case cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"&=#%+?/ ", "%26%3D%23%25%2B%3F%2F%20"},
      {"\r\n\t", "%0D%0A%09"},
      {std::string("a\0b", 3), "a%00b"},
      {Gbk("查询"), "%B2%E9%D1%AF"},
      {"\xA1\xA1" "1", "%A1%A11"},
      {"\x7F\xFF", "%7F%FF"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeQueryValue(c.value), c.escaped) << "case " << (&c - cases);
  }
}

TEST(RemoveTrailingSpaces, RemovesAsciiAndFullWidthSpacesAtTheEndOnly) {
  const std::string fw = "\xA1\xA1";  // full-width space
  struct Case {
    std::string number;
    std::string expected;
  };
  const Case cases[] = {
      {fw + "12 34" + fw, fw + "12 34"},
      {"123  " + fw + " " + fw, "123"},
      {" " + fw + "  ", ""},
      {"", ""},
      {"  12", "  12"},
      {"ab\xA1", "ab\xA1"},  // a lone lead byte at the end is no space
      // A1 as the trail byte of 啊 (B0 A1) never pairs with what follows it.
      {Gbk("啊") + fw, Gbk("啊")},
      {Gbk("啊") + "\xA1", Gbk("啊") + "\xA1"},
      {fw + "\xA1", fw + "\xA1"},
      // A lead byte takes the byte after it, whatever it is: "\xA1 " is one character.
      {"1\xA1 ", "1\xA1 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RemoveTrailingSpaces(c.number), c.expected) << "case " << (&c - cases);
  }
}

TEST(CaptchaUrl, AlwaysTheSameImageRequest) {
  EXPECT_EQ(CaptchaUrl("wap.example.com"),
            "http://wap.example.com/images?id=11&type=youzhengguonei&random=99999");
}

}  // namespace
}  // namespace eq::query
