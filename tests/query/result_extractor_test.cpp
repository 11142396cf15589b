/*
 * Checks how a courier's answer page, held as GBK bytes, is turned into an outcome and then into
 * the text a user sees. Page texts are mostly written in UTF-8, converted by Gbk before the call,
 * and the results go back through Utf8 for comparison. Recognise yields the kind with its lines,
 * hint or page, Extract gives the same outcome as display text, and TextBetween is the cut from
 * one marker to another. The tables pin down the order in which markers are tried and what
 * incomplete pages give.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gbk_literal.h"
#include "query/query.h"
#include "support/fixed_texts.h"

namespace eq::query {
namespace {

using eq::testing::Gbk;
using eq::testing::Utf8;

// Kept in GBK, because Extract returns GBK and the fallback tests compare its bytes without
// converting them.
const std::string kFallback = Gbk(eq::testing::kFallbackUtf8);

TEST(Extract, WorkedExampleGivesStatusLines) {
  const std::string page = Gbk(
      "<html><body>\r\n"
      "<p><strong>查询结果如下所示：</strong></p><p>2013-01-30 10:00&middot;已签收</p>"
      "<p>2013-01-29 08:00&middot;到达北京</p><p>收藏本站</p>\r\n"
      "</body></html>");
  // The "</strong></p>" right behind the heading adds no blank line in front. Each status line's
  // "</p>" becomes CR LF, "<p>" and "&middot;" vanish, and the "<p>" in front of the end marker
  // leaves nothing behind.
  EXPECT_EQ(Utf8(Extract(page)), "2013-01-30 10:00已签收\r\n2013-01-29 08:00到达北京\r\n");
}

TEST(Extract, ResultKeepsOnlyFirstLineOfBlockAndOnlyKnownTags) {
  // "<br />" is the one spelling of the break that becomes CR LF; other tags and entities stay.
  const std::string page = Gbk(
      "查询结果如下所示：</strong></p><p>a<br />b<br>c<BR />d<br/>e&nbsp;<strong>f</p>\r\n"
      "<p>second line</p>收藏本站");
  // The block is cut at its first CR LF, so "second line" is lost although it stands before the
  // end marker.
  EXPECT_EQ(Utf8(Extract(page)), "a\r\nb<br>c<BR />d<br/>e&nbsp;<strong>f\r\n");
}

TEST(Extract, ReplacementsDoNotRescanWhatTheyMade) {
  // Removing "&middot;" joins "</p" and ">" into a new "</p>", which then becomes a break;
  // removing "<p>" must not glue a "<" and "p>" into a tag that is scanned again.
  const std::string page = Gbk("查询结果如下所示：x</p&middot;>y<<p>p>z收藏本站");
  // In "y<<p>p>z" the inner "<p>" goes, and the "<" and "p>" left around it stay as the text
  // "<p>".
  EXPECT_EQ(Utf8(Extract(page)), "x\r\ny<p>z");
}

// The name becomes the suffix of the generated test, so it must be unique in its table and made of
// letters and digits.
struct PageCase {
  const char* name;
  std::string page;     // UTF-8 for readability
  std::string display;  // UTF-8
};

class ExtractPageTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(ExtractPageTest, RecognisesPageByFirstMarkerInOrder) {
  const PageCase& c = GetParam();
  EXPECT_EQ(Utf8(Extract(Gbk(c.page))), c.display);
}

// The hint starts behind the comma and needs its end marker: no-record takes the full-width comma,
// wrong-number the ASCII one, and with the other comma or no end the hint is dropped but the
// complaint stays. Cases named "Before" hold two markers and show that page order doesn't matter.
// A result heading that lacks its colon, end marker or content gives an empty text, not the
// fallback.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractPageTest,
    ::testing::Values(
        PageCase{"BadInput", "<p>请您正确填写快递单号</p>", "请您正确填写快递单号！"},
        PageCase{"NoRecordWithHint",
                 "<p>此单号无记录，请核对<a href='http://h/x'>帮助</a>后再试</p><p>"
                 "或联系客服>></a></p><p>还没有解决问题？</p>",
                 "此单号无记录！\r\n请核对http://h/x帮助</a>后再试\r\n或联系客服"},
        PageCase{"NoRecordHintEndMissing", "此单号无记录，请核对", "此单号无记录！\r\n"},
        PageCase{"NoRecordOtherComma", "此单号无记录,请核对>></a></p><p>还没有解决问题？",
                 "此单号无记录！\r\n"},
        PageCase{"WrongNumberWithHint",
                 "单号不正确,请<a href='/help'>查看</a>>></a></p><p>还没有解决问题？",
                 "单号不正确！\r\n请/help查看</a>"},
        PageCase{"WrongNumberFullWidthComma", "单号不正确，x>></a></p><p>还没有解决问题？",
                 "单号不正确！\r\n"},
        PageCase{"Blocked", "您的IP地址被禁止访问", "您的IP地址被禁止访问！"},
        PageCase{"Captcha", "验证码错误", "验证码错误！请重新输入！"},
        PageCase{"ResultBeforeCaptcha", "验证码错误 查询结果如下所示：<p>a</p>收藏本站", "a\r\n"},
        PageCase{"BadInputBeforeNoRecord", "此单号无记录 请您正确填写快递单号",
                 "请您正确填写快递单号！"},
        PageCase{"NoRecordBeforeWrongNumber",
                 "单号不正确,甲>></a></p><p>还没有解决问题？ 此单号无记录，乙>></a></p><p>还没有解决问题？",
                 "此单号无记录！\r\n乙"},
        PageCase{"BlockedBeforeCaptcha", "验证码错误 您的IP地址被禁止访问", "您的IP地址被禁止访问！"},
        PageCase{"HeadingWithoutColon", "查询结果如下所示<p>a</p>收藏本站", ""},
        PageCase{"ResultEndMissing", "查询结果如下所示：<p>a</p>", ""},
        PageCase{"ResultEndRightBehindStart", "查询结果如下所示：收藏本站", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Extract, UnknownPageShownWholeBehindFallback) {
  // With an empty page nothing follows the fallback.
  EXPECT_EQ(Extract(""), kFallback);
  const std::string page = Gbk("<html>502 网关错误 &middot; <p>x</p>\r\n</html>");
  // The page is appended byte for byte, so its "&middot;", tags and line ends are not replaced as
  // they would be in a result.
  EXPECT_EQ(Extract(page), kFallback + page);
}

TEST(Extract, MarkerHiddenInDoubleByteCharactersIsNotFound) {
  // "验证码错误" in GBK preceded by a lone lead byte: every pair is shifted by one byte, so the
  // marker's bytes sit on trail-lead boundaries only.
  const std::string page = "\x81" + Gbk("验证码错误");
  // A plain byte search would find the marker at offset 1. Read in pairs from offset 0, the eleven
  // bytes never start a character there.
  EXPECT_EQ(Extract(page), kFallback + page);
}

// The kind is told from the page once; Extract's text is the same outcome formatted.
struct KindCase {
  const char* name;
  std::string page;  // UTF-8
  Kind kind;
};

class RecogniseTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(RecogniseTest, TellsTheKindFromThePage) {
  const KindCase& c = GetParam();
  EXPECT_EQ(Recognise(Gbk(c.page)).kind, c.kind);
}

// IncompleteResult separates pages for which Extract gives just an empty text. The heading alone
// rules out the complaints, even without its colon; a Result also needs some text in the block's
// first line. "</p><p></p><p>a</p>" qualifies through its later "a", while a block of bare tags
// does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecogniseTest,
    ::testing::Values(
        KindCase{"Result", "<p><strong>查询结果如下所示：</strong></p><p>a</p><p>收藏本站</p>",
                 Kind::Result},
        KindCase{"BadInput", "<p>请您正确填写快递单号</p>", Kind::BadInput},
        KindCase{"NoRecord", "此单号无记录，请核对>></a></p><p>还没有解决问题？", Kind::NoRecord},
        KindCase{"WrongNumber", "单号不正确,请检查>></a></p><p>还没有解决问题？", Kind::WrongNumber},
        KindCase{"Blocked", "您的IP地址被禁止访问", Kind::Blocked},
        KindCase{"CaptchaWrong", "验证码错误", Kind::CaptchaWrong},
        KindCase{"NewLayout", "<html>new layout</html>", Kind::Unrecognised},
        KindCase{"Empty", "", Kind::Unrecognised},
        // A result next to another marker is still a result, and a complaint's text in front
        // of an incomplete result does not make it a complaint.
        KindCase{"ResultBesideCaptchaMarker", "验证码错误 查询结果如下所示：<p>a</p>收藏本站",
                 Kind::Result},
        KindCase{"CutShortBesideNoRecord", "此单号无记录 查询结果如下所示：</strong></p><p>a</p>",
                 Kind::IncompleteResult},
        KindCase{"EndMissing", "查询结果如下所示：</strong></p><p>2013-01-28 已收件</p>",
                 Kind::IncompleteResult},
        KindCase{"HeadingWithoutColon", "查询结果如下所示<p>a</p>收藏本站", Kind::IncompleteResult},
        KindCase{"EmptyBlock", "查询结果如下所示：收藏本站", Kind::IncompleteResult},
        KindCase{"OnlyTags", "查询结果如下所示：</strong></p><p></p><p>收藏本站",
                 Kind::IncompleteResult},
        KindCase{"FirstLineEmpty", "查询结果如下所示：\r\n<p>a</p>收藏本站", Kind::IncompleteResult},
        KindCase{"LaterLineCounts", "查询结果如下所示：</p><p></p><p>a</p>收藏本站", Kind::Result}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Recognise, KeepsLinesHintAndPage) {
  const Outcome result =
      Recognise(Gbk("查询结果如下所示：</strong></p><p>一</p><p></p><p>二<br />三</p>收藏本站"));
  // The empty paragraph survives as an empty line and "<br />" splits its paragraph in two. The
  // final break adds no fifth element; it is kept in endsWithLineBreak instead.
  EXPECT_EQ(result.lines, (std::vector<std::string>{Gbk("一"), "", Gbk("二"), Gbk("三")}));
  EXPECT_TRUE(result.endsWithLineBreak);
  // Here text follows the last break, so the flag must be false or the display text would gain a
  // CR LF.
  EXPECT_FALSE(Recognise(Gbk("查询结果如下所示：<p>一</p>二收藏本站")).endsWithLineBreak);

  const Outcome noRecord =
      Recognise(Gbk("此单号无记录，甲</p><p><a href='http://x/'>乙>></a></p><p>还没有解决问题？"));
  // A hint gets the same break and tag replacements as a result, and the link's address stays in
  // front of its caption.
  EXPECT_EQ(Utf8(noRecord.hint), "甲\r\nhttp://x/乙");
  EXPECT_TRUE(noRecord.lines.empty());

  const Outcome unknown = Recognise(Gbk("<p>改版了</p>"));
  EXPECT_EQ(Utf8(unknown.page), "<p>改版了</p>");
}

TEST(DisplayText, NoAnswerIsTheBareFallback) {
  // A default Outcome has no page to append, so its text equals that of an empty page.
  EXPECT_EQ(DisplayText(Outcome{}), kFallback);
}

// These strings reach TextBetween unconverted, so a case with Chinese text has to call Gbk itself.
struct BetweenCase {
  const char* name;
  std::string text;
  std::string start;
  std::string end;
  std::string between;
};

class TextBetweenTest : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(TextBetweenTest, CutsBehindFirstStartBeforeFirstEnd) {
  const BetweenCase& c = GetParam();
  EXPECT_EQ(TextBetween(c.text, c.start, c.end), c.between);
}

// The end is searched behind the start marker: in "|a|b|" the first bar opens and the second
// closes, giving "a". A missing marker and an empty start both give an empty string, which can't
// be told from an empty cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextBetweenTest,
    ::testing::Values(
        BetweenCase{"Simple", "a[x]b", "[", "]", "x"},
        BetweenCase{"FirstStartFirstEndBehindIt", "]a[x]y[z]", "[", "]", "x"},
        BetweenCase{"EndRightBehindStart", "a[]b", "[", "]", ""},
        BetweenCase{"EndMissing", "a[xb", "[", "]", ""},
        BetweenCase{"EndOnlyBeforeStart", "]a[x", "[", "]", ""},
        BetweenCase{"StartEndsText", "ab[", "[", "]", ""},
        BetweenCase{"StartMissing", "abc]", "[", "]", ""},
        BetweenCase{"EmptyStart", "abc]", "", "]", ""},
        BetweenCase{"EmptyText", "", "[", "]", ""},
        BetweenCase{"SameMarkers", "|a|b|", "|", "|", "a"},
        // 81 5D is one character whose trail byte is "]": it is no end marker.
        BetweenCase{"EndOnTrailByte", "[a\x81]b]", "[", "]", "a\x81]b"},
        BetweenCase{"Hanzi", Gbk("前：中间，后"), Gbk("："), Gbk("，"), Gbk("中间")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace eq::query
